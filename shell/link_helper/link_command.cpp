/*
 * Carries out the link helper's three file-system steps with raw POSIX calls, each returning a
 * message made of a description and errno's text. makeFolders creates the path prefix by prefix
 * and then confirms a folder is there. checkCommand stats the command. replaceLink refuses
 * anything but an existing symbolic link, builds the new link under a hidden name in the same
 * folder, and renames it over the destination.
 */
#include "shell/link_helper/link_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tarvex::shell::LinkCommand {
namespace {

std::string reason(const std::string& what, int error) {
  return what + ": " + std::generic_category().message(error);
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    // A bare name lies in the working folder, so the temporary link is made there too.
    return ".";
  }
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::expected<void, std::string> makeFolders(const std::string& folder) {
  // Each prefix that ends before a slash, then the whole path.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string prefix = folder.substr(0, end);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      return std::unexpected(reason("Could not create " + prefix, errno));
    }
    if (end == std::string::npos) {
      break;
    }
  }
  // mkdir also reports EEXIST when a non-folder has the name, so this stat decides the result.
  // Because stat follows links, a link to a folder passes.
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    return std::unexpected(reason("Could not create " + folder, errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    return std::unexpected(reason("Could not create " + folder, ENOTDIR));
  }
  return {};
}

std::expected<void, std::string> checkCommand(const std::string& command) {
  struct stat info {};
  if (::stat(command.c_str(), &info) != 0) {
    return std::unexpected(reason("Could not find the command " + command, errno));
  }
  // The mask 0111 covers the owner, group and other execute bits, so any one of them is enough.
  if (!S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0) {
    return std::unexpected("Could not link to " + command + ": it is not an executable file");
  }
  return {};
}

std::expected<void, std::string> replaceLink(const std::string& target, const std::string& link) {
  // Only root writes the link's folder, so what is seen here is what the
  // rename below replaces.
  struct stat info {};
  if (::lstat(link.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      return std::unexpected("Could not replace " + link +
                             ": another file of that name is there; only a symbolic link is "
                             "replaced");
    }
  } else if (errno != ENOENT) {
    return std::unexpected(reason("Could not replace " + link, errno));
  }
  const auto slash = link.find_last_of('/');
  const std::string name = slash == std::string::npos ? link : link.substr(slash + 1);
  const std::string folder = folderOf(link);
  // A name no other program uses; another helper running at the same time
  // takes the next one.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary =
        folder + "/." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
      if (errno == EEXIST) {
        continue;
      }
      return std::unexpected(reason("Could not create a link in " + folder, errno));
    }
    // rename replaces the destination in one step and acts on a symbolic link there rather than
    // its target, so the old link is swapped and never followed.
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      return std::unexpected(reason("Could not replace " + link, error));
    }
    return {};
  }
  // Reached only when all 100 temporary names already exist.
  return std::unexpected(reason("Could not create a link in " + folder, EEXIST));
}

}  // namespace tarvex::shell::LinkCommand
