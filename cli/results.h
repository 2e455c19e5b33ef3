// Printers of what the query engine and the catalogue return: a query result
// as a fitted grid with its row count, one table's schema in sections, a
// SQLite query plan as a tree, a PostgreSQL plan with its costs dimmed, and
// the outcome of a privilege check. Colour exactly when standard output is a
// terminal; written through cli::terminal().
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalogue/privileges.h"
#include "cli/command_error.h"
#include "cli/grid.h"
#include "engine/query.h"
#include "engine/schema.h"

namespace tarvex::cli {

// One step of a SQLite query plan, in row order.
struct PlanNode {
  std::int64_t id = 0;
  std::int64_t parent = 0;  // 0 for a top-level step
  std::string detail;       // escaped
  friend bool operator==(const PlanNode&, const PlanNode&) = default;
};

void print_query(const QueryResult& result);
void print_table(const TableSchema& table);
// Checks every row before printing anything.
std::expected<void, CommandError> print_query_plan_tree(const QueryRows& rows);
std::expected<void, CommandError> print_query_plan_text(const QueryRows& rows);
void print_privileges(const UserPrivileges& privileges, const EscapedText& database);

// "schema.name", or the name alone without a schema.
std::string describe_table_name(const TableName& name);
std::string describe_key_columns(std::span<const EscapedText> columns);
// "(expression)" stands for an entry without a name.
std::string describe_index_columns(std::span<const std::optional<EscapedText>> columns);
Cell describe_action(ReferentialAction action);

}  // namespace tarvex::cli
