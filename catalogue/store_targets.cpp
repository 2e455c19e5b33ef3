// DatabaseStore's bridge to the query engine: a saved id resolved to where
// the database lives, the caller's environment rules, and statements, table
// lists and table descriptions run as the read user. Nothing is cached: each
// call reads the metadata and the keyring again, the environment among it
// wherever it can change the answer.
#include <limits>

#include "catalogue/deeplink.h"
#include "catalogue/metadata_statements.h"
#include "catalogue/permissions.h"
#include "catalogue/store.h"
#include "engine/location.h"

namespace tarvex {
namespace {

constexpr std::string_view kUnsupported =
    "Tarvex currently supports SQLite and PostgreSQL databases only";

// The dialect of a stored type text.
std::expected<SqlDialect, Error> dialect_of(std::string_view type) {
  if (type == "sqlite") return SqlDialect::Sqlite;
  if (type == "postgres") return SqlDialect::Postgres;
  return std::unexpected(error::hide(kUnsupported));
}

// The saved database as the engine reaches it, as the read user.
std::expected<DatabaseLocation, Error> resolve(const DatabaseStore& store, std::string_view id) {
  auto where = store.target(id);
  if (!where) return std::unexpected(where.error());
  if (auto* postgres = std::get_if<Target::Postgres>(&where->value)) {
    return PostgresLocation{databases::connection_text(postgres->url), store.tls_trust()};
  }
  return SqliteLocation{std::move(std::get<Target::Sqlite>(where->value).path)};
}

}  // namespace

std::expected<Target, Error> DatabaseStore::target(std::string_view id) const {
  auto stmt =
      metadata::statement(db(),
                          "SELECT d.type, c.schema_version, c.details FROM databases d "
                          "JOIN connection_details c ON c.database_id = d.id WHERE d.id = ?1",
                          {id}, databases::kReadFailed);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = metadata::step(stmt->get());
  if (!row) return std::unexpected(error::sqlite(databases::kReadFailed, row.error()));
  if (!*row) return std::unexpected(error::hide(databases::kTargetNotFound));
  sqlite3_stmt* s = stmt->get();
  const sqlite3_int64 version = sqlite3_column_int64(s, 1);
  if (sqlite3_column_type(s, 1) != SQLITE_INTEGER || version < 0 ||
      version > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(error::sqlite(databases::kReadFailed, SqliteFailure{}));
  }
  const std::string type = metadata::text(s, 0);
  if (version != 1) {
    return std::unexpected(error::hide("Unsupported connection details schema version"));
  }
  auto kind = dialect_of(type);
  if (!kind) return std::unexpected(kind.error());
  if (*kind == SqlDialect::Sqlite) {
    auto details = databases::parse_sqlite_details(metadata::text(s, 2));
    if (!details) return std::unexpected(details.error());
    return Target{Target::Sqlite{std::move(details->path)}};
  }
  stmt->reset();  // done with the row before the next statements
  auto item = credential(id, CredentialRole::Read);
  if (!item) return std::unexpected(item.error());
  auto url = credentials::load(keychain(), *item);
  if (!url) return std::unexpected(url.error());
  return Target{Target::Postgres{std::move(*url)}};
}

std::expected<void, Error> DatabaseStore::require(std::string_view id, Access access) const {
  const permissions::Marker marker = permissions::read(keychain(), id);
  auto allowed = caller().require(marker.environment, access);
  if (!allowed) {
    return std::unexpected(
        permissions::explain_refusal(std::move(allowed.error()), marker.unreadable));
  }
  return {};
}

std::expected<QueryResult, Error> DatabaseStore::query(std::string_view id, std::string_view sql,
                                                       const QueryParameters& parameters,
                                                       QueryTimeout timeout,
                                                       const QueryCancel& cancel) const {
  // The environment is decided before the database is looked up, so an id
  // that is not saved is treated as production.
  const permissions::Marker marker = permissions::read(keychain(), id);
  auto allowed = caller().statements(marker.environment);
  if (!allowed) {
    return std::unexpected(
        permissions::explain_refusal(std::move(allowed.error()), marker.unreadable));
  }
  auto where = resolve(*this, id);
  if (!where) return std::unexpected(where.error());
  auto result = location::query(*where, sql, parameters, timeout, *allowed, cancel);
  // A refusal by the counting rule on a database that is production only
  // because its marker could not be read says why.
  if (!result && *allowed == Allowed::CountsOnly) {
    return std::unexpected(
        permissions::explain_refusal(std::move(result.error()), marker.unreadable));
  }
  return result;
}

std::expected<void, Error> DatabaseStore::require_schema(std::string_view id) const {
  // Reading a schema is allowed in every environment: the marker, which a
  // keyring that does not answer would make this wait for, cannot change the
  // answer.
  if (caller().allows_anywhere(Access::ReadSchema)) return {};
  return require(id, Access::ReadSchema);
}

std::expected<std::vector<TableRef>, Error> DatabaseStore::tables(std::string_view id,
                                                                  QueryTimeout timeout) const {
  if (auto allowed = require_schema(id); !allowed) return std::unexpected(allowed.error());
  auto where = resolve(*this, id);
  if (!where) return std::unexpected(where.error());
  return location::tables(*where, timeout);
}

std::expected<TableSchema, Error> DatabaseStore::table(std::string_view id, std::string_view name,
                                                       QueryTimeout timeout) const {
  auto qualified = schema::parse_qualified_name(name);
  if (!qualified) return std::unexpected(qualified.error());
  if (auto allowed = require_schema(id); !allowed) return std::unexpected(allowed.error());
  auto where = resolve(*this, id);
  if (!where) return std::unexpected(where.error());
  return location::table(*where, *qualified, timeout);
}

std::expected<SqlDialect, Error> DatabaseStore::dialect(std::string_view id) const {
  auto type = database_type(id);
  if (!type) return std::unexpected(type.error());
  return dialect_of(*type);
}

std::expected<EscapedText, Error> DatabaseStore::database_name(std::string_view id) const {
  auto name = metadata::single_text(db(), "SELECT name FROM databases WHERE id = ?1", {id},
                                    databases::kReadFailed);
  if (!name) return std::unexpected(name.error());
  if (!*name) return std::unexpected(error::hide(databases::kNotFound));
  return escape::text(**name);
}

std::expected<std::string, Error> DatabaseStore::table_link(std::string_view id,
                                                            std::string_view table_name) const {
  auto qualified = schema::parse_qualified_name(table_name);
  if (!qualified) return std::unexpected(qualified.error());
  auto kind = dialect(id);
  if (!kind) return std::unexpected(kind.error());
  auto resolved = location::table_name(*kind, *qualified);
  if (!resolved) return std::unexpected(resolved.error());
  return deeplink::table_url(id, resolved->schema, resolved->name);
}

}  // namespace tarvex
