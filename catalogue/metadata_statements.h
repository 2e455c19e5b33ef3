// Small steps over the metadata database connection: preparing, binding,
// reading columns, running scripts, immediate and read transactions, each
// failure reported as the SqliteFailure that error::sqlite turns into an
// Error; and whole statements (prepared, bound, run or read), each failure
// told either as that SqliteFailure or, given the caller's sentence, as the
// Error error::sqlite makes of it.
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

// A value for one parameter: text (copied when bound), an integer, or NULL.
class Arg {
 public:
  Arg(std::string_view text) : text_(text) {}                 // NOLINT: a parameter is its value
  Arg(const std::string& text) : text_(text) {}               // NOLINT
  Arg(const char* text) : text_(text) {}                      // NOLINT
  Arg(std::optional<std::string_view> text) : text_(text) {}  // NOLINT: none is NULL
  Arg(const std::optional<std::string>& text) {               // NOLINT
    if (text) text_ = *text;
  }
  Arg(std::nullopt_t) {}                             // NOLINT
  Arg(sqlite3_int64 integer) : integer_(integer) {}  // NOLINT

 private:
  friend std::expected<void, SqliteFailure> bind(sqlite3_stmt* stmt, int index, const Arg& arg);
  std::optional<std::string_view> text_;
  std::optional<sqlite3_int64> integer_;
};
using Args = std::initializer_list<Arg>;

std::expected<void, SqliteFailure> bind(sqlite3_stmt* stmt, int index, const Arg& arg);

// Prepares `sql` and binds `args` to ?1, ?2, ... in order.
std::expected<sqlite::Statement, SqliteFailure> statement(sqlite3* db, std::string_view sql,
                                                          Args args);
// The same; a failure is error::sqlite(message, ...).
std::expected<sqlite::Statement, Error> statement(sqlite3* db, std::string_view sql, Args args,
                                                  std::string_view message);

// Prepares, binds and runs a statement that returns no rows; the number of
// rows it changed.
std::expected<int, SqliteFailure> change(sqlite3* db, std::string_view sql, Args args);
std::expected<int, Error> change(sqlite3* db, std::string_view sql, Args args,
                                 std::string_view message);

// The first column of the first row as text, none when there is no row.
std::expected<std::optional<std::string>, Error> single_text(sqlite3* db, std::string_view sql,
                                                             Args args, std::string_view message);
// The first column of the first row as an integer; no row fails with the
// message alone.
std::expected<sqlite3_int64, Error> single_integer(sqlite3* db, std::string_view sql, Args args,
                                                   std::string_view message);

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
  static std::expected<Transaction, SqliteFailure> write(sqlite3* db);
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
