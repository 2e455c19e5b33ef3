// The work of the root helper tarvex-link-cli: make a folder with its parents
// and put a symbolic link in place, replacing one that is there, as
// `mkdir -p` and `ln -sfn` would. Plain C++ and POSIX (no Qt): the helper runs
// as root through pkexec.
#pragma once

#include <expected>
#include <string>

namespace tarvex::shell::LinkCommand {

// Creates `folder` and every missing parent (mode 0755). An existing folder,
// or a link to one, is fine. Fails with a one-line reason.
std::expected<void, std::string> makeFolders(const std::string& folder);

// Makes `link` a symbolic link to `target`: created under a temporary name
// beside it, then renamed over whatever is at `link` (an older link is
// replaced, never followed), so the link is never missing or half made.
// Fails with a one-line reason; the temporary link is removed again.
std::expected<void, std::string> replaceLink(const std::string& target, const std::string& link);

}  // namespace tarvex::shell::LinkCommand
