// Error output of the command-line tool: the red block written to standard
// error when a command fails, with the offending line of SQL and carets under
// the offending part for a failed statement. Colour exactly when standard
// error is a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_error.h"

namespace tarvex::cli {

// One line of SQL prepared for the terminal.
struct SqlExcerpt {
  std::string text;        // the line as shown, with "…" where it was cut
  std::size_t offset = 0;  // display columns before the first caret
  std::size_t width = 1;   // number of carets, at least 1

  // `column` is 1-based in characters, `length` in UTF-16 code units, `room`
  // the columns available (none: never cut).
  static SqlExcerpt make(std::string_view line, std::size_t column, std::size_t length,
                         std::optional<std::size_t> room);
  friend bool operator==(const SqlExcerpt&, const SqlExcerpt&) = default;
};

// Writes the error's block to standard error; a failed write is not reported.
void print_error(const CommandError& error);

}  // namespace tarvex::cli
