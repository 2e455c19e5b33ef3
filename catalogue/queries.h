// The query history: one entry per statement text per saved database, whose
// id stays the same when the same text runs again (only its time moves).
// Functions take the caller's connection and run on the caller's thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "engine/error.h"

struct sqlite3;

namespace tarvex {

// One history entry.
struct SavedQuery {
  std::string id;  // version-7 UUID text
  std::string database_id;
  std::string sql;  // exactly as it was run
  friend bool operator==(const SavedQuery&, const SavedQuery&) = default;
};

namespace queries {

// The entry, or "Saved query not found".
std::expected<SavedQuery, Error> load(sqlite3* db, std::string_view query_id);

// Records a statement that ran: a new entry, or the existing entry of the
// same database with exactly the same text, whose time is refreshed. Returns
// the entry's id; a database id that is not saved fails with "Saved database
// or connection details not found".
std::expected<std::string, Error> save(sqlite3* db, std::string_view database_id,
                                       std::string_view sql);

}  // namespace queries
}  // namespace tarvex
