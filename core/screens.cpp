/*
 * Builds the query screens the model shows and reads table lists for them. open_table goes through
 * show_table, which asks table_screen for a screen of the table's generated query; table_screen
 * relies on query_screen_for for the breadcrumb trail, dialect and parsed shape. The new screen
 * replaces model.screen, start_run starts its run, and open_table then appends a table-list load.
 * show_new_query and query_screen also build through query_screen_for, and query_screen marks its
 * screen Saved. tables_now reads through the model's store under a short connect cap, while
 * read_tables opens a store of its own; every failure becomes display text through describe.
 */
#include "core/screens.h"

#include <utility>

#include "catalogue/databases.h"
#include "core/convert.h"
#include "core/index.h"
#include "core/runs.h"
#include "engine/postgres_connection.h"
#include "engine/table_query.h"

namespace tarvex::app {
namespace {

// Converts each name to its wire form, keeping the catalogue's order.
std::vector<wire::DatabaseTable> tables_of(const std::vector<TableRef>& tables) {
  std::vector<wire::DatabaseTable> out;
  out.reserve(tables.size());
  for (const TableRef& table : tables) out.push_back(to_wire(table.name));
  return out;
}

// Fails with display text when the catalogue store cannot be had or when it has no dialect for the
// id.
std::expected<wire::Dialect, std::string> dialect_of(Model& model, std::string_view database_id) {
  auto store = model.store();
  if (!store) return std::unexpected(describe(store.error()));
  auto dialect = (*store)->dialect(database_id);
  if (!dialect) return std::unexpected(describe(dialect.error()));
  return to_wire(*dialect);
}

}  // namespace

CoreCommand open_table(Model& model, std::string_view database_id,
                       const wire::DatabaseTable& table) {
  // The screen replaces the one holding the id, so keep a copy of it.
  const std::string id(database_id);
  std::optional<CoreCommand> shown = show_table(model, id, table);
  // show_table has already set model.error and kept the shown screen, so a Render alone shows the
  // error.
  if (!shown) return render();
  // The table-list load goes after show_table's Render and Query steps.
  return join(std::move(*shown), load_tables(id));
}

std::optional<CoreCommand> show_table(Model& model, std::string_view database_id,
                                      const wire::DatabaseTable& table) {
  auto screen = table_screen(model, database_id, table);
  if (!screen) {
    model.error = std::move(screen.error());
    return std::nullopt;
  }
  // Copied because the screen is moved into model.screen on the next line.
  std::string sql = screen->sql;
  model.screen = wire::Screen::Query{std::move(*screen)};
  // Only a successful switch clears the error; on failure the old message is replaced instead.
  model.error.reset();
  // The new screen is in state Never, so the run always starts.
  return start_run(model, std::move(sql), false);
}

std::expected<wire::QueryScreen, std::string> table_screen(Model& model,
                                                           std::string_view database_id,
                                                           const wire::DatabaseTable& table) {
  // The wire table's schema and name are taken as already escaped; a table without a schema passes
  // no schema.
  std::optional<EscapedText> schema;
  if (table.schema) schema = EscapedText::from_escaped(*table.schema);
  auto sql = table_query::table_query(schema, EscapedText::from_escaped(table.name));
  if (!sql) return std::unexpected(describe(sql.error()));
  auto screen = query_screen_for(model, database_id, std::move(*sql), true);
  if (!screen) return screen;
  // Set only after a successful build; this marks the screen as a table's rather than a free
  // query's.
  screen->table = table;
  return screen;
}

bool show_new_query(Model& model, std::string_view database_id) {
  // Empty text with the editor shown.
  auto screen = query_screen_for(model, database_id, std::string(), false);
  if (!screen) {
    model.error = std::move(screen.error());
    return false;
  }
  model.screen = wire::Screen::Query{std::move(*screen)};
  model.error.reset();
  return true;
}

std::expected<wire::QueryScreen, std::string> query_screen_for(Model& model,
                                                               std::string_view database_id,
                                                               std::string sql,
                                                               bool editor_hidden) {
  // The trail fails for a database the catalogue does not hold, before any dialect lookup.
  auto crumbs = trail(model, wire::EntryKind::Database, database_id);
  if (!crumbs) return std::unexpected(std::move(crumbs.error()));
  auto dialect = dialect_of(model, database_id);
  if (!dialect) return std::unexpected(std::move(dialect.error()));

  wire::QueryScreen screen;
  screen.database_id = std::string(database_id);
  screen.trail = std::move(*crumbs);
  screen.dialect = *dialect;
  // The shape is parsed before the text is moved into the screen; swapping these two lines would
  // parse a moved-from string.
  screen.shape = shape_of(sql, *dialect);
  screen.sql = std::move(sql);
  screen.editor_hidden = editor_hidden;
  return screen;
}

std::expected<wire::QueryScreen, std::string> query_screen(std::string_view query_id,
                                                           Model& model) {
  auto store = model.store();
  if (!store) return std::unexpected(describe(store.error()));
  auto saved = (*store)->saved_query(query_id);
  if (!saved) return std::unexpected(describe(saved.error()));
  // Opened in state Saved: ReloadQuery runs it, and leaving warns only once
  // the text is edited.
  auto screen = query_screen_for(model, saved->database_id, saved->sql, false);
  if (!screen) return screen;
  // The text was copied into query_screen_for's by-value parameter above, so moving it here leaves
  // screen.sql intact.
  screen->run = wire::QueryRun::Saved{std::move(saved->sql)};
  return screen;
}

std::expected<std::vector<wire::DatabaseTable>, std::string> tables_now(
    Model& model, std::string_view database_id) {
  auto store = model.store();
  if (!store) return std::unexpected(describe(store.error()));
  // Read on the main thread, where the window waits for it: a server that
  // does not answer may hold it only this long, whatever connect_timeout the
  // saved text asks for.
  const postgres::ConnectTimeCap short_connect(std::chrono::seconds(3));
  // The cap object lives to the end of the function, so it covers this call.
  auto tables = (*store)->tables(database_id, QueryTimeout());
  if (!tables) return std::unexpected(describe(tables.error()));
  return tables_of(*tables);
}

wire::TablesOutput read_tables(std::string_view database_id) {
  // Opens its own store from the data directory on each call and uses no model, which keeps it
  // usable off the main thread.
  auto dir = databases::data_dir();
  if (!dir) return wire::TablesOutput::Failed{describe(dir.error())};
  auto store = DatabaseStore::open(*dir, Caller::App);
  if (!store) return wire::TablesOutput::Failed{describe(store.error())};
  auto tables = store->tables(database_id, QueryTimeout());
  if (!tables) return wire::TablesOutput::Failed{describe(tables.error())};
  return wire::TablesOutput::Loaded{tables_of(*tables)};
}

}  // namespace tarvex::app
