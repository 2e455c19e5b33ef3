// Small steps over the metadata database connection: preparing, binding,
// reading columns, running scripts, immediate and read transactions, each
// failure reported as the SqliteFailure that error::sqlite turns into an
// Error.
// A connection and its statements belong to one thread at a time.
#pragma once

#include <sqlite3.h>

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error.h"
#include "util/sqlite.h"

namespace tarvex::metadata {

// The connection's last extended result code.
SqliteFailure failure(sqlite3* db);

// One prepared statement of the whole text (trailing text is refused).
std::expected<sqlite::Statement, SqliteFailure> prepare(sqlite3* db, std::string_view sql);

// Binds text (copied) or, when absent, NULL to the 1-based parameter.
std::expected<void, SqliteFailure> bind(sqlite3_stmt* stmt, int index, std::string_view text);
std::expected<void, SqliteFailure> bind(sqlite3_stmt* stmt, int index,
                                        std::optional<std::string_view> text);

// Prepares `sql` and binds the texts (or NULL) to ?1, ?2, ... in order.
std::expected<sqlite::Statement, SqliteFailure> statement(
    sqlite3* db, std::string_view sql, std::initializer_list<std::optional<std::string_view>> args);

// One step: true for a row, false when done.
std::expected<bool, SqliteFailure> step(sqlite3_stmt* stmt);

// Steps a statement that returns no rows to its end.
std::expected<void, SqliteFailure> run(sqlite3_stmt* stmt);

// Column text as bytes (the empty text for NULL); the optional form gives
// nothing for NULL.
std::string text(sqlite3_stmt* stmt, int column);
std::optional<std::string> optional_text(sqlite3_stmt* stmt, int column);

// Runs every statement of a script in order.
std::expected<void, SqliteFailure> execute(sqlite3* db, const char* script);

// A write transaction begun with BEGIN IMMEDIATE, so the write lock is taken
// (waiting up to the busy time-out) before anything is read: a reader that
// later wants to write could otherwise fail at once with SQLITE_BUSY.
// Rolled back when dropped without a commit.
class Transaction {
 public:
  static std::expected<Transaction, SqliteFailure> begin(sqlite3* db);
  // A read transaction (a deferred BEGIN, for reading only): every statement
  // inside it reads the one snapshot taken by its first read, so rows read by
  // separate statements agree even while another handle or process writes.
  // Dropping it (a rollback) only releases the read lock.
  static std::expected<Transaction, SqliteFailure> read(sqlite3* db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // Commits; after a failure the transaction is rolled back when dropped.
  std::expected<void, SqliteFailure> commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace tarvex::metadata
