// The query screens (a table's, an empty new query's, a saved query's) and the
// table lists that feed the breadcrumbs and the failure hints.
// Everything but `read_tables` runs on the core's main thread inside the
// update and reads the catalogue through the model's store; `read_tables`
// runs on any thread, on a catalogue handle of its own, and touches neither
// the model nor the run registry. Errors come back as display text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/effects.h"
#include "core/model.h"
#include "wire/types.h"
#include "wire/view_model.h"

namespace tarvex::app {

// Shows the table and runs its query, then asks for a fresh table list:
// Render, Query, Tables; Render alone with the error when it cannot be shown.
CoreCommand open_table(Model& model, std::string_view database_id,
                       const wire::DatabaseTable& table);

// Makes the table's screen the open one and starts its run (Render, Query);
// none, with the error set and the shown screen kept, when it cannot be built.
std::optional<CoreCommand> show_table(Model& model, std::string_view database_id,
                                      const wire::DatabaseTable& table);

// The screen of the table's generated query, editor hidden.
std::expected<wire::QueryScreen, std::string> table_screen(Model& model,
                                                           std::string_view database_id,
                                                           const wire::DatabaseTable& table);

// Makes an empty query screen on the database the open one, running nothing;
// false, with the error set, when it cannot be built.
bool show_new_query(Model& model, std::string_view database_id);

// A screen of `sql` on the database in state Never, with the database's trail
// and dialect.
std::expected<wire::QueryScreen, std::string> query_screen_for(Model& model,
                                                               std::string_view database_id,
                                                               std::string sql, bool editor_hidden);

// The screen of a saved query: its SQL in state Saved, not run.
std::expected<wire::QueryScreen, std::string> query_screen(std::string_view query_id, Model& model);

// The database's tables and views, read now through the model's store within
// the default time limit of 60 seconds, in the catalogue's order.
std::expected<std::vector<wire::DatabaseTable>, std::string> tables_now(
    Model& model, std::string_view database_id);

// The same on a catalogue handle of this call's own, for a background thread.
wire::TablesOutput read_tables(std::string_view database_id);

}  // namespace tarvex::app
