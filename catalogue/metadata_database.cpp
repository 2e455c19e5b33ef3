/*
 * Finds the per-user data directory, creates it and its parents as owner-only folders, creates the
 * metadata SQLite file as owner-only, then opens, configures and migrates it. `data_dir` chooses
 * the directory. `storage::open` makes the folders, creates and restricts the file, opens it in
 * SQLite, sets the busy time-out and foreign keys, and calls `migrate` last. `migrate` treats the
 * database's user_version as the number of migration scripts already applied: script i moves the
 * version from i to i+1. A file already at the current version is only read.
 */
#include "catalogue/metadata_database.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/metadata_statements.h"
#include "util/file_descriptor.h"

namespace tarvex {
namespace {

// Owner-only permissions: the folders get read, write and search, and the file gets read and
// write.
constexpr mode_t folder_mode = 0700;
constexpr mode_t file_mode = 0600;
// How long SQLite waits on a lock held by another connection before it reports SQLITE_BUSY, here
// five seconds.
constexpr int busy_timeout_ms = 5000;

std::optional<std::string> home_dir() {
  // A non-empty HOME wins; otherwise the home comes from the password database entry for the real
  // user id.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // sysconf returns -1 when it knows no limit, and the buffer then starts at 16384 bytes.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns ERANGE while the buffer is too small, so the buffer doubles each round, for
  // example 16384 to 32768 to 65536.
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // A null result means no entry or a lookup error; an entry with an empty home counts as no home.
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::string(found->pw_dir);
}

// Makes one folder with mode 0700 whatever the umask; one that exists stays
// as it is.
bool make_folder(const std::filesystem::path& folder) {
  // mkdir's mode is masked by the umask, which is why a newly made folder is set to 0700 again
  // below.
  if (::mkdir(folder.c_str(), folder_mode) != 0) {
    // Any failure other than "already exists" fails; an existing path is accepted only when it is
    // a directory, and its mode is left alone.
    if (errno != EEXIST) return false;
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  // O_NOFOLLOW makes the open fail when the final component is a symbolic link, and O_DIRECTORY
  // makes it fail on anything but a directory.
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return fd.get() >= 0 && ::fchmod(fd.get(), folder_mode) == 0;
}

// Creates the folder and every missing parent, outermost first.
bool make_folders(const std::filesystem::path& directory) {
  std::filesystem::path path;
  // Parts are joined one at a time, so each prefix is made in turn. For example,
  // "/home/u/.local/share/Tarvex" skips "/" and then makes "/home", "/home/u", and so on,
  // accepting those that exist. lexically_normal has already folded "a/../b" into "b".
  for (const auto& part : directory.lexically_normal()) {
    path /= part;
    // The root, the empty part left by a trailing separator, and any "." or ".." that survived
    // normalising are appended but never made.
    if (part.empty() || part == path.root_path() || part == "." || part == "..") continue;
    if (!make_folder(path)) return false;
  }
  return true;
}

// user_version as an unsigned 32-bit number.
std::expected<std::uint32_t, Error> read_version(sqlite3* db) {
  // Every failure carries this same message, whatever the step.
  constexpr std::string_view failed = "Metadata migration failed";
  auto stmt = metadata::prepare(db, "PRAGMA user_version");
  if (!stmt) return std::unexpected(error::sqlite(failed, stmt.error()));
  auto row = metadata::step(stmt->get());
  if (!row) return std::unexpected(error::sqlite(failed, row.error()));
  // A missing row or a value that is not an integer fails without a SQLite code attached.
  if (!*row || sqlite3_column_type(stmt->get(), 0) != SQLITE_INTEGER) {
    return std::unexpected(error::hide(failed));
  }
  const sqlite3_int64 found = sqlite3_column_int64(stmt->get(), 0);
  // A negative version or one above 32 bits is refused, which also keeps the cast below exact.
  if (found < 0 || found > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(error::hide(failed));
  }
  return static_cast<std::uint32_t>(found);
}

}  // namespace

namespace databases {

std::expected<std::filesystem::path, Error> data_dir() {
  std::filesystem::path base;
  // XDG_DATA_HOME is used only when it is an absolute path; an empty or relative value is ignored,
  // as the XDG Base Directory rules say.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (auto home = home_dir()) {
    // Fallback is $HOME/.local/share, for example /home/u/.local/share.
    base = std::filesystem::path(*home) / ".local" / "share";
  } else {
    return std::unexpected(error::hide("Could not find the application data directory"));
  }
  // For example, XDG_DATA_HOME=/data gives /data/Tarvex.
  return base / "Tarvex";
}

}  // namespace databases

namespace storage {

std::expected<sqlite::Connection, Error> open(const std::filesystem::path& directory) {
  // The folders come first, so the file is created inside a directory that exists and is
  // owner-only.
  if (!make_folders(directory)) {
    return std::unexpected(error::hide("Could not create the data directory"));
  }
  const std::filesystem::path file = directory / file_name;
  {
    // Without O_EXCL an existing file is opened as it is. The descriptor lives only in this block,
    // before SQLite opens the same path, so SQLite never creates the file with a umask-derived
    // mode.
    FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, file_mode));
    if (fd.get() < 0) {
      return std::unexpected(error::hide("Could not create or open the metadata database"));
    }
    // Set on the descriptor itself, so it is the file just opened that is
    // restricted, whatever the umask and whatever the mode was before.
    if (::fchmod(fd.get(), file_mode) != 0) {
      return std::unexpected(error::hide("Could not restrict the metadata database's permissions"));
    }
  }

