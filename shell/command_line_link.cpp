/*
 * Decides whether the bundled command-line tool is available as a command and, if it is not, asks
 * for administrator rights through a fixed helper. link runs its checks against a System in a
 * fixed order: install root, executable tool, root under the system prefix, the link's stored
 * destination, then the runner. Only after all of these does it run the helper and turn the
 * helper's exit status and error text into a wire::CliLink outcome. RealSystem carries out the
 * checks with stat, access, readlink and posix_spawn, and link() with no arguments uses one shared
 * instance of it.
 */
#include "shell/command_line_link.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shell/install_root.h"
#include "util/file_descriptor.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace tarvex::shell::CommandLineLink {
namespace {

// pkexec's exit statuses for a dismissed dialog (126) and for an
// authorisation that was refused or could not be asked for (127).
constexpr int kDismissedStatus = 126;
constexpr int kNotAuthorisedStatus = 127;

// Turns an errno-style code into the platform's text for it; every error string that run returns
// comes from here.
std::string errorText(int error) { return std::generic_category().message(error); }

class RealSystem final : public System {
 public:
  std::optional<std::string> installRoot() override { return shell::installRoot(); }

  bool isExecutableFile(const std::string& path) override {
    // stat follows symbolic links, so a link to an executable counts. S_ISREG excludes folders,
    // which access would pass for X_OK when they are searchable.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  }

  std::optional<std::string> readSymbolicLink(const std::string& path) override {
    // readlink writes no terminating null and returns at most the buffer's size, so a result that
    // fills the buffer may have been cut. A 320-byte target fills all 256 bytes, and the buffer is
    // doubled to 512, where it fits.
    std::string target(256, '\0');
    for (;;) {
      const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
      if (length < 0) {
        return std::nullopt;
      }
      if (static_cast<std::size_t>(length) < target.size()) {
        target.resize(static_cast<std::size_t>(length));
        return target;
      }
      target.resize(target.size() * 2);  // may have been cut: read again
    }
  }

  std::expected<Exit, std::string> run(const std::string& program,
                                       const std::vector<std::string>& arguments) override {
    int ends[2];
    // O_CLOEXEC keeps both ends out of the child. The child reaches the write end only through the
    // dup2 onto standard error, and that copy does not carry the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      return std::unexpected(errorText(errno));
    }
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (const int error = ::posix_spawn_file_actions_init(&actions); error != 0) {
      return std::unexpected(errorText(error));
    }
    int error =
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (error == 0) {
      error = ::posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
    }
    pid_t child = 0;
    if (error == 0) {
      error = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      return std::unexpected(errorText(error));
    }
    writeEnd = FileDescriptor(-1);  // the child holds the only write end now

    Exit result;
    char buffer[4096];
    // The pipe is read to end of file before waitpid, so a child writing more than a pipe holds is
    // never stuck. End of file comes only once every write end is closed, which is why the
    // parent's copy is dropped first.
    for (;;) {
      const ssize_t count = ::read(readEnd.get(), buffer, sizeof buffer);
      if (count > 0) {
        result.standardError.append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        break;
      }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) {
        return std::unexpected(errorText(errno));
      }
    }
    // A child ended by a signal leaves status empty, and link reports that as Failed.
    if (WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
    }
    return result;
  }
};

}  // namespace

System& realSystem() {
  static RealSystem system;
  return system;
}

wire::CliLink link(System& system) {
  const auto root = system.installRoot();
  if (!root) {
    return wire::CliLink::NotBundled{};
  }
  const std::string tool = *root + "/bin/tarvex-cli";
  if (!system.isExecutableFile(tool)) {
    return wire::CliLink::NotBundled{};
  }
  // The trailing slash in kSystemPrefix keeps out both /opt itself and names such as /optional.
  if (!root->starts_with(kSystemPrefix)) {
    return wire::CliLink::NotInApplications{};
  }
  // Compared as stored: a relative destination or one through another link
  // is made anew, so the link always names this installation's tool.
  if (system.readSymbolicLink(kCommandPath) == tool) {
    return wire::CliLink::Linked{};
  }
  // Without the runner there is no way to ask: the command is not offered,
  // rather than reported as failing at every start.
  if (!system.isExecutableFile(kPkexecPath)) {
    return wire::CliLink::NotInApplications{};
  }
  const auto exit = system.run(kPkexecPath, {*root + "/libexec/tarvex-link-cli"});
  if (!exit) {
    return wire::CliLink::Failed{exit.error()};
  }
  if (exit->status == 0) {
    return wire::CliLink::Linked{};
  }
  if (exit->status == kDismissedStatus || exit->status == kNotAuthorisedStatus) {
    return wire::CliLink::Declined{};
  }
  // The error output may hold any bytes. Ill-formed UTF-8 is replaced rather than rejected, and
  // white space is then trimmed from both ends, so a trailing line break does not reach the
  // message.
  const std::string text = utf8::lossy(exit->standardError);
  return wire::CliLink::Failed{std::string(unicode::trim_white_space(text))};
}

wire::CliLink link() { return link(realSystem()); }

}  // namespace tarvex::shell::CommandLineLink
