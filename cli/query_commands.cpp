/*
 * Runs the read commands against an open DatabaseStore and prints their results. run_query checks
 * parameters and the time limit, then reads the SQL. With --open it saves the SQL and opens its
 * link; otherwise it runs the query, saves it to the history, and prints the result, an empty line
 * and the link. run_table sends a table command to listing or describing. Store errors from
 * running or saving SQL are wrapped with that SQL, so the error can be shown against it.
 */
#include "cli/query_commands.h"

#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "catalogue/deeplink.h"
#include "cli/grid.h"
#include "cli/open_link.h"
#include "cli/results.h"
#include "cli/terminal.h"
#include "engine/cancel.h"
#include "engine/parameters.h"

namespace tarvex::cli {

namespace {

// Plan and setting statements have their own printers, which can fail on an unexpected row shape;
// every other kind falls through to the generic grid, which cannot fail.
std::expected<void, CommandError> print_result(const QueryResult& result) {
  switch (result.kind) {
    case StatementKind::SqliteQueryPlan:
      return print_query_plan_tree(result.rows);
    case StatementKind::PostgresExplain:
      return print_query_plan_text(result.rows);
    case StatementKind::ShowSetting:
      return print_setting(result);
    case StatementKind::Query:
    case StatementKind::SqliteExplain:
    case StatementKind::ShowAll:
      break;
  }
  print_query(result);
  return {};
}

// The SQL argument, or all of standard input for "-", unchanged.
std::expected<std::string, CommandError> read_sql(const std::string& argument,
                                                  const RunSettings& settings) {
  // Only the exact argument "-" reads stdin; an argument such as " -" is taken as SQL itself.
  if (argument != "-") return argument;
  return read_text_input(settings.read_input, "Could not read SQL from stdin");
}

// Prints the link, then hands it to the opener.
std::expected<void, CommandError> print_and_open(const std::string& link,
                                                 const RunSettings& settings) {
  // The link is printed before the opener starts, so it is on standard output even when the opener
  // fails or is missing.
  print_link(link);
  return open_link(link, settings.opener);
}

std::expected<void, CommandError> list_tables(DatabaseStore& store,
                                              const TableCommand::List& list) {
  auto timeout = command_timeout(list.timeout);
  if (!timeout) return std::unexpected(std::move(timeout.error()));
  auto tables = store.tables(list.database, *timeout);
  if (!tables) return std::unexpected(std::move(tables.error()));
  if (tables->empty()) {
    print_block(BlockKind::Notice, "No tables or views.");
    return {};
  }
  // The schema column appears only when at least one table has a schema; tables without one then
  // show a dim dash there.
  bool schemas = false;
  for (const TableRef& table : *tables) schemas = schemas || table.name.schema.has_value();
  std::vector<std::string> headings;
  if (schemas) headings.emplace_back("schema");
  headings.emplace_back("name");
  headings.emplace_back("kind");
  std::vector<Row> rows;
  rows.reserve(tables->size());
  for (const TableRef& table : *tables) {
    Row row;
    if (schemas) {
      row.push_back(table.name.schema ? Cell{table.name.schema->as_str(), CellStyle::Plain}
                                      : Cell{"-", CellStyle::Dim});
    }
    row.push_back({table.name.name.as_str(), CellStyle::Plain});
    row.push_back({std::string(as_str(table.kind)), CellStyle::Plain});
    rows.push_back(std::move(row));
  }
  print_list(headings, rows, 0, false);
  return {};
}

std::expected<void, CommandError> show_table(DatabaseStore& store, const TableCommand::Show& show,
                                             const RunSettings& settings) {
  // With --open the table link comes from the catalogue alone: no time limit is checked and the
  // database file is not read.
  if (show.open) {
    auto link = store.table_link(show.database, show.name);
    if (!link) return std::unexpected(std::move(link.error()));
    return print_and_open(*link, settings);
  }
  auto timeout = command_timeout(show.timeout);
  if (!timeout) return std::unexpected(std::move(timeout.error()));
  auto table = store.table(show.database, show.name, *timeout);
  if (!table) return std::unexpected(std::move(table.error()));
  print_table(*table);
  return {};
}

}  // namespace

std::expected<QueryTimeout, CommandError> command_timeout(std::uint32_t seconds) {
  auto timeout = QueryTimeout::seconds(seconds);
  if (!timeout) return std::unexpected(std::move(timeout.error()));
  return *timeout;
}

std::expected<void, CommandError> run_query(DatabaseStore& store, const Command::Query& query,
                                            const RunSettings& settings) {
  // Checks run in this order (parameters, time limit, SQL), so a malformed parameter or a bad
  // limit fails before standard input is read.
  auto parameters = QueryParameters::parse(query.parameters);
  if (!parameters) return std::unexpected(CommandError(parameters.error()));
  auto timeout = command_timeout(query.timeout);
  if (!timeout) return std::unexpected(std::move(timeout.error()));
  auto sql = read_sql(query.sql, settings);
  if (!sql) return std::unexpected(std::move(sql.error()));

  if (query.open) {
    // Neither parsed nor run: the application shows it.
    auto saved = store.save_query(query.database, *sql);
    if (!saved) return std::unexpected(SqlFailure{std::move(saved.error()), std::move(*sql)});
    return print_and_open(deeplink::query_url(*saved), settings);
  }

  const QueryCancel cancel;
  auto result = store.query(query.database, *sql, *parameters, *timeout, cancel);
  if (!result) return std::unexpected(SqlFailure{std::move(result.error()), std::move(*sql)});
  // Saved before anything is printed, so a failed save prints no rows.
  auto saved = store.save_query(query.database, *sql);
  if (!saved) return std::unexpected(SqlFailure{std::move(saved.error()), std::move(*sql)});
  // The link is built before printing, so a failure of the result printer still leaves the query
  // saved but prints no link.
  const std::string link = deeplink::query_url(*saved);
  auto printed = print_result(*result);
  if (!printed) return printed;
  // The empty line separates the result from the link, which stays alone on the last line.
  Output(Stream::Stdout) << "\n";
  print_link(link);
  return {};
}

std::expected<void, CommandError> run_table(DatabaseStore& store, const TableCommand& command,
                                            const RunSettings& settings) {
  // Any alternative that is not List is handed to show_table.
  return std::visit(
      [&](const auto& c) -> std::expected<void, CommandError> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, TableCommand::List>) {
          return list_tables(store, c);
        } else {
          return show_table(store, c, settings);
        }
      },
      command.command);
}

}  // namespace tarvex::cli
