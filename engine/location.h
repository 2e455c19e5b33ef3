// Where a database lives, as the engine reaches it, and the operations every
// database offers: run one read-only statement, list its tables, describe one
// table. Callers resolve a saved database to a DatabaseLocation once and hand
// it here; the choice between SQLite and PostgreSQL is made only here.
// Stateless functions that block on the caller's thread, like the per-database
// functions they call.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/cancel.h"
#include "engine/dialect.h"
#include "engine/error.h"
#include "engine/parameters.h"
#include "engine/postgres_tls.h"
#include "engine/query.h"
#include "engine/schema.h"

namespace tarvex {

struct SqliteLocation {
  std::string path;  // absolute, an existing regular file
};

struct PostgresLocation {
  std::string connection_text;  // as libpq is to be given it
  postgres::TlsSettings trust;
};

using DatabaseLocation = std::variant<SqliteLocation, PostgresLocation>;

namespace location {

SqlDialect dialect(const DatabaseLocation& where);

// The table a typed name means in the dialect: PostgreSQL puts a bare name in
// "public"; SQLite refuses a schema with "SQLite table names are not
// schema-qualified" and leaves none.
std::expected<schema::QualifiedName, Error> table_name(SqlDialect dialect,
                                                       const schema::QualifiedName& name);

// One read-only statement, as query::sqlite or query::postgres runs it.
std::expected<QueryResult, Error> query(const DatabaseLocation& where, std::string_view sql,
                                        const QueryParameters& parameters, QueryTimeout timeout,
                                        Allowed allowed, const QueryCancel& cancel);

// The tables and views.
std::expected<std::vector<TableRef>, Error> tables(const DatabaseLocation& where,
                                                   QueryTimeout timeout);

// One table or view by its typed name, resolved by table_name.
std::expected<TableSchema, Error> table(const DatabaseLocation& where,
                                        const schema::QualifiedName& name, QueryTimeout timeout);

}  // namespace location
}  // namespace tarvex
