/*
 * Finds a file's real path with realpath and returns the folder two levels above it. It returns
 * nothing when the path is empty, does not resolve, or sits in / itself.
 */
#include "shell/install_root.h"

#include <cstdlib>
#include <memory>

namespace tarvex::shell {
namespace {

// The folder part of an absolute, canonical path ("/" for a path in it).
std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // For example, "/opt/t/bin/app" gives "/opt/t/bin", and "/app" gives "/" because its only slash
  // is at index 0.
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> installRootOf(const std::string& file) {
  if (file.empty()) {
    return std::nullopt;
  }
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(file.c_str(), nullptr),
                                                         &std::free);
  if (!real) {
    return std::nullopt;
  }
  const std::string folder = folderOf(real.get());
  if (folder == "/") {
    return std::nullopt;
  }
  // For example, "/usr/bin/app" gives folder "/usr/bin" and then root "/usr", while a file in
  // "/bin" gives root "/".
  return folderOf(folder);
}

std::optional<std::string> installRoot() { return installRootOf("/proc/self/exe"); }

}  // namespace tarvex::shell
