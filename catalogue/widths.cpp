#include "catalogue/widths.h"

#include <limits>
#include <optional>

#include "catalogue/metadata.h"

namespace tarvex::widths {
namespace {

constexpr std::string_view read_failed = "Could not read the saved column widths";
constexpr std::string_view save_failed = "Could not save the column width";

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += digits[(c >> 4) & 0x0F];
          out += digits[c & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// A column that must hold an unsigned 32-bit integer.
std::optional<std::uint32_t> u32(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) return std::nullopt;
  const sqlite3_int64 value = sqlite3_column_int64(stmt, column);
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string key(std::span<const std::string> columns) {
  std::string out = "[";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, columns[i]);
  }
  out += ']';
  return out;
}

std::expected<std::vector<ColumnWidth>, Error> load(sqlite3* db, std::string_view database_id,
                                                    std::span<const std::string> columns) {
  const std::string layout = key(columns);
  auto stmt = metadata::prepare(
      db, "SELECT position, width FROM column_widths WHERE database_id = ?1 AND columns = ?2");
  if (!stmt) return std::unexpected(error::sqlite(read_failed, stmt.error()));
  if (auto b = metadata::bind(stmt->get(), 1, database_id); !b) {
    return std::unexpected(error::sqlite(read_failed, b.error()));
  }
  if (auto b = metadata::bind(stmt->get(), 2, std::string_view(layout)); !b) {
    return std::unexpected(error::sqlite(read_failed, b.error()));
  }
  std::vector<ColumnWidth> out;
  for (;;) {
    auto row = metadata::step(stmt->get());
    if (!row) return std::unexpected(error::sqlite(read_failed, row.error()));
    if (!*row) break;
    auto position = u32(stmt->get(), 0);
    auto width = u32(stmt->get(), 1);
    if (!position || !width) return std::unexpected(error::sqlite(read_failed, SqliteFailure{}));
    out.push_back(ColumnWidth{*position, *width});
  }
  return out;
}

std::expected<void, Error> save(sqlite3* db, std::string_view database_id,
                                std::span<const std::string> columns, std::uint32_t position,
                                std::uint32_t width) {
  const std::string layout = key(columns);
  auto stmt = metadata::prepare(
      db,
      "INSERT INTO column_widths (database_id, columns, position, width) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (database_id, columns, position) DO UPDATE SET width = excluded.width, "
      "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')");
  if (!stmt) return std::unexpected(error::sqlite(save_failed, stmt.error()));
  if (auto b = metadata::bind(stmt->get(), 1, database_id); !b) {
    return std::unexpected(error::sqlite(save_failed, b.error()));
  }
  if (auto b = metadata::bind(stmt->get(), 2, std::string_view(layout)); !b) {
    return std::unexpected(error::sqlite(save_failed, b.error()));
  }
  if (sqlite3_bind_int64(stmt->get(), 3, position) != SQLITE_OK ||
      sqlite3_bind_int64(stmt->get(), 4, width) != SQLITE_OK) {
    return std::unexpected(error::sqlite(save_failed, metadata::failure(db)));
  }
  if (auto done = metadata::run(stmt->get()); !done) {
    return std::unexpected(error::sqlite(save_failed, done.error()));
  }
  return {};
}

}  // namespace tarvex::widths
