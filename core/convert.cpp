/*
 * Maps values between the wire's types and those of the query engine and the catalogue, each by a
 * field-by-field copy. Two-valued enums test only the named case, so any other value falls to
 * Sqlite or Ascending. A result is streamed row by row into a TableWriter: each cell's text is
 * appended into the cell the writer opens and closed with its kind, and the finished writer yields
 * the shared table.
 */
#include "core/convert.h"

#include <charconv>
#include <variant>

namespace tarvex::app {

wire::Dialect to_wire(SqlDialect dialect) {
  return dialect == SqlDialect::Postgres ? wire::Dialect::Postgres : wire::Dialect::Sqlite;
}

SqlDialect to_engine(wire::Dialect dialect) {
  return dialect == wire::Dialect::Postgres ? SqlDialect::Postgres : SqlDialect::Sqlite;
}

wire::SortDirection to_wire(edit::SortDirection direction) {
  return direction == edit::SortDirection::Descending ? wire::SortDirection::Descending
                                                      : wire::SortDirection::Ascending;
}

edit::SortDirection to_engine(wire::SortDirection direction) {
  return direction == wire::SortDirection::Descending ? edit::SortDirection::Descending
                                                      : edit::SortDirection::Ascending;
}

wire::ColumnSort to_wire(const edit::ColumnSort& sort) {
  return wire::ColumnSort{sort.column, to_wire(sort.direction)};
}

edit::ColumnSort to_engine(const wire::ColumnSort& sort) {
  return edit::ColumnSort{sort.column, to_engine(sort.direction)};
}

edit::QueryEdit to_engine(const wire::QueryEdit& edit) {
  // std::visit needs an overload for every alternative of edit.value, so a new wire edit without
  // one here stops the build.
  struct Converter {
    edit::QueryEdit operator()(const wire::QueryEdit::SortBy& e) const {
      return edit::SortBy{to_engine(e.sort)};
    }
    edit::QueryEdit operator()(const wire::QueryEdit::Unsorted&) const { return edit::Unsorted{}; }
    edit::QueryEdit operator()(const wire::QueryEdit::NextPage&) const { return edit::NextPage{}; }
    edit::QueryEdit operator()(const wire::QueryEdit::PreviousPage&) const {
      return edit::PreviousPage{};
    }
  };
  return std::visit(Converter{}, edit.value);
}

wire::QueryShape to_wire(const edit::QueryShape& shape) {
  wire::QueryShape out;
  out.editable = shape.editable;
  // Sort and page are copied only when present, so an unsorted or unpaged shape keeps them empty
  // on the wire.
  if (shape.sort) out.sort = to_wire(*shape.sort);
  if (shape.page) out.page = wire::Page{shape.page->limit, shape.page->offset};
  return out;
}

namespace {

// Only the null cell is Null; the rest go by is_number, so a text cell holding "NULL" or "7" is
// Other.
wire::CellKind kind_of(const QueryCell& cell) {
  if (cell.kind() == QueryCell::Kind::Null) return wire::CellKind::Null;
  return cell.is_number() ? wire::CellKind::Number : wire::CellKind::Other;
}

// Appends the cell's plain text (QueryCell::plain) without a string of its
// own for the common kinds.
void append_plain(std::string& out, const QueryCell& cell) {
  switch (cell.kind()) {
    case QueryCell::Kind::Text:
    case QueryCell::Kind::Decimal:
      out.append(cell.as_text());
      return;
    case QueryCell::Kind::Integer: {
      char digits[24];
      // to_chars writes no terminator; end marks one past the last digit, so -42 appends three
      // characters.
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, cell.as_integer());
      (void)ec;  // 24 bytes hold any 64-bit integer
      out.append(digits, end);
      return;
    }
    case QueryCell::Kind::Real:
      escape::append_real(out, cell.as_real());
      return;
    // Any other kind falls back to plain(), which builds a string of its own.
    default:
      out.append(cell.plain());
      return;
  }
}

}  // namespace

wire::SharedTable to_wire(const QueryResult& result) {
  std::vector<std::string> columns;
  columns.reserve(result.columns.size());
  for (const EscapedText& column : result.columns) columns.push_back(column.as_str());
  wire::TableWriter writer(columns);
  // Rows like the first ones take about as much room as they do.
  constexpr std::size_t kSampleRows = 64;
  std::size_t written = 0;
  for (std::span<const QueryCell> row : result.rows) {
    // The post-increment makes this fire once, on the 65th row: with 1000 rows it reserves 936
    // more. Results of 64 rows or fewer never reserve, so the subtraction cannot wrap.
    if (written++ == kSampleRows) writer.reserve_rows(result.rows.size() - kSampleRows);
    // Each row announces its cell count first; each cell is then begun, filled and ended with its
    // kind, in that order.
    writer.row(row.size());
    for (const QueryCell& cell : row) {
      append_plain(writer.begin_cell(), cell);
      writer.end_cell(kind_of(cell));
    }
  }
  return std::move(writer).finish();
}

wire::TableCell to_wire(const QueryCell& cell) {
  return wire::TableCell{cell.plain(), kind_of(cell)};
}

wire::DatabaseTable to_wire(const TableName& table) {
  wire::DatabaseTable out;
  if (table.schema) out.schema = table.schema->as_str();
  out.name = table.name.as_str();
  return out;
}

wire::ColumnWidth to_wire(const widths::ColumnWidth& width) {
  return wire::ColumnWidth{width.position, width.width};
}

widths::ColumnWidth to_engine(const wire::ColumnWidth& width) {
  return widths::ColumnWidth{width.column, width.width};
}

}  // namespace tarvex::app
