// The schema model (tables and views of a database; one table's columns,
// indexes and foreign keys; a table name as typed), and the cell readers
// shared by the schema readers, which declare themselves in schema_sqlite.h
// and schema_postgres.h. Plain values and stateless functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/error.h"
#include "engine/escape.h"

namespace tarvex {

enum class TableKind : std::uint8_t { Table, View, MaterializedView };
// "table", "view", "materialized view".
std::string_view as_str(TableKind kind);

enum class ReferentialAction : std::uint8_t { NoAction, Restrict, Cascade, SetNull, SetDefault };
// "no action", "restrict", "cascade", "set null", "set default".
std::string_view as_str(ReferentialAction action);

// A table's schema (absent on SQLite) and name, escaped.
struct TableName {
  std::optional<EscapedText> schema;
  EscapedText name;
  friend bool operator==(const TableName&, const TableName&) = default;
};

// One entry of a table list.
struct TableRef {
  TableName name;
  TableKind kind = TableKind::Table;
  friend bool operator==(const TableRef&, const TableRef&) = default;
};

struct Column {
  EscapedText name;
  EscapedText type;  // as declared; may be empty
  bool nullable = true;
  std::optional<EscapedText> default_value;  // the default expression's text
  std::optional<std::int64_t> primary_key;   // 1-based position in the key
  friend bool operator==(const Column&, const Column&) = default;
};

struct Index {
  EscapedText name;
  bool unique = false;
  bool primary = false;  // implements the primary key
  // One per key column in key order; absent for an expression key.
  std::vector<std::optional<EscapedText>> columns;
  friend bool operator==(const Index&, const Index&) = default;
};

struct ForeignKey {
  std::optional<EscapedText> name;  // constraint name; none on SQLite
  std::vector<EscapedText> columns;
  TableName referenced_table;
  // Paired with columns; absent where the referenced primary key is meant.
  std::vector<std::optional<EscapedText>> referenced_columns;
  ReferentialAction on_update = ReferentialAction::NoAction;
  ReferentialAction on_delete = ReferentialAction::NoAction;
  friend bool operator==(const ForeignKey&, const ForeignKey&) = default;
};

// One described table: columns in table order, indexes by name, foreign keys
// in catalogue order.
struct TableSchema {
  TableRef table;
  std::vector<Column> columns;
  std::vector<Index> indexes;
  std::vector<ForeignKey> foreign_keys;
  friend bool operator==(const TableSchema&, const TableSchema&) = default;
};

namespace schema {

// Cell readers shared by the schema readers.
// The row when it has exactly `width` cells, else "The schema query returned
// a row of unexpected width".
std::expected<std::span<const QueryCell>, Error> cells(std::span<const QueryCell> row,
                                                       std::size_t width);
// A Text cell's text; anything else is schema::unexpected_value().
std::expected<EscapedText, Error> text(const QueryCell& cell);
// An Integer cell's value; anything else is schema::unexpected_value().
std::expected<std::int64_t, Error> integer(const QueryCell& cell);
// Null gives nothing; anything else as text / integer.
std::expected<std::optional<EscapedText>, Error> optional_text(const QueryCell& cell);
std::expected<std::optional<std::int64_t>, Error> optional_integer(const QueryCell& cell);
// "Table not found".
Error not_found();
// "The schema query returned an unexpected value".
Error unexpected_value();

// A typed table name: views into `text`.
struct QualifiedName {
  std::optional<std::string_view> schema;
  std::string_view name;
  friend bool operator==(const QualifiedName&, const QualifiedName&) = default;
};

// "name" or "schema.name", taken as written (no trimming, no unquoting);
// stateless.
std::expected<QualifiedName, Error> parse_qualified_name(std::string_view text);

}  // namespace schema
}  // namespace tarvex
