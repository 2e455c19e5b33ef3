/*
 * Finds the user's cache and home folders from the environment and the password database, and
 * keeps the crash-report outbox beneath the cache. open_outbox creates and opens the outbox, and
 * the descriptor it returns is what pending_reports, read_report and remove_report work through
 * with *at calls, so the path is resolved once. Opens below the cache refuse symbolic links, and
 * folders not owned by the effective user are refused.
 */
#include "telemetry/outbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tarvex::telemetry {
namespace {

// 4 MiB, 4194304 bytes; read_report gives nothing for a larger file.
constexpr std::size_t kMaxReportBytes = 4 * 1024 * 1024;

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An unset, empty or relative value counts as absent.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> password_home() {
  // If the entry does not fit in these 16384 bytes, getpwuid_r fails and no home is found.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> home() {
  if (auto from_env = absolute_env("HOME")) return from_env;
  return password_home();
}

// Opens (creating with mode 0700 when missing) the folder `name` inside
// `parent`, refusing a symbolic link or a folder of another user.
int open_child_folder(int parent, const char* name) {
  // An existing entry is accepted here; whether it is a folder of ours is checked after opening.
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  // O_NOFOLLOW makes a symbolic link fail to open, and O_DIRECTORY refuses anything but a folder.
  const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return -1;
  struct stat info {};
  if (fstat(folder, &info) != 0 || info.st_uid != geteuid()) {
    close(folder);
    return -1;
  }
  return folder;
}

bool is_report_name(std::string_view name) {
  if (!name.ends_with(kReportSuffix)) return false;
  const std::string_view id = name.substr(0, name.size() - kReportSuffix.size());
  // Exactly 32 lower-case hex digits before the suffix, so "<id>.envelope.tmp", upper-case ids and
  // other names are not reports.
  return id.size() == 32 && std::ranges::all_of(id, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::optional<std::filesystem::path> cache_home() {
  if (auto xdg = absolute_env("XDG_CACHE_HOME")) return xdg;
  if (auto user_home = home()) return *user_home / ".cache";
  return std::nullopt;
}

std::vector<std::string> home_folders() {
  std::vector<std::string> folders;
  for (const auto& folder : {absolute_env("HOME"), password_home()}) {
    if (!folder) continue;
    std::string text = folder->string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text == "/" || std::ranges::find(folders, text) != folders.end()) continue;
    folders.push_back(std::move(text));
  }
  return folders;
}

int open_outbox(const std::filesystem::path& cache) {
  std::error_code ignored;
  // Errors are ignored: if the cache still does not exist, the open below fails and -1 is
  // returned.
  std::filesystem::create_directories(cache, ignored);
  // The cache itself may be a symbolic link; only the two folders below it are checked.
  const int base = open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return -1;
  const int ours = open_child_folder(base, "Tarvex");
  close(base);
  if (ours < 0) return -1;
  const int outbox = open_child_folder(ours, "crash-reports");
  close(ours);
  if (outbox < 0) return -1;
  struct stat info {};
  // Any other permission bits, setuid, setgid and sticky included, are set back to 0700; a failed
  // fstat or fchmod refuses the folder.
  if (fstat(outbox, &info) != 0 || ((info.st_mode & 07777) != 0700 && fchmod(outbox, 0700) != 0)) {
    close(outbox);
    return -1;
  }
  return outbox;
}

std::vector<std::string> pending_reports(int folder) {
  std::vector<std::string> names;
  // A second descriptor for the same folder, because closedir closes the one fdopendir takes and
  // the caller's must stay open.
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    // readdir also returns "." and "..", which the name check drops.
    if (is_report_name(entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  // Sorted by name, so the result does not depend on the folder's order.
  std::ranges::sort(names);
  return names;
}

std::optional<std::string> read_report(int folder, const std::string& name) {
  // O_NONBLOCK keeps opening a FIFO from blocking before fstat can reject it as not regular.
  const int file = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> bytes;
  if (fstat(file, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) <= kMaxReportBytes) {
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = read(file, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A file that shrank while being read ends the loop early and yields nothing, not a partial
    // report.
    if (done == content.size()) bytes = std::move(content);
  }
  close(file);
  return bytes;
}

// Failure is ignored; a report that cannot be removed stays and is listed again.
void remove_report(int folder, const std::string& name) { unlinkat(folder, name.c_str(), 0); }

}  // namespace tarvex::telemetry
