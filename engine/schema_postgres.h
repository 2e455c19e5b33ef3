// Reading the schema model from a PostgreSQL server: the tables, partitioned
// tables, views and materialized views of the user's schemas, and one table's
// columns, indexes and foreign keys, through read-only catalogue statements.
// The readers block on their caller's thread and share nothing.
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/error.h"
#include "engine/parameters.h"
#include "engine/postgres_connection.h"
#include "engine/query.h"
#include "engine/schema.h"

namespace tarvex::schema {

// One catalogue statement through query::postgres, not limited to counts,
// with a fresh cancel handle; its result or error unchanged.
std::expected<QueryResult, Error> run_postgres(std::string_view url, std::string_view sql,
                                               const QueryParameters& parameters,
                                               QueryTimeout timeout,
                                               const postgres::TlsSettings& trust = {});

// A Boolean cell, or the Text "t"/"f"; else schema::unexpected_value().
std::expected<bool, Error> postgres_flag(const QueryCell& cell);
// relkind "r" or "p" is a table, "v" a view, "m" a materialized view.
std::expected<TableKind, Error> postgres_kind(const QueryCell& cell);
// Action codes "a", "r", "c", "n", "d".
std::expected<ReferentialAction, Error> postgres_action(const QueryCell& cell);

// The tables and views outside information_schema and the pg_ schemas, by
// schema, then name.
std::expected<std::vector<TableRef>, Error> postgres_tables(
    std::string_view url, QueryTimeout timeout, const postgres::TlsSettings& trust = {});

// One table or view by its exact schema and name; "Table not found"
// otherwise.
std::expected<TableSchema, Error> postgres_table(std::string_view url, std::string_view schema,
                                                 std::string_view name, QueryTimeout timeout,
                                                 const postgres::TlsSettings& trust = {});

}  // namespace tarvex::schema
