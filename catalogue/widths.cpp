/*
 * Saves and loads column widths for one saved database, keyed by the exact ordered list of result
 * column names. key turns that list into a bracketed, comma-separated text that both load and save
 * use as the layout key. load returns every stored position and width for the database and layout
 * in the order the query yields them, and save inserts or replaces the width at one position. A
 * stored value that is not an integer in the unsigned 32-bit range makes the whole load fail.
 */
#include "catalogue/widths.h"

#include <limits>
#include <optional>

#include "catalogue/metadata_statements.h"
#include "util/json_string.h"

namespace tarvex::widths {
namespace {

constexpr std::string_view kReadFailed = "Could not read the saved column widths";
constexpr std::string_view kSaveFailed = "Could not save the column width";

// A column that must hold an unsigned 32-bit integer.
std::optional<std::uint32_t> u32(sqlite3_stmt* stmt, int column) {
  // The type is checked first because sqlite3_column_int64 would quietly convert a REAL, TEXT or
  // NULL value instead of refusing it.
  if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) return std::nullopt;
  const sqlite3_int64 value = sqlite3_column_int64(stmt, column);
  // A negative value or one of 4294967296 and above cannot be a position or width and is refused.
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// The same names in another order give another key, so each column order keeps its own widths; an
// empty span gives "[]".
std::string key(std::span<const std::string> columns) {
  std::string out = "[";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ',';
    json::append_string(out, columns[i]);
  }
  out += ']';
  return out;
}

std::expected<std::vector<ColumnWidth>, Error> load(sqlite3* db, std::string_view database_id,
                                                    std::span<const std::string> columns) {
  const std::string layout = key(columns);
  auto stmt = metadata::statement(
      db, "SELECT position, width FROM column_widths WHERE database_id = ?1 AND columns = ?2",
      {database_id, layout}, kReadFailed);
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<ColumnWidth> out;
  for (;;) {
    auto row = metadata::step(stmt->get());
    if (!row) return std::unexpected(error::sqlite(kReadFailed, row.error()));
    if (!*row) break;
    auto position = u32(stmt->get(), 0);
    auto width = u32(stmt->get(), 1);
    // One bad row fails the whole load rather than being skipped.
    if (!position || !width) return std::unexpected(error::sqlite(kReadFailed, SqliteFailure{}));
    out.push_back(ColumnWidth{*position, *width});
  }
  return out;
}

std::expected<void, Error> save(sqlite3* db, std::string_view database_id,
                                std::span<const std::string> columns, std::uint32_t position,
                                std::uint32_t width) {
  const std::string layout = key(columns);
  // A second save for the same database, layout and position keeps the row and replaces only its
  // width and updated_at.
  auto saved = metadata::change(
      db,
      "INSERT INTO column_widths (database_id, columns, position, width) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (database_id, columns, position) DO UPDATE SET width = excluded.width, "
      "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')",
      {database_id, layout, sqlite3_int64{position}, sqlite3_int64{width}}, kSaveFailed);
  if (!saved) return std::unexpected(saved.error());
  return {};
}

}  // namespace tarvex::widths
