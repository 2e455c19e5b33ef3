// Test-only: files SQLite cannot read, for tests that a reader blames the
// file (with SQLite's code) and never the statement.
// Not thread-safe: one owner at a time.
#pragma once

#include <filesystem>
#include <span>

#include "testing/temp_dir.h"
#include "util/sqlite.h"

namespace tarvex::test {

// In a folder of their own, each with a table t where SQLite could read it:
// a text file that is no database; a copy of a database with the journal
// of a write left unfinished, as a program that died in it leaves behind
// (a read-only connection cannot roll it back); and a database this object
// holds an exclusive lock on for as long as it lives.
class UnreadableSqlite {
 public:
  struct File {
    std::filesystem::path path;
    const char* code;  // the name of the result code SQLite fails it with
  };

  UnreadableSqlite();
  UnreadableSqlite(const UnreadableSqlite&) = delete;
  UnreadableSqlite& operator=(const UnreadableSqlite&) = delete;

  // The text file, the hot journal and the locked file, in this order.
  std::span<const File> files() const { return files_; }
  const File& notes() const { return files_[0]; }
  const File& hot() const { return files_[1]; }
  const File& locked() const { return files_[2]; }

 private:
  TempDir folder_;
  sqlite::Connection holder_;  // closed before the folder goes
  File files_[3];
};

}  // namespace tarvex::test
