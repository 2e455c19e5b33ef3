/*
 * Starts the opener program directly through posix_spawnp, with the link as its single argument
 * and the current environment. It then blocks in waitpid until the program ends. A spawn failure,
 * a wait failure or an unsuccessful or signalled exit becomes a CommandError.
 */
#include "cli/open_link.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tarvex::cli {

namespace {
constexpr std::string_view kCouldNotOpen = "Could not open the link";
}

std::expected<void, CommandError> open_link(std::string_view link, std::string_view program) {
  std::string program_text(program);
  std::string link_text(link);
  // posix_spawnp takes non-const char pointers, so both views are first copied into owned strings
  // that outlive the call.
  char* argv[] = {program_text.data(), link_text.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program_text.c_str(), nullptr, nullptr, argv, environ);
  if (spawned != 0) {
    // The opener is named: a missing one is what the user can act on.
    return std::unexpected(CommandError::context(
        kCouldNotOpen, "Could not start " + program_text + ": " +
                           std::error_code(spawned, std::generic_category()).message()));
  }
  int status = 0;
  // A wait interrupted by a signal is retried; any other wait failure ends the command with the
  // system error as its cause.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::unexpected(
          CommandError::context(kCouldNotOpen, std::error_code(errno, std::generic_category())));
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected(CommandError::message(kCouldNotOpen));
  }
  return {};
}

}  // namespace tarvex::cli
