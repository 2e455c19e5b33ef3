// Conversions between the wire types and the types of the query engine and
// the catalogue. Stateless functions; safe from any thread.
#pragma once

#include "catalogue/widths.h"
#include "engine/edit.h"
#include "engine/escape.h"
#include "engine/query.h"
#include "engine/schema.h"
#include "engine/statement.h"
#include "wire/types.h"

namespace tarvex::app {

wire::Dialect to_wire(SqlDialect dialect);
SqlDialect to_engine(wire::Dialect dialect);

wire::SortDirection to_wire(edit::SortDirection direction);
edit::SortDirection to_engine(wire::SortDirection direction);

wire::ColumnSort to_wire(const edit::ColumnSort& sort);
edit::ColumnSort to_engine(const wire::ColumnSort& sort);

edit::QueryEdit to_engine(const wire::QueryEdit& edit);

wire::QueryShape to_wire(const edit::QueryShape& shape);

// The escaped column names and every cell; the statement kind is dropped.
// Each cell's text is written once, straight into the table's block.
wire::SharedTable to_wire(const QueryResult& result);
// The plain text; Null only for the null cell (a text "NULL" is Other).
wire::TableCell to_wire(const QueryCell& cell);

wire::DatabaseTable to_wire(const TableName& table);

// The stored position becomes the column.
wire::ColumnWidth to_wire(const widths::ColumnWidth& width);
widths::ColumnWidth to_engine(const wire::ColumnWidth& width);

}  // namespace tarvex::app
