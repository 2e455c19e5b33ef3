#include "catalogue/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "catalogue/metadata_statements.h"
#include "util/file_descriptor.h"
#include "util/termination.h"

namespace tarvex {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr std::string_view kOpenFailed = "Could not create or open the metadata database";
constexpr std::string_view kRestrictFailed =
    "Could not restrict the metadata database's permissions";

// "<path>: <why>", the detail of a failure at `path`.
std::string failed_at(const std::filesystem::path& path, std::string_view why) {
  return path.string() + ": " + std::string(why);
}
std::string failed_at(const std::filesystem::path& path, int error_number) {
  return failed_at(path, std::generic_category().message(error_number));
}

// A folder this opening made, taken away again when the opening fails.
struct MadeFolder {
  FileDescriptor parent;
  std::string name;
};

// The catalogue's folder, open, with the folders made on the way to it. Until
// kept, dropping it removes those folders again, innermost first (one that is
// no longer empty stays): a failed opening leaves no folder behind.
class Folder {
 public:
  Folder() = default;
  Folder(Folder&&) = default;
  Folder& operator=(Folder&&) = delete;
  ~Folder() {
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
      ::unlinkat(made->parent.get(), made->name.c_str(), AT_REMOVEDIR);
    }
  }
  int fd() const { return fd_.get(); }
  void keep() { made_.clear(); }

  // Reaches `directory` as the kernel resolves its path: links on the way are
  // followed, and ".." leads to the parent of where a link led, not to the
  // text before it. A missing folder is made with mode 0700 whatever the
  // umask; one that exists stays as it is.
  static std::expected<Folder, Error> reach(const std::filesystem::path& directory) {
    const auto failed = [](const std::filesystem::path& at, int error_number) {
      return std::unexpected(
          error::detail("Could not create the data directory", failed_at(at, error_number)));
    };
    Folder folder;
    // Opened for searching only: a parent that may be passed but not read
    // (mode 0711) is no obstacle.
    constexpr int kPassing = O_PATH | O_DIRECTORY | O_CLOEXEC;
    folder.fd_ = FileDescriptor(::open(directory.is_absolute() ? "/" : ".", kPassing));
    if (folder.fd() < 0) return failed(directory.root_path(), errno);
    std::filesystem::path reached = directory.root_path();
    for (const auto& part : directory.relative_path()) {
      reached /= part;
      if (part.empty() || part == ".") continue;
      int next = ::openat(folder.fd(), part.c_str(), kPassing);
      if (next < 0 && errno == ENOENT && part != "..") {
        if (::mkdirat(folder.fd(), part.c_str(), kFolderMode) == 0) {
          folder.made_.push_back({FileDescriptor(::dup(folder.fd())), part.string()});
          next =
              ::openat(folder.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (next >= 0 && ::fchmod(next, kFolderMode) != 0) {
            const int error_number = errno;
            ::close(next);
            return failed(reached, error_number);
          }
        } else if (errno == EEXIST) {
          // Made meanwhile by another program, or a link to nothing.
          next = ::openat(folder.fd(), part.c_str(), kPassing);
        }
      }
      if (next < 0) return failed(reached, errno);
      folder.fd_ = FileDescriptor(next);
    }
    return folder;
  }

  // The folder's path without links, for SQLite, which refuses a path that
  // holds one; checked to lead to the folder that was reached.
  std::expected<std::filesystem::path, Error> path(const std::filesystem::path& directory) const {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(directory.c_str(), nullptr),
                                                     &std::free);
    if (!real) {
      return std::unexpected(error::detail(kOpenFailed, failed_at(directory, errno)));
    }
    struct stat reached {};
    struct stat named {};
    if (::fstat(fd(), &reached) != 0 || ::stat(real.get(), &named) != 0 ||
        reached.st_dev != named.st_dev || reached.st_ino != named.st_ino) {
      return std::unexpected(
          error::detail(kOpenFailed, failed_at(directory, "moved while it was opened")));
    }
    return std::filesystem::path(real.get());
  }

 private:
  FileDescriptor fd_{-1};
  std::vector<MadeFolder> made_;
};

// The first bytes of every SQLite database file.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

bool starts_as_sqlite(int fd) {
  char head[kSqliteHeader.size()];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return std::string_view(head, sizeof head) == kSqliteHeader;
}

