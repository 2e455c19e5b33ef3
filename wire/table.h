// A query's result table as plain values: the column names and one cell per
// column in each row. Field order is the order on the wire (wire/schema.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::wire {

enum class CellKind : std::uint32_t { Null, Number, Other };

struct TableCell {
  std::string text;  // plain display text
  CellKind kind = CellKind::Null;
  bool operator==(const TableCell&) const = default;
};

struct QueryTable {
  std::vector<std::string> columns;          // escaped column names
  std::vector<std::vector<TableCell>> rows;  // one cell per column
  bool operator==(const QueryTable&) const = default;
};

}  // namespace tarvex::wire