  // SQLite can hand back a handle even when opening fails, so the handle is put into the
  // connection object before rc is checked.
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(
      file.c_str(), &raw,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite::Connection db(raw);
  if (rc != SQLITE_OK) {
    // A null handle (SQLite could not allocate one) leaves only rc; otherwise the handle's
    // extended code says more.
    const SqliteFailure failure = db ? metadata::failure(db.get()) : SqliteFailure{rc};
    return std::unexpected(error::sqlite("Could not open the metadata database", failure));
  }
  // Set before any statement runs, so the BEGINs in migrate wait for another program's lock
  // instead of failing at once.
  if (sqlite3_busy_timeout(db.get(), busy_timeout_ms) != SQLITE_OK) {
    return std::unexpected(
        error::sqlite("Could not configure the metadata database", metadata::failure(db.get())));
  }
  if (auto on = metadata::execute(db.get(), "PRAGMA foreign_keys = ON"); !on) {
    return std::unexpected(error::sqlite("Could not configure the metadata database", on.error()));
  }
  if (auto migrated = migrate(db.get(), migrations()); !migrated) {
    return std::unexpected(migrated.error());
  }
  return db;
}

// scripts[i] brings version i to i+1, so the version always equals the number of scripts applied.
std::expected<void, Error> migrate(sqlite3* db, std::span<const char* const> scripts) {
  constexpr std::string_view failed = "Metadata migration failed";
  // Keeps the cast to the 32-bit count below exact.
  if (scripts.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(error::hide("Too many metadata migrations to apply"));
  }
  const auto count = static_cast<std::uint32_t>(scripts.size());
  // Shared by both version checks.
  const auto newer = [] {
    return std::unexpected(error::hide("Metadata database was created by a newer Tarvex version"));
  };
  {
    // A file already at the current version is only read: an opening then
    // never waits for another program that holds the write lock.
    auto snapshot = metadata::Transaction::read(db);
    if (!snapshot) return std::unexpected(error::sqlite(failed, snapshot.error()));
    auto version = read_version(db);
    if (!version) return std::unexpected(version.error());
    // A file from a newer program, with more scripts than this one knows, is refused rather than
    // changed.
    if (*version > count) return newer();
    // Returning drops the read transaction, whose destructor rolls it back and so releases the
    // read lock.
    if (*version == count) return {};
  }

  // Behind: the write lock is taken before the version is read again, so
  // two programs meeting an old file apply each migration once.
  auto transaction = metadata::Transaction::begin(db);
  if (!transaction) return std::unexpected(error::sqlite(failed, transaction.error()));
  // Read again because another program may have migrated between the read transaction's end and
  // the write lock. For example, version 2 with 4 scripts, already moved to 4 by someone else,
  // runs no script here.
  auto version = read_version(db);
  if (!version) return std::unexpected(version.error());
  if (*version > count) return newer();
  // For example, version 1 with 3 scripts runs scripts[1] and scripts[2] in order, inside the one
  // transaction.
  for (std::uint32_t i = *version; i < count; ++i) {
    if (auto applied = metadata::execute(db, scripts[i]); !applied) {
      return std::unexpected(error::sqlite(failed, applied.error()));
    }
  }
  // Nothing is written when no script ran.
  if (*version != count) {
    const std::string set = "PRAGMA user_version = " + std::to_string(count);
    if (auto recorded = metadata::execute(db, set.c_str()); !recorded) {
      return std::unexpected(error::sqlite(failed, recorded.error()));
    }
  }
  // When the commit fails, the transaction is rolled back as it is dropped, so neither the scripts
  // nor the new version remain.
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(
        error::sqlite("Could not commit metadata migrations", committed.error()));
  }
  return {};
}

}  // namespace storage
}  // namespace tarvex
