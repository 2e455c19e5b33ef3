#include "catalogue/queries.h"

#include <sqlite3.h>

#include "catalogue/databases.h"
#include "catalogue/metadata_statements.h"
#include "util/uuid.h"

namespace tarvex::queries {

std::expected<SavedQuery, Error> load(sqlite3* db, std::string_view query_id) {
  constexpr std::string_view kFailed = "Could not read the saved query";
  auto stmt = metadata::statement(db, "SELECT id, database_id, sql FROM queries WHERE id = ?1",
                                  {query_id}, kFailed);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = metadata::step(stmt->get());
  if (!row) return std::unexpected(error::sqlite(kFailed, row.error()));
  if (!*row) return std::unexpected(error::hide("Saved query not found"));
  return SavedQuery{metadata::text(stmt->get(), 0), metadata::text(stmt->get(), 1),
                    metadata::text(stmt->get(), 2)};
}

std::expected<std::string, Error> save(sqlite3* db, std::string_view database_id,
                                       std::string_view sql) {
  constexpr std::string_view kFailed = "Could not save the query";
  auto candidate = uuid::generate();
  if (!candidate) return std::unexpected(error::hide(kFailed));
  auto stmt = metadata::statement(db,
                                  "INSERT INTO queries (id, database_id, sql) VALUES (?1, ?2, ?3) "
                                  "ON CONFLICT (database_id, sql) DO UPDATE SET "
                                  "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') RETURNING id",
                                  {*candidate, database_id, sql}, kFailed);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = metadata::step(stmt->get());
  // The entry's database must be saved: an id that is not is told as such,
  // as a query on it would be.
  if (!row && row.error().extended_code == SQLITE_CONSTRAINT_FOREIGNKEY) {
    return std::unexpected(error::hide(databases::kTargetNotFound));
  }
  if (!row) return std::unexpected(error::sqlite(kFailed, row.error()));
  if (!*row) return std::unexpected(error::sqlite(kFailed, SqliteFailure{}));
  std::string id = metadata::text(stmt->get(), 0);
  // The write is only finished, and the write lock of an autocommit
  // statement only released, once the statement has run to its end.
  if (auto done = metadata::run(stmt->get()); !done) {
    return std::unexpected(error::sqlite(kFailed, done.error()));
  }
  return id;
}

}  // namespace tarvex::queries
