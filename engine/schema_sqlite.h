// Reading the schema model from a SQLite file: its tables and views, and one
// table's columns, indexes and foreign keys, through read-only catalogue
// statements. The readers block on their caller's thread and share nothing.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "engine/cancel.h"
#include "engine/error.h"
#include "engine/parameters.h"
#include "engine/query.h"
#include "engine/schema.h"

namespace tarvex::schema {

// SQLite value readers: Integer 0/1; "table"/"view"; the upper-case action
// names. Anything else is schema::unexpected_value().
std::expected<bool, Error> sqlite_flag(const QueryCell& cell);
std::expected<TableKind, Error> sqlite_kind(const QueryCell& cell);
std::expected<ReferentialAction, Error> sqlite_action(const QueryCell& cell);

// One catalogue statement through query::sqlite, not limited to counts, with
// a fresh cancel handle; its result or error unchanged.
std::expected<QueryResult, Error> run_sqlite(std::string_view path, std::string_view sql,
                                             const QueryParameters& parameters,
                                             QueryTimeout timeout);

// The tables and views of the file, by name, without SQLite's own.
std::expected<std::vector<TableRef>, Error> sqlite_tables(std::string_view path,
                                                          QueryTimeout timeout);
// One table or view by its exact (bare) name; "Table not found" otherwise.
std::expected<TableSchema, Error> sqlite_table(std::string_view path, std::string_view name,
                                               QueryTimeout timeout);

}  // namespace tarvex::schema
