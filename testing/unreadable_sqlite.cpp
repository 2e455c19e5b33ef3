#include "testing/unreadable_sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

namespace tarvex::test {
namespace {

void run(sqlite3* db, const char* sql) {
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
}

}  // namespace

UnreadableSqlite::UnreadableSqlite()
    : files_{{folder_.path() / "notes.sqlite", "NotADatabase"},
             {folder_.path() / "hot.sqlite", "ReadOnly"},
             {folder_.path() / "locked.sqlite", "DatabaseBusy"}} {
  {
    std::ofstream out(notes().path);
    for (int i = 0; i < 200; ++i) out << "These are notes, not a database.\n";
  }
  const std::filesystem::path& locked = this->locked().path;
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(locked.c_str(), &raw), SQLITE_OK);
  holder_.reset(raw);
  run(holder_.get(), "CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('a'), ('b'), ('c'), ('d')");
  // A one-page cache makes the write reach the file before the commit; the
  // copy holds the journal of an unfinished write.
  run(holder_.get(),
      "PRAGMA cache_size = 1; BEGIN; "
      "INSERT INTO t SELECT printf('%.2000c', 'x') FROM t, t, t, t");
  const std::filesystem::path journal = locked.string() + "-journal";
  EXPECT_TRUE(std::filesystem::exists(journal));
  std::filesystem::copy_file(locked, hot().path);
  std::filesystem::copy_file(journal, hot().path.string() + "-journal");
  run(holder_.get(), "ROLLBACK");
  // Held while the object lives, by this process: a reader in it or in
  // another finds the file busy.
  run(holder_.get(), "BEGIN EXCLUSIVE");
}

}  // namespace tarvex::test
