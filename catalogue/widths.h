// Remembered result-column widths, kept per saved database and per column
// layout: the result's column names in order, as a compact JSON array text.
// Functions take the caller's connection and run on the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.h"

struct sqlite3;

namespace tarvex::widths {

// One column the user resized.
struct ColumnWidth {
  std::uint32_t position = 0;  // 0-based index in the result
  std::uint32_t width = 0;     // in points
  friend bool operator==(const ColumnWidth&, const ColumnWidth&) = default;
};

// The layout key: ["a","b"] with quotation marks, backslashes and control
// characters escaped as JSON requires and nothing else changed.
std::string key(std::span<const std::string> columns);

// The widths saved for this layout, in the order the rows come back; empty
// when none was saved.
std::expected<std::vector<ColumnWidth>, Error> load(sqlite3* db, std::string_view database_id,
                                                    std::span<const std::string> columns);

// Saves (or replaces) the width of one column of the layout. A width of 0 and
// an unsaved database are refused by the table.
std::expected<void, Error> save(sqlite3* db, std::string_view database_id,
                                std::span<const std::string> columns, std::uint32_t position,
                                std::uint32_t width);

}  // namespace tarvex::widths
