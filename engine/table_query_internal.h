// Table queries on the syntax tree: not part of the engine's public face (it
// brings in the SQL front end).
#pragma once

#include <optional>

#include "engine/dialect.h"
#include "engine/schema.h"
#include "sql/ast.h"

namespace tarvex::table_query {

// The table a parsed name means: PostgreSQL folds unquoted parts to lower case
// (ASCII only) and puts a bare name in "public"; SQLite takes a bare name only.
std::optional<TableName> table_name(const sql::ObjectName& name, SqlDialect dialect);

}  // namespace tarvex::table_query
