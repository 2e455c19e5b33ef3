// tarvex-link-cli: run as root by pkexec, makes the command `tarvex`, the
// symbolic link /usr/local/bin/tarvex, point at the tarvex-cli tool of the
// installation that holds this program. It takes no arguments and reads no
// environment: what it links is fixed by where it is installed, so its caller
// cannot aim it anywhere else.
#include <cstdio>
#include <string>

#include "shell/install_root.h"
#include "shell/link_helper/link_command.h"

namespace {

constexpr char kBinFolder[] = "/usr/local/bin";
constexpr char kCommand[] = "/usr/local/bin/tarvex";

int fail(const std::string& reason) {
  std::fprintf(stderr, "%s\n", reason.c_str());
  return 1;
}

}  // namespace

int main(int argc, char**) {
  using namespace tarvex::shell;
  if (argc > 1) {
    return fail("tarvex-link-cli takes no arguments");
  }
  const auto root = installRoot();
  if (!root) {
    return fail("tarvex-link-cli could not find its installation folder");
  }
  // Only this installation's own command, and only once it is there.
  const std::string tool = *root + "/bin/tarvex-cli";
  if (auto found = LinkCommand::checkCommand(tool); !found) {
    return fail(found.error());
  }
  if (auto made = LinkCommand::makeFolders(kBinFolder); !made) {
    return fail(made.error());
  }
  if (auto linked = LinkCommand::replaceLink(tool, kCommand); !linked) {
    return fail(linked.error());
  }
  return 0;
}
