// Makes the bundled command-line tool <root>/bin/tarvex-cli available as the
// command `tarvex` through the symbolic link /usr/local/bin/tarvex. Making the
// link needs administrator rights: pkexec runs the fixed root helper
// <root>/libexec/tarvex-link-cli, which takes no arguments and links its own
// sibling tool, so no path reaches a shell or the helper's command line.
//
// Blocks until the user has answered the prompt and the helper has ended, so
// it runs off the GUI thread. Keeps nothing between calls.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "wire/types.h"

namespace tarvex::shell::CommandLineLink {

// The link that makes the command.
inline constexpr char kCommandPath[] = "/usr/local/bin/tarvex";
// Only an installation under this folder offers the command: runs from a build
// tree, a download folder or a home folder never prompt.
inline constexpr char kSystemPrefix[] = "/opt/";
inline constexpr char kPkexecPath[] = "/usr/bin/pkexec";

// How a child process ended: its exit status (nothing when a signal ended
// it), and everything it wrote to standard error.
struct Exit {
  std::optional<int> status;
  std::string standardError;
};

// What the link needs of the system; tests give their own.
class System {
 public:
  virtual ~System() = default;
  // The running program's install root, every symbolic link resolved.
  virtual std::optional<std::string> installRoot() = 0;
  // Whether an executable regular file is at `path` (links followed).
  virtual bool isExecutableFile(const std::string& path) = 0;
  // The destination stored in the symbolic link at `path`, as stored;
  // nothing when there is no link there or it cannot be read.
  virtual std::optional<std::string> readSymbolicLink(const std::string& path) = 0;
  // Runs `program` with `arguments` (no shell), standard output to the null
  // device, and waits for it; the error text when it cannot be started.
  virtual std::expected<Exit, std::string> run(const std::string& program,
                                               const std::vector<std::string>& arguments) = 0;
};

// The real file system and processes.
System& realSystem();

// Checks the link and makes it when needed; see wire::CliLink for the
// outcomes.
wire::CliLink link(System& system);
wire::CliLink link();

}  // namespace tarvex::shell::CommandLineLink
