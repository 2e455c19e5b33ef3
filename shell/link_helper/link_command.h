// The work of the root helper tarvex-link-cli: make a folder with its parents
// and put a symbolic link to an existing command in place, replacing only a
// symbolic link that is there, as `mkdir -p` and `ln -sfn` would. Plain C++
// and POSIX (no Qt): the helper runs as root through pkexec.
#pragma once

#include <expected>
#include <string>

namespace tarvex::shell::LinkCommand {

// Creates `folder` and every missing parent (mode 0755). An existing folder,
// or a link to one, is fine. Fails with a one-line reason.
std::expected<void, std::string> makeFolders(const std::string& folder);

// Checks that `command` is one to link to: an executable regular file (links
// followed). Fails with a one-line reason.
std::expected<void, std::string> checkCommand(const std::string& command);

// Makes `link` a symbolic link to `target` where nothing or a symbolic link is
// there: created under a temporary name beside it, then renamed over the
// older link (replaced, never followed), so the link is never missing or half
// made. Anything else at `link` (another program's file, a folder) is left as
// it is. Fails with a one-line reason; the temporary link is removed again.
std::expected<void, std::string> replaceLink(const std::string& target, const std::string& link);

}  // namespace tarvex::shell::LinkCommand
