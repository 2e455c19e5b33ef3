#include "cli/run.h"

namespace tarvex::cli {

// The commands are not carried out yet: every one ends with this error.
std::expected<void, CommandError> run(Cli cli) {
  static_cast<void>(cli);
  return std::unexpected(CommandError::message("This command is not available yet"));
}

}  // namespace tarvex::cli
