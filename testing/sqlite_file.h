// Test-only: a SQLite file made on disk by running a script in it, for tests
// that save or open a real SQLite database.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "util/sqlite.h"

namespace tarvex::test {

// Creates (or opens) the file at `path` and runs `sql` in it.
inline void make_sqlite_file(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  sqlite::Connection db(raw);
  EXPECT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db.get());
}

}  // namespace tarvex::test
