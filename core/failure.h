// Failure explanations: the query screen's reading of a failed run. An Error
// with a diagnosis becomes a specific title (and for a missing table or
// column a "Did you mean" hint among the names the database has); any other
// failure shows its text as a sentence. Case mapping uses ICU's root locale.
// Stateless functions on plain values; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/diagnosis.h"
#include "wire/types.h"

namespace tarvex::app {

// The kind of a diagnosed failure, with its names as plain text.
namespace trouble {
struct Syntax {
  std::optional<std::string> near;  // the word the parser stopped at
  bool keyword = false;             // that word is reserved in the dialect
  friend bool operator==(const Syntax&, const Syntax&) = default;
};
struct UnknownTable {
  std::string name;
  friend bool operator==(const UnknownTable&, const UnknownTable&) = default;
};
struct UnknownColumn {
  std::string name;
  std::optional<std::string> table;
  friend bool operator==(const UnknownColumn&, const UnknownColumn&) = default;
};
struct Other {
  friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace trouble

// One variant per diagnosis problem, in the same order.
using Trouble =
    std::variant<trouble::Syntax, trouble::UnknownTable, trouble::UnknownColumn, trouble::Other>;

// A diagnosis read for explaining: its escaped texts as plain text.
struct Explained {
  std::string message;
  std::optional<std::string> hint;
  Trouble trouble;
  std::optional<SqlPosition> position;

  static Explained from(const Diagnosis& diagnosis);
  friend bool operator==(const Explained&, const Explained&) = default;
};

namespace failure {

// The names a suggestion is chosen from: the bare names of the database's
// known tables, and the columns of the table read (only for a missing
// column, when the caller could find them).
struct Candidates {
  std::vector<std::string> tables;
  std::optional<std::vector<std::string>> columns;
};

// Title and hint by the kind of trouble; the message as the error text; the
// position's UTF-16 start and length as the range. `dialect` is "SQLite" or
// "PostgreSQL".
wire::QueryFailure explain(const Explained& explained, const Candidates& candidates,
                           std::string_view dialect);

// The text as a sentence for the title, the text unchanged as the error; no
// hint, no range.
wire::QueryFailure plain(std::string_view text);

// Trimmed, the first character upper-cased (full mapping, root locale) and a
// full stop added unless it ends in ".", "?" or "!"; "The database could not
// run this query." when nothing is left.
std::string sentence(std::string_view text);

// "Did you mean "<closest>"?" when a candidate is close.
std::optional<std::string> suggest(std::string_view name, std::span<const std::string> candidates);

// The candidate 1 or 2 edits from the name once both are lower-cased; the
// nearest, the first of equally near ones.
std::optional<std::string> closest(std::string_view name, std::span<const std::string> candidates);

// The optimal-string-alignment distance over Unicode scalar values: inserts,
// deletes, substitutions and swaps of neighbours each cost 1, and no
// substring is edited twice.
std::size_t distance(std::string_view a, std::string_view b);

}  // namespace failure
}  // namespace tarvex::app
