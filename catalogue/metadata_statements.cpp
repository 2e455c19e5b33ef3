/*
 * Thin steps over the SQLite C API: preparing exactly one statement, binding values, stepping,
 * reading columns, running scripts, and scoped transactions. `statement` prepares and then binds
 * each argument in order. `change` adds running to the end and reports the changed-row count.
 * `single_text` and `single_integer` take one step and read column 0. Failures carry SQLite's
 * extended result code; the overloads that take a message wrap that code in an Error through
 * error::sqlite. A Transaction keeps its connection pointer while the transaction may still be
 * open: commit clears the pointer, and the destructor otherwise rolls back.
 */
#include "catalogue/metadata_statements.h"

#include <climits>

namespace tarvex::metadata {

// An extended code such as SQLITE_CONSTRAINT_UNIQUE rather than plain SQLITE_CONSTRAINT; it
// describes the connection's most recent failing call.
SqliteFailure failure(sqlite3* db) { return SqliteFailure{sqlite3_extended_errcode(db)}; }

std::expected<sqlite::Statement, SqliteFailure> prepare(sqlite3* db, std::string_view sql) {
  // sqlite3_prepare_v2 takes an int length, so longer text is refused as SQLITE_TOOBIG before the
  // cast could wrap.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(SqliteFailure{SQLITE_TOOBIG});
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // tail is set to the first byte after the first statement.
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  // Put into the statement object before rc is checked, so whatever SQLite returned is held on
  // every path.
  sqlite::Statement stmt(raw);
  if (rc != SQLITE_OK) return std::unexpected(failure(db));
  // A null statement means the text held no statement, such as blank text or only a comment. A
  // tail short of the end means more text followed, as in "SELECT 1; SELECT 2"; both are refused
  // rather than running only the first.
  if (stmt == nullptr || tail != sql.data() + sql.size()) {
    return std::unexpected(SqliteFailure{SQLITE_MISUSE});
  }
  return stmt;
}

std::expected<void, SqliteFailure> bind(sqlite3_stmt* stmt, int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the viewed text may go away
  // afterwards; the 64-bit length is never truncated.
  const int rc =
      sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(SqliteFailure{rc});
  return {};
}

std::expected<void, SqliteFailure> bind(sqlite3_stmt* stmt, int index,
                                        std::optional<std::string_view> text) {
  // An absent optional binds NULL.
  if (text) return bind(stmt, index, *text);
  const int rc = sqlite3_bind_null(stmt, index);
  if (rc != SQLITE_OK) return std::unexpected(SqliteFailure{rc});
  return {};
}

std::expected<void, SqliteFailure> bind(sqlite3_stmt* stmt, int index, const Arg& arg) {
  // Each Arg constructor sets at most one of the two fields. An integer binds as an integer;
  // otherwise an absent text_ becomes NULL through the optional overload.
  if (arg.integer_) {
    const int rc = sqlite3_bind_int64(stmt, index, *arg.integer_);
    if (rc != SQLITE_OK) return std::unexpected(SqliteFailure{rc});
    return {};
  }
  return bind(stmt, index, arg.text_);
}

std::expected<sqlite::Statement, SqliteFailure> statement(sqlite3* db, std::string_view sql,
                                                          Args args) {
  auto stmt = metadata::prepare(db, sql);
  if (!stmt) return stmt;
  // Parameters are 1-based and bound by position. Too many arguments make SQLite fail with
  // SQLITE_RANGE, and parameters left unbound read as NULL.
  int index = 1;
  for (const Arg& arg : args) {
    if (auto bound = metadata::bind(stmt->get(), index++, arg); !bound) {
      return std::unexpected(bound.error());
    }
  }
  return stmt;
}

std::expected<sqlite::Statement, Error> statement(sqlite3* db, std::string_view sql, Args args,
                                                  std::string_view message) {
  auto stmt = statement(db, sql, args);
  if (!stmt) return std::unexpected(error::sqlite(message, stmt.error()));
  return std::move(*stmt);
}

std::expected<int, SqliteFailure> change(sqlite3* db, std::string_view sql, Args args) {
  auto stmt = statement(db, sql, args);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto done = run(stmt->get()); !done) return std::unexpected(done.error());
  // sqlite3_changes counts rows from the connection's most recent INSERT, UPDATE or DELETE; other
  // statements leave the earlier count in place.
  return sqlite3_changes(db);
}

