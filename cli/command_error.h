// CommandError, the error value of the command-line tool's commands, and
// SqlFailure, a failed statement together with the SQL text as run.
// Plain values; safe to move between threads.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "engine/error.h"
#include "engine/parameters.h"

namespace tarvex::cli {

struct SqlFailure {
  Error error;
  std::string sql;  // exactly as it was run
  // The display text of the error.
  std::string display() const { return error.display(); }
};

// A message with a chain of causes, outermost first. What it was made from
// decides how the error output shows it.
class CommandError {
 public:
  // Kept whole, so its diagnosis stays reachable.
  CommandError(Error error);                  // NOLINT(google-explicit-constructor)
  CommandError(SqlFailure failure);           // NOLINT(google-explicit-constructor)
  CommandError(const ParameterError& error);  // NOLINT(google-explicit-constructor)
  // A fixed message without causes.
  static CommandError message(std::string_view message);
  // A fixed context message in front of a system error.
  static CommandError context(std::string_view message, std::error_code cause);
  // The same with the system error's text given (escaped here).
  static CommandError context(std::string_view message, std::string_view cause);

  // Out of line: inlined at -O3 into the callers that return one, the
  // variant's moves lose track, for g++ 12, of which alternative is held,
  // and it warns that the others' members may be uninitialized.
  CommandError(const CommandError&);
  CommandError(CommandError&&) noexcept;
  CommandError& operator=(const CommandError&);
  CommandError& operator=(CommandError&&) noexcept;
  ~CommandError();

  // The outermost message only.
  std::string display() const;
  // The display texts: the outermost first, then each cause.
  std::vector<std::string> chain() const;

  // What it was made from, when that was an Error or a SqlFailure.
  const Error* error() const { return std::get_if<Error>(&source_); }
  const SqlFailure* sql_failure() const { return std::get_if<SqlFailure>(&source_); }

 private:
  struct Chain {
    std::vector<std::string> messages;  // never empty
  };
  explicit CommandError(Chain chain) : source_(std::move(chain)) {}
  std::variant<Error, SqlFailure, Chain> source_;
};

}  // namespace tarvex::cli
