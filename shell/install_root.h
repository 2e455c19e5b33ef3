// The install root: the canonical parent of the folder that holds a program
// (<root>/bin/tarvex-app, <root>/libexec/tarvex-link-cli) or a library. The
// build tree has the same shape, so a program run from it finds what was built
// beside it. Plain C++ and POSIX, so that the root helper can use it without Qt.
// Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace tarvex::shell {

// The install root of `file`: every symbolic link in its path resolved, then
// the parent of its folder. Nothing when the file does not resolve or sits in
// the file system's root folder.
std::optional<std::string> installRootOf(const std::string& file);

// The running program's install root, from its real location
// (/proc/self/exe), whatever it was started as.
std::optional<std::string> installRoot();

}  // namespace tarvex::shell