// Makes the catalogue file in `folder`, or checks the one found, before
// SQLite opens it. Its mode is set only on a file we just made, or on a
// regular file reached without a link that is empty or starts as a SQLite
// database, and through the descriptor that was checked: whatever else sits
// at the path (a link, a device, a folder, someone's notes) is refused and
// left as it is. `shown` is the file's path in messages.
std::expected<void, Error> prepare_file(int folder, const std::filesystem::path& shown) {
  const std::string name(storage::kFileName);
  const auto open_failed = [&](int error_number) {
    return std::unexpected(error::detail(kOpenFailed, failed_at(shown, error_number)));
  };
  const auto restrict_failed = [&](int error_number) {
    return std::unexpected(error::detail(kRestrictFailed, failed_at(shown, error_number)));
  };
  const auto not_regular = [&] {
    return std::unexpected(
        error::detail("The metadata database's path is not a regular file", shown.string()));
  };
  FileDescriptor made(::openat(folder, name.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (made.get() >= 0) {
    // Whatever the umask.
    if (::fchmod(made.get(), kFileMode) != 0) return restrict_failed(errno);
    return {};
  }
  // O_EXCL fails on a link too, dangling or not, without following it.
  if (errno != EEXIST) return open_failed(errno);
  struct stat seen {};
  if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return open_failed(errno);
  // Checked before opening, so that no device is ever opened.
  if (!S_ISREG(seen.st_mode)) return not_regular();
  FileDescriptor fd(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ELOOP ? not_regular() : open_failed(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return open_failed(errno);
  // Replaced since it was looked at: not the file that was checked.
  if (!S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
    return not_regular();
  }
  if (st.st_size != 0 && !starts_as_sqlite(fd.get())) {
    return std::unexpected(error::detail(
        "The metadata database's path holds a file that is not a SQLite database", shown.string()));
  }
  if ((st.st_mode & 07777) != kFileMode && ::fchmod(fd.get(), kFileMode) != 0) {
    return restrict_failed(errno);
  }
  return {};
}

// The catalogue files this process holds connections to, by inode, with
// their number. Closing any descriptor of a file drops every POSIX lock the
// process holds on it, SQLite's among them: while a connection of this
// process holds the file, an opening reaches it through a descriptor that
// opens no file for reading or writing (O_PATH, whose close drops nothing),
// and its content was checked when the first of them was opened.
using Inode = std::pair<dev_t, ino_t>;
std::mutex held_guard;
std::map<Inode, int> held;

void release(void* inode) {
  const std::unique_ptr<Inode> owned(static_cast<Inode*>(inode));
  const std::lock_guard lock(held_guard);
  const auto found = held.find(*owned);
  if (found != held.end() && --found->second == 0) held.erase(found);
}

// The file as held by a connection of this process: a regular file that is
// no link, with its mode set again through a descriptor for its path only.
// None when no connection of this process holds it.
std::expected<std::optional<Inode>, Error> held_file(int folder,
                                                     const std::filesystem::path& shown) {
  const std::string name(storage::kFileName);
  const FileDescriptor path_only(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (path_only.get() < 0) return std::optional<Inode>();
  struct stat st {};
  if (::fstat(path_only.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<Inode>();
  const Inode inode{st.st_dev, st.st_ino};
  if (!held.contains(inode)) return std::optional<Inode>();
  if ((st.st_mode & 07777) != kFileMode) {
    const std::string proc = "/proc/self/fd/" + std::to_string(path_only.get());
    if (::chmod(proc.c_str(), kFileMode) != 0) {
      return std::unexpected(error::detail(kRestrictFailed, failed_at(shown, errno)));
    }
  }
  return std::optional<Inode>(inode);
}

constexpr std::string_view kMigrationFailed = "Metadata migration failed";
constexpr std::string_view kConfigureFailed = "Could not configure the metadata database";

// The bound of a connection's wait for a lock, for as long as the connection
// lives: one object per bound ever asked for, which is one or two.
void* lasting(std::chrono::milliseconds bound) {
  static std::mutex guard;
  static std::deque<std::chrono::milliseconds> bounds;
  const std::lock_guard lock(guard);
  const auto found = std::find(bounds.begin(), bounds.end(), bound);
  return found != bounds.end() ? &*found : &bounds.emplace_back(bound);
}

// SQLite's wait for a lock another program holds, up to the bound: tries
// again after 1, 2, 5, 10 and 15 ms, then every 20 ms, so that a request to
// end the program kept during a hold (Ctrl-C) is seen soon. Then the wait
// gives up at once: the statement fails as busy, before it has changed
// anything, and the program ends by the signal when its hold ends, not
// seconds later.
int wait_for_lock(void* bound, int tries) {
  if (termination::requested()) return 0;
  static constexpr std::array<int, 6> kSteps = {1, 2, 5, 10, 15, 20};
  constexpr int kLast = kSteps.back();
  std::int64_t waited = 0;
  const auto done = static_cast<std::size_t>(tries);
  for (std::size_t i = 0; i < std::min(done, kSteps.size()); ++i) waited += kSteps[i];
  if (done > kSteps.size()) waited += static_cast<std::int64_t>(done - kSteps.size()) * kLast;
  const std::int64_t remaining =
      static_cast<const std::chrono::milliseconds*>(bound)->count() - waited;
  if (remaining <= 0) return 0;
  const std::int64_t step =
      std::min<std::int64_t>(done < kSteps.size() ? kSteps[done] : kLast, remaining);
  // Woken early by a signal: the next try looks at the request again.
  const timespec pause{0, static_cast<long>(step) * 1000000L};
  ::nanosleep(&pause, nullptr);
  return 1;
}

// A lock the wait gave up on is another program at work in the catalogue,
// not a fault of this step.
Error sqlite_error(std::string_view message, const SqliteFailure& failure) {
  if (failure.extended_code && (*failure.extended_code & 0xFF) == SQLITE_BUSY) {
    return error::sqlite(storage::kInUse, failure);
  }
  return error::sqlite(message, failure);
}

// user_version as an unsigned 32-bit number.
std::expected<std::uint32_t, Error> read_version(sqlite3* db) {
  auto stmt = metadata::prepare(db, "PRAGMA user_version");
  if (!stmt) return std::unexpected(sqlite_error(kMigrationFailed, stmt.error()));
  auto row = metadata::step(stmt->get());
  if (!row) return std::unexpected(sqlite_error(kMigrationFailed, row.error()));
  if (!*row || sqlite3_column_type(stmt->get(), 0) != SQLITE_INTEGER) {
    return std::unexpected(error::hide(kMigrationFailed));
  }
  const sqlite3_int64 found = sqlite3_column_int64(stmt->get(), 0);
  if (found < 0 || found > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(error::hide(kMigrationFailed));
  }
  return static_cast<std::uint32_t>(found);
}

}  // namespace

namespace storage {

std::expected<sqlite::Connection, Error> open(const std::filesystem::path& directory,
                                              std::chrono::milliseconds busy_bound) {
  auto folder = Folder::reach(directory);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto path = folder->path(directory);
  if (!path) return std::unexpected(std::move(path.error()));
  // Checked and counted under one lock, so that no other opening of this
  // process opens a descriptor of the file between the two.
  std::unique_lock lock(held_guard);
  auto inode = held_file(folder->fd(), directory / kFileName);
  if (!inode) return std::unexpected(std::move(inode.error()));
  if (!*inode) {
    if (auto ready = prepare_file(folder->fd(), directory / kFileName); !ready) {
      return std::unexpected(ready.error());
    }
    struct stat st {};
    if (::fstatat(folder->fd(), std::string(kFileName).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::unexpected(error::detail(kOpenFailed, failed_at(directory / kFileName, errno)));
    }
    *inode = Inode{st.st_dev, st.st_ino};
  }
  ++held[**inode];
  lock.unlock();
  auto counted = std::make_unique<Inode>(**inode);
  // The file stays from here on, and the folders with it: another program
  // may have opened it since.
  folder->keep();
  const std::filesystem::path file = *path / kFileName;

  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                     SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
  sqlite::Connection db(raw);
  // Counted for as long as the connection lives.
  if (!db || sqlite3_set_clientdata(db.get(), "tarvex.catalogue_file", counted.get(), release) !=
                 SQLITE_OK) {
    release(counted.release());
  } else {
    (void)counted.release();
  }
  if (rc != SQLITE_OK) {
    const SqliteFailure failure = db ? metadata::failure(db.get()) : SqliteFailure{rc};
    return std::unexpected(sqlite_error("Could not open the metadata database", failure));
  }
  if (sqlite3_busy_handler(db.get(), wait_for_lock, lasting(busy_bound)) != SQLITE_OK) {
    return std::unexpected(sqlite_error(kConfigureFailed, metadata::failure(db.get())));
  }
  if (auto on = metadata::execute(db.get(), "PRAGMA foreign_keys = ON"); !on) {
    return std::unexpected(sqlite_error(kConfigureFailed, on.error()));
  }
  if (auto migrated = migrate(db.get(), migrations()); !migrated) {
    return std::unexpected(migrated.error());
  }
  return db;
}

std::expected<void, Error> migrate(sqlite3* db, std::span<const char* const> scripts) {
  if (scripts.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(error::hide("Too many metadata migrations to apply"));
  }
  const auto count = static_cast<std::uint32_t>(scripts.size());
  const auto newer = [] {
    return std::unexpected(error::hide("Metadata database was created by a newer Tarvex version"));
  };
  {
    // A file already at the current version is only read: an opening then
    // never waits for another program that holds the write lock.
    auto snapshot = metadata::Transaction::read(db);
    if (!snapshot) return std::unexpected(sqlite_error(kMigrationFailed, snapshot.error()));
    auto version = read_version(db);
    if (!version) return std::unexpected(version.error());
    if (*version > count) return newer();
    if (*version == count) return {};
  }

  // Behind: the write lock is taken before the version is read again, so
  // two programs meeting an old file apply each migration once.
  auto transaction = metadata::Transaction::write(db);
  if (!transaction) return std::unexpected(sqlite_error(kMigrationFailed, transaction.error()));
  auto version = read_version(db);
  if (!version) return std::unexpected(version.error());
  if (*version > count) return newer();
  for (std::uint32_t i = *version; i < count; ++i) {
    if (auto applied = metadata::execute(db, scripts[i]); !applied) {
      return std::unexpected(sqlite_error(kMigrationFailed, applied.error()));
    }
  }
  if (*version != count) {
    const std::string set = "PRAGMA user_version = " + std::to_string(count);
    if (auto recorded = metadata::execute(db, set.c_str()); !recorded) {
      return std::unexpected(sqlite_error(kMigrationFailed, recorded.error()));
    }
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(sqlite_error("Could not commit metadata migrations", committed.error()));
  }
  return {};
}

}  // namespace storage
}  // namespace tarvex
