// Where and why a statement failed: built from a parser failure, a SQLite
// error with its offset, or a PostgreSQL server error. Building never fails.
// Plain values; stateless functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/escape.h"

namespace tarvex {

struct SqlPosition {
  std::uint32_t line = 1;    // 1-based, lines split at line feeds
  std::uint32_t column = 1;  // 1-based, in Unicode scalar values
  std::uint32_t start = 0;   // UTF-16 code units before the character
  std::uint32_t length = 0;  // highlighted UTF-16 code units
  friend bool operator==(const SqlPosition&, const SqlPosition&) = default;
};

namespace problem {
struct Syntax {
  std::optional<EscapedText> near;  // visible form
  bool keyword = false;
  friend bool operator==(const Syntax&, const Syntax&) = default;
};
struct UnknownTable {
  EscapedText name;
  friend bool operator==(const UnknownTable&, const UnknownTable&) = default;
};
struct UnknownColumn {
  EscapedText name;
  std::optional<EscapedText> table;
  friend bool operator==(const UnknownColumn&, const UnknownColumn&) = default;
};
struct Other {
  friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace problem

// Variants in the order Syntax, UnknownTable, UnknownColumn, Other.
using Problem =
    std::variant<problem::Syntax, problem::UnknownTable, problem::UnknownColumn, problem::Other>;

struct Diagnosis {
  Problem problem;
  std::optional<SqlPosition> position;
  EscapedText message;              // visible form
  std::optional<EscapedText> hint;  // visible form; PostgreSQL only
  friend bool operator==(const Diagnosis&, const Diagnosis&) = default;
};

// The SQL parser's failure as the diagnosis reads it.
struct ParserFailure {
  enum class Kind : std::uint8_t { Tokenizer, Parser, RecursionLimit };
  Kind kind = Kind::Parser;
  std::string message;                  // without its place; empty for RecursionLimit
  std::optional<std::string> found;     // the token found, as written; none at the end
  std::optional<std::uint32_t> offset;  // the byte of the text where the failing token starts
};

namespace diagnosis {

Diagnosis parser(const ParserFailure& error, std::string_view sql);
// `offset`: sqlite3_error_offset, a byte offset into `sql`, -1 for none.
Diagnosis sqlite(std::string_view message, std::int32_t offset, std::string_view sql);
// `position`: the server's 1-based character position in `sql`, if it gave one
// for the statement that was sent.
Diagnosis postgres(std::string_view code, std::string_view message,
                   std::optional<std::string_view> hint, std::optional<std::uint32_t> position,
                   std::string_view sql);

}  // namespace diagnosis
}  // namespace tarvex
