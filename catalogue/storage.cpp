#include "catalogue/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/metadata_statements.h"
#include "util/file_descriptor.h"

namespace tarvex {
namespace {

constexpr mode_t folder_mode = 0700;
constexpr mode_t file_mode = 0600;

// Makes one folder with mode 0700 whatever the umask; one that exists stays
// as it is.
bool make_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), folder_mode) != 0) {
    if (errno != EEXIST) return false;
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return fd.get() >= 0 && ::fchmod(fd.get(), folder_mode) == 0;
}

// Creates the folder and every missing parent, outermost first.
bool make_folders(const std::filesystem::path& directory) {
  std::filesystem::path path;
  for (const auto& part : directory.lexically_normal()) {
    path /= part;
    if (part.empty() || part == path.root_path() || part == "." || part == "..") continue;
    if (!make_folder(path)) return false;
  }
  return true;
}

// The first bytes of every SQLite database file.
constexpr std::string_view sqlite_header{"SQLite format 3\0", 16};

bool starts_as_sqlite(int fd) {
  char head[sqlite_header.size()];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return std::string_view(head, sizeof head) == sqlite_header;
}

// Makes the catalogue file, or checks the one found, before SQLite opens it.
// Its mode is set only on a file we just made, or on a regular file reached
// without a link that is empty or starts as a SQLite database, and through
// the descriptor that was checked: whatever else sits at the path (a link,
// a device, a folder, someone's notes) is refused and left as it is.
std::expected<void, Error> prepare_file(const std::filesystem::path& file) {
  const auto open_failed = [] {
    return std::unexpected(error::hide("Could not create or open the metadata database"));
  };
  const auto restrict_failed = [] {
    return std::unexpected(error::hide("Could not restrict the metadata database's permissions"));
  };
  const auto not_regular = [&] {
    return std::unexpected(
        error::detail("The metadata database's path is not a regular file", file.string()));
  };
  FileDescriptor made(
      ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode));
  if (made.get() >= 0) {
    // Whatever the umask.
    if (::fchmod(made.get(), file_mode) != 0) return restrict_failed();
    return {};
  }
  // O_EXCL fails on a link too, dangling or not, without following it.
  if (errno != EEXIST) return open_failed();
  struct stat seen {};
  if (::lstat(file.c_str(), &seen) != 0) return open_failed();
  // Checked before opening, so that no device is ever opened.
  if (!S_ISREG(seen.st_mode)) return not_regular();
  FileDescriptor fd(
      ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ELOOP ? not_regular() : open_failed();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return open_failed();
  // Replaced since it was looked at: not the file that was checked.
  if (!S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
    return not_regular();
  }
  if (st.st_size != 0 && !starts_as_sqlite(fd.get())) {
    return std::unexpected(error::detail(
        "The metadata database's path holds a file that is not a SQLite database", file.string()));
  }
  if ((st.st_mode & 07777) != file_mode && ::fchmod(fd.get(), file_mode) != 0) {
    return restrict_failed();
  }
  return {};
}

constexpr std::string_view kMigrationFailed = "Metadata migration failed";
constexpr std::string_view kConfigureFailed = "Could not configure the metadata database";

// A lock the wait gave up on is another program at work in the catalogue,
// not a fault of this step.
Error sqlite_error(std::string_view message, const SqliteFailure& failure) {
  if (failure.extended_code && (*failure.extended_code & 0xFF) == SQLITE_BUSY) {
    return error::sqlite("The catalogue is in use by another process", failure);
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
  if (!make_folders(directory)) {
    return std::unexpected(error::hide("Could not create the data directory"));
  }
  const std::filesystem::path file = directory / file_name;
  if (auto ready = prepare_file(file); !ready) return std::unexpected(ready.error());

  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                     SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
  sqlite::Connection db(raw);
  if (rc != SQLITE_OK) {
    const SqliteFailure failure = db ? metadata::failure(db.get()) : SqliteFailure{rc};
    return std::unexpected(sqlite_error("Could not open the metadata database", failure));
  }
  // SQLite's own wait backs off from a millisecond to a tenth of a second
  // between tries.
  const auto bound =
      std::min<std::chrono::milliseconds::rep>(busy_bound.count(), std::numeric_limits<int>::max());
  if (sqlite3_busy_timeout(db.get(), static_cast<int>(bound)) != SQLITE_OK) {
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
  auto transaction = metadata::Transaction::begin(db);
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
