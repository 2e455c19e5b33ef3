/*
 * Routes each location operation to the SQLite or PostgreSQL function that matches the alternative
 * the DatabaseLocation holds. The public query, tables and table functions visit the variant and
 * call whichever overload of run, list or describe takes the held type. SQLite is given the file
 * path; PostgreSQL is given the connection text and its TLS settings. table first resolves the
 * typed name with table_name for the location's dialect. A schema on a SQLite name therefore fails
 * before any database is reached, and a bare PostgreSQL name is looked up in "public".
 */
#include "engine/location.h"

#include "engine/query_postgres.h"
#include "engine/schema_postgres.h"
#include "engine/schema_sqlite.h"

namespace tarvex::location {
namespace {

// These overloads are chosen by std::visit in query, tables and table. A new DatabaseLocation
// alternative needs its own run, list and describe, or the generic visiting lambdas stop
// compiling.
std::expected<QueryResult, Error> run(const SqliteLocation& where, std::string_view sql,
                                      const QueryParameters& parameters, QueryTimeout timeout,
                                      Allowed allowed, const QueryCancel& cancel) {
  return query::sqlite(where.path, sql, parameters, timeout, allowed, cancel);
}

std::expected<QueryResult, Error> run(const PostgresLocation& where, std::string_view sql,
                                      const QueryParameters& parameters, QueryTimeout timeout,
                                      Allowed allowed, const QueryCancel& cancel) {
  // Only PostgreSQL receives TLS settings; a SqliteLocation carries nothing but its path.
  return query::postgres(where.connection_text, sql, parameters, timeout, allowed, cancel,
                         where.trust);
}

std::expected<std::vector<TableRef>, Error> list(const SqliteLocation& where,
                                                 QueryTimeout timeout) {
  return schema::sqlite_tables(where.path, timeout);
}

std::expected<std::vector<TableRef>, Error> list(const PostgresLocation& where,
                                                 QueryTimeout timeout) {
  return schema::postgres_tables(where.connection_text, timeout, where.trust);
}

std::expected<TableSchema, Error> describe(const SqliteLocation& where,
                                           const schema::QualifiedName& name,
                                           QueryTimeout timeout) {
  // Only name.name is passed, since table resolves the name before calling this, so a SQLite name
  // reaching here never has a schema.
  return schema::sqlite_table(where.path, name.name, timeout);
}

std::expected<TableSchema, Error> describe(const PostgresLocation& where,
                                           const schema::QualifiedName& name,
                                           QueryTimeout timeout) {
  // value_or repeats the default that table_name already applied, so a resolved name passes
  // through unchanged.
  return schema::postgres_table(where.connection_text, name.schema.value_or("public"), name.name,
                                timeout, where.trust);
}

}  // namespace

SqlDialect dialect(const DatabaseLocation& where) {
  // Any alternative other than PostgresLocation is reported as Sqlite.
  return std::holds_alternative<PostgresLocation>(where) ? SqlDialect::Postgres
                                                         : SqlDialect::Sqlite;
}

std::expected<schema::QualifiedName, Error> table_name(SqlDialect dialect,
                                                       const schema::QualifiedName& name) {
  if (dialect == SqlDialect::Postgres) {
    // Example: {nullopt, "users"} becomes {"public", "users"}, while {"sales", "users"} is kept as
    // typed.
    return schema::QualifiedName{name.schema.value_or("public"), name.name};
  }
  if (name.schema) {
    // Any schema that is present is refused, whatever its text; a bare name is returned as it
    // came.
    return std::unexpected(error::hide("SQLite table names are not schema-qualified"));
  }
  return name;
}

std::expected<QueryResult, Error> query(const DatabaseLocation& where, std::string_view sql,
                                        const QueryParameters& parameters, QueryTimeout timeout,
                                        Allowed allowed, const QueryCancel& cancel) {
  return std::visit(
      [&](const auto& at) { return run(at, sql, parameters, timeout, allowed, cancel); }, where);
}

std::expected<std::vector<TableRef>, Error> tables(const DatabaseLocation& where,
                                                   QueryTimeout timeout) {
  return std::visit([&](const auto& at) { return list(at, timeout); }, where);
}

std::expected<TableSchema, Error> table(const DatabaseLocation& where,
                                        const schema::QualifiedName& name, QueryTimeout timeout) {
  auto resolved = table_name(dialect(where), name);
  // A failed resolution returns its error without reaching the database.
  if (!resolved) return std::unexpected(resolved.error());
  // describe receives the resolved name, not the typed one.
  return std::visit([&](const auto& at) { return describe(at, *resolved, timeout); }, where);
}

}  // namespace tarvex::location
