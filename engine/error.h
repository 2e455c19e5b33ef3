// Error: the one error type of the query engine and the catalogue. A fixed
// sentence, an optional escaped detail and an optional diagnosis.
// Plain data; safe to move between threads.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/diagnosis.h"
#include "engine/escape.h"

namespace tarvex {

class Error {
 public:
  // What a caller that must tell failures apart goes by, never the wording;
  // most failures are Other.
  enum class Kind : std::uint8_t {
    Other,
    // A database's environment does not allow what was asked (a refusal of
    // the caller's rules, or of the counting rule they gave).
    EnvironmentRefusal,
    // The keyring holds a value that is not UTF-8 text: an answer about the
    // item, not a keyring in trouble.
    KeyringValueNotText,
    // The keyring did not answer in time; nothing asked of it was changed.
    KeyringUnanswered,
    // The keyring did not answer a change in time: it may still make it when
    // it answers late, and a change asked after it is made after it.
    KeyringUnconfirmed,
  };

  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  const std::optional<EscapedText>& detail() const { return detail_; }
  const std::optional<Diagnosis>& diagnosis() const { return diagnosis_; }
  Kind kind() const { return kind_; }

  // Replaces the diagnosis (none removes it).
  Error with_diagnosis(std::optional<Diagnosis> diagnosis) && {
    diagnosis_ = std::move(diagnosis);
    return std::move(*this);
  }
  Error with_kind(Kind kind) && {
    kind_ = kind;
    return std::move(*this);
  }
  // The message, or the message, ": " and the detail.
  std::string display() const;

  // Equal when they say the same: message, detail and diagnosis. The kind
  // takes no part: each sentence is made in one place, with its kind, so
  // errors that say the same are of the same kind.
  friend bool operator==(const Error& a, const Error& b) {
    return a.message_ == b.message_ && a.detail_ == b.detail_ && a.diagnosis_ == b.diagnosis_;
  }

 private:
  friend Error error_with_detail(std::string_view message, EscapedText detail);
  std::string message_;
  std::optional<EscapedText> detail_;
  std::optional<Diagnosis> diagnosis_;
  Kind kind_ = Kind::Other;
};

// A SQLite call's failure: the extended result code when SQLite reported one;
// none for a failure on the program's side of the interface.
struct SqliteFailure {
  std::optional<int> extended_code;
};

// A PostgreSQL client failure: the server's fields when it sent an error.
struct PostgresFailure {
  std::optional<std::string> sqlstate;
  std::string message;  // primary message (may be empty)
  std::optional<std::string> hint;
  std::optional<std::uint32_t> position;
};

// A failed statement's explanation: the outermost text first, then each
// further cause inwards.
struct StatementCause {
  std::string text;
  std::vector<std::string> causes;
};

namespace error {

Error message(std::string_view message);
// The detail is escape::text of `detail`.
Error detail(std::string_view message, std::string_view detail);
Error identifier(std::string_view message, std::string_view identifier);
// The detail joins the cause and its chain with ": ".
Error statement(std::string_view message, const StatementCause& cause);

// "SQLite code <name>" for a reported result code, the message alone otherwise.
Error sqlite(std::string_view message, const SqliteFailure& failure);
// "SQLSTATE <code>" when the failure carries a (non-empty) code, the message
// alone otherwise.
Error postgres(std::string_view message, const PostgresFailure& failure);
// Nothing of the cause is kept.
inline Error hide(std::string_view message) { return error::message(message); }
// A refusal by a database's environment (Error::Kind::EnvironmentRefusal).
inline Error environment_refusal(std::string_view message) {
  return error::message(message).with_kind(Error::Kind::EnvironmentRefusal);
}

// The name in the detail for a result code, chosen by its primary code (the
// low 8 bits): "DatabaseBusy" for SQLITE_BUSY_SNAPSHOT, "Unknown" for
// SQLITE_ERROR and codes without a name.
std::string_view sqlite_code_name(int extended_code);

}  // namespace error
}  // namespace tarvex

template <>
struct fmt::formatter<tarvex::Error> : fmt::formatter<std::string_view> {
  auto format(const tarvex::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};
