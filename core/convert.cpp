#include "core/convert.h"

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
  if (shape.sort) out.sort = to_wire(*shape.sort);
  if (shape.page) out.page = wire::Page{shape.page->limit, shape.page->offset};
  return out;
}

wire::QueryTable to_wire(const QueryResult& result) {
  wire::QueryTable out;
  out.columns.reserve(result.columns.size());
  for (const EscapedText& column : result.columns) out.columns.push_back(column.as_str());
  out.rows.reserve(result.rows.size());
  for (std::span<const QueryCell> row : result.rows) {
    std::vector<wire::TableCell>& cells = out.rows.emplace_back();
    cells.reserve(row.size());
    for (const QueryCell& cell : row) cells.push_back(to_wire(cell));
  }
  return out;
}

wire::TableCell to_wire(const QueryCell& cell) {
  wire::CellKind kind = wire::CellKind::Other;
  if (cell.kind() == QueryCell::Kind::Null) {
    kind = wire::CellKind::Null;
  } else if (cell.is_number()) {
    kind = wire::CellKind::Number;
  }
  return wire::TableCell{cell.plain(), kind};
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
