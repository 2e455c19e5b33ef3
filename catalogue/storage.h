// The metadata database: where it lives, how a connection to it is opened and
// configured, and the migrations that build its schema.
// Stateless functions; a returned connection belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "catalogue/databases.h"
#include "engine/error.h"
#include "util/sqlite.h"

namespace tarvex::storage {

// The metadata file's name inside the data directory.
inline constexpr std::string_view kFileName = "tarvex.sqlite";

// The migration scripts, in the order they are applied; migration N
// takes user_version from N-1 to N.
std::span<const char* const> migrations();

// How long a statement waits for a lock another program holds: far longer
// than any ordinary write of the catalogue takes, even on a loaded machine.
inline constexpr std::chrono::milliseconds kLockWaitBound{30000};

// What a wait that gave up on the lock reports.
inline constexpr std::string_view kInUse = "The catalogue is in use by another process";

// Reaches the directory as the kernel resolves its path (links on the way
// followed) and creates what is missing of it (0700 for each folder made),
// then the file in it (0600, set again on every opening; only a regular file
// that is empty or a SQLite database is accepted, and never through a link),
// opens it with the busy bound and foreign keys on, and applies the missing
// migrations. A failure to reach or make a folder or the file names the path
// and why, and leaves no folder made on the way. A lock held past the bound
// fails as the catalogue being in use by another process.
std::expected<sqlite::Connection, Error> open(
    const std::filesystem::path& directory, std::chrono::milliseconds busy_bound = kLockWaitBound);

// Reads user_version under a read lock and refuses a file newer than the
// scripts; a file at the current version is left as it is, without the write
// lock. Otherwise, in one immediate transaction: reads the version again,
// runs the scripts it lacks and records their number. All or nothing.
std::expected<void, Error> migrate(sqlite3* db, std::span<const char* const> scripts);

}  // namespace tarvex::storage
