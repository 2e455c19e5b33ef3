// The SQLite side of running a statement, on SQLite's own handles: for the
// SQLite execution and its tests, not part of the engine's public face.
#pragma once

#include <chrono>
#include <expected>
#include <string_view>

#include "engine/cancel.h"
#include "engine/error.h"
#include "engine/escape.h"
#include "engine/query.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarvex::query {

// The cell of column `column` of the statement's current row, by its storage
// class. Fails (without a result code) for TEXT that is not valid UTF-8, and
// with SQLITE_NOMEM when SQLite could not produce the value.
std::expected<QueryCell, SqliteFailure> sqlite_value(sqlite3_stmt* statement, int column);
// The same, with the conversion looking at `poll`: once its stop is reached
// the value fails as SQLITE_INTERRUPT.
std::expected<QueryCell, SqliteFailure> sqlite_value(sqlite3_stmt* statement, int column,
                                                     StopPoll& poll);

// The Error of a failed step or value read: query::stopped for
// SQLITE_INTERRUPT, else "Could not execute query" with the code's name.
Error sqlite_query_error(const QueryCancel& cancel, const SqliteFailure& failure);

// True when `tail`, the text SQLite left after preparing one statement on
// `db`, holds another statement (or anything but blanks, comments and
// semicolons). Prepares, never runs.
bool sqlite_holds_statement(sqlite3* db, std::string_view tail);

// query::sqlite after its read-only check: `sql` is taken as the accepted
// statement of kind `kind`. Lets tests reach the execution path's own stops
// with texts the check refuses.
std::expected<QueryResult, Error> sqlite_checked(std::string_view path, std::string_view sql,
                                                 StatementKind kind,
                                                 const QueryParameters& parameters,
                                                 QueryTimeout timeout, Allowed allowed,
                                                 const QueryCancel& cancel);
// The same under a deadline that has already started (the check's).
std::expected<QueryResult, Error> sqlite_checked(std::string_view path, std::string_view sql,
                                                 StatementKind kind,
                                                 const QueryParameters& parameters,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 Allowed allowed, const QueryCancel& cancel);

}  // namespace tarvex::query
