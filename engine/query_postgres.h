// Running one read-only statement against a PostgreSQL server: a fresh
// connection per call, a read-only transaction that is always rolled back,
// the statement timeout, parameters checked against the server's types, and
// result cells by column type.
// query::postgres blocks on its caller's thread; the only state it shares with
// other threads is the QueryCancel, through which another thread may send
// the server a cancel request (a run that must stop sends its own from a
// short-lived thread that owns everything it touches). The other functions
// are stateless.
#pragma once

#include <libpq-fe.h>

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/cancel.h"
#include "engine/error.h"
#include "engine/escape.h"
#include "engine/parameters.h"
#include "engine/postgres_connection.h"
#include "engine/query.h"
#include "engine/statement.h"

namespace tarvex::query {

// Runs `sql` (vetted first) on the server `connection_text` names, with
// `parameters` bound to $1, $2, ..., under `timeout`, stoppable through
// `cancel`. `trust` names the CA certificates that verify the server when
// the connection text names none. Returns at the latest about a second after
// the time limit or the cancel, closing the connection when the server does
// not stop the statement by then. The limit runs from the call on and holds
// for every phase: connecting, the server's work and converting the rows.
std::expected<QueryResult, Error> postgres(std::string_view connection_text, std::string_view sql,
                                           const QueryParameters& parameters, QueryTimeout timeout,
                                           Allowed allowed, const QueryCancel& cancel,
                                           const postgres::TlsSettings& trust = {});

// The same for a text the caller checked (statement::check) under `stop`,
// whose deadline started before the check; `timeout` is also the server's
// statement timeout.
std::expected<QueryResult, Error> postgres(std::string_view connection_text,
                                           const statement::Checked& checked,
                                           const QueryParameters& parameters, QueryTimeout timeout,
                                           const statement::Stop& stop,
                                           const postgres::TlsSettings& trust = {});

// The cell of one value of a column whose type OID is `type`; nothing is
// SQL NULL. Fails with the reading sentences of booleans, numbers and bytes.
std::expected<QueryCell, Error> postgres_value(std::optional<std::string_view> text, Oid type);
// The same, converting while `poll`'s stop is not reached; then
// query::stopped.
std::expected<QueryCell, Error> postgres_value(std::optional<std::string_view> text, Oid type,
                                               StopPoll& poll);

// "t" or "f"; else "Could not read a boolean from the PostgreSQL result".
std::expected<bool, Error> postgres_boolean(std::string_view text);

// The bytes of bytea hex output ("\x" and pairs of hexadecimal digits);
// else "Could not read bytes from the PostgreSQL result".
std::expected<std::string, Error> postgres_bytes(std::string_view text);

// A failure of the statement itself: query::stopped for SQLSTATE 57014
// (statement timeout or cancel request), else error::postgres(message).
Error postgres_query_error(const QueryCancel& cancel, std::string_view message,
                           const PostgresFailure& failure);

// Appends the rows of a result whose columns have the types `types` to
// `rows`, cell by cell through postgres_value. A result whose column count
// differs from the types (or from the rows' width) fails with
// error::message(message) and appends nothing.
std::expected<void, Error> postgres_rows(const PGresult* result, std::span<const Oid> types,
                                         std::string_view message, QueryRows& rows);
// The same, converting while `poll`'s stop is not reached; then
// query::stopped (rows appended so far stay).
std::expected<void, Error> postgres_rows(const PGresult* result, std::span<const Oid> types,
                                         std::string_view message, QueryRows& rows, StopPoll& poll);

// For tests: `hook` is called with the name of each step of query::postgres
// just before its statement is sent, after the cancel flag was read, on the
// running thread ("connection check", "start", "statement timeout", "bytea
// output", "prepare", "describe", "query", or with parameters "types",
// "declare", "execute", "fetch"). An empty hook removes it.
void set_postgres_send_hook(std::function<void(std::string_view step)> hook);
// For tests: `hook` is called on the running thread with the name of a step
// (as above, or "rollback") the first time a result of that step is seen
// arriving in parts, its first part read and the rest still to come. An
// empty hook removes it.
void set_postgres_arrival_hook(std::function<void(std::string_view step)> hook);

}  // namespace tarvex::query