std::expected<int, Error> change(sqlite3* db, std::string_view sql, Args args,
                                 std::string_view message) {
  auto changed = change(db, sql, args);
  if (!changed) return std::unexpected(error::sqlite(message, changed.error()));
  return *changed;
}

std::expected<std::optional<std::string>, Error> single_text(sqlite3* db, std::string_view sql,
                                                             Args args, std::string_view message) {
  auto stmt = statement(db, sql, args, message);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = step(stmt->get());
  if (!row) return std::unexpected(error::sqlite(message, row.error()));
  // No row gives an empty optional, unlike a NULL first column, which text turns into an empty
  // string.
  if (!*row) return std::optional<std::string>();
  return text(stmt->get(), 0);
}

std::expected<sqlite3_int64, Error> single_integer(sqlite3* db, std::string_view sql, Args args,
                                                   std::string_view message) {
  auto stmt = statement(db, sql, args, message);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = step(stmt->get());
  if (!row) return std::unexpected(error::sqlite(message, row.error()));
  // A default SqliteFailure carries no SQLite code, so the message alone describes this case.
  if (!*row) return std::unexpected(error::sqlite(message, SqliteFailure{}));
  // SQLite converts other column types, so a NULL reads as 0.
  return sqlite3_column_int64(stmt->get(), 0);
}

std::expected<bool, SqliteFailure> step(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Anything but ROW or DONE takes the extended code from the statement's own connection.
  return std::unexpected(failure(sqlite3_db_handle(stmt)));
}

std::expected<void, SqliteFailure> run(sqlite3_stmt* stmt) {
  // Steps until DONE; any rows returned along the way are skipped.
  for (;;) {
    auto more = step(stmt);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
  }
}

std::string text(sqlite3_stmt* stmt, int column) {
  // sqlite3_column_text gives null for a NULL column. The byte count is taken after the text, so
  // it matches that form, and embedded zero bytes are kept.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  if (bytes == nullptr) return {};
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

std::optional<std::string> optional_text(sqlite3_stmt* stmt, int column) {
  // The type is checked first because text cannot tell NULL from empty text.
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  return text(stmt, column);
}

std::expected<void, SqliteFailure> execute(sqlite3* db, const char* script) {
  // sqlite3_exec runs the statements in order and stops at the first error; the earlier ones stay
  // done unless an enclosing transaction is rolled back.
  if (sqlite3_exec(db, script, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(failure(db));
  }
  return {};
}

std::expected<Transaction, SqliteFailure> Transaction::write(sqlite3* db) {
  // IMMEDIATE takes the write lock at BEGIN, waiting up to the busy time-out.
  auto begun = execute(db, "BEGIN IMMEDIATE");
  if (!begun) return std::unexpected(begun.error());
  return Transaction(db);
}

std::expected<Transaction, SqliteFailure> Transaction::read(sqlite3* db) {
  // A deferred BEGIN takes no lock yet; the first read takes the snapshot.
  auto begun = execute(db, "BEGIN DEFERRED");
  if (!begun) return std::unexpected(begun.error());
  return Transaction(db);
}

Transaction::~Transaction() {
  // Autocommit reads 0 only while a transaction is open, so nothing is sent when it was committed
  // or SQLite already rolled it back. The ROLLBACK result is ignored because a destructor cannot
  // report it.
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

std::expected<void, SqliteFailure> Transaction::commit() {
  // A failed COMMIT keeps db_, so the destructor rolls back; a successful one clears it, so the
  // destructor does nothing.
  auto committed = execute(db_, "COMMIT");
  if (!committed) return committed;
  db_ = nullptr;
  return {};
}

}  // namespace tarvex::metadata
