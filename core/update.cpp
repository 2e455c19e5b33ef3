/*
 * Turns each shell event into a change to the Model plus a CoreCommand of effects for the shell to
 * carry out. update first stops any running query when the event navigates, then handle picks the
 * `on` overload that matches the event's alternative. A refused event records its text in
 * model.error and usually renders, leaving the shown screen as it was. Table lists are cached in
 * model.tables: read on the main thread on first open, refreshed in the background by load_tables,
 * and replaced when TablesLoaded arrives. launch starts the updater and the command-line link only
 * while model.updater is Idle.
 */
#include "core/update.h"

#include <string>
#include <utility>
#include <vector>

#include "catalogue/deeplink.h"
#include "core/convert.h"
#include "core/index.h"
#include "core/runs.h"
#include "core/screens.h"
#include "engine/edit.h"

namespace tarvex::app {
namespace {

using Event = wire::Event;

// The refusal given by every handler that needs an open query screen.
constexpr std::string_view kNoQuery = "No query is open";

// An effect without payload, made where the optimiser cannot follow it: g++ 12
// takes the other cases' fields for uninitialised when such a freshly made
// effect is moved into a command.
template <class Case>
[[gnu::noinline]] wire::Effect out_of_line(Case effect) {
  // Used only for the effects that carry no payload: CheckForUpdates, StartUpdater and LinkCli.
  return wire::Effect(std::move(effect));
}

// Sets the message and renders; changes nothing else.
CoreCommand report(Model& model, std::string_view message) {
  // Refusals go through here, so the screen shown before the event stays shown.
  model.error = std::string(message);
  return render();
}

CoreCommand on(Model& model, Event::Start) {
  auto found = nodes(model);
  if (found) {
    model.screen = wire::Screen::Index{wire::IndexScreen{menu(*found, std::nullopt)}};
    model.error.reset();
  } else {
    // When the index cannot be read, the previous screen stays and launch still runs.
    model.error = describe(found.error());
  }
  return join(render(), launch(model));
}

CoreCommand on(Model& model, const Event::OpenUrl& event) {
  auto link = deeplink::parse(event.url);
  // A link that does not parse only sets the error.
  if (!link) return report(model, describe(link.error()));
  // Table links share open_table with OpenTable, so their refusals are the same.
  if (auto* table = std::get_if<Deeplink::Table>(&link->value)) {
    return open_table(model, table->database_id,
                      wire::DatabaseTable{std::move(table->schema), std::move(table->table)});
  }
  // A saved query is shown with its SQL, not run.
  auto screen = query_screen(std::get<Deeplink::Query>(link->value).id, model);
  if (!screen) return report(model, screen.error());
  // The id is copied before the screen is moved into the model.
  const std::string database_id = screen->database_id;
  model.screen = wire::Screen::Query{std::move(*screen)};
  model.error.reset();
  // The list is always refreshed in the background here, whether or not it is cached.
  return join(render(), load_tables(database_id));
}

CoreCommand on(Model& model, const Event::OpenDatabase& event) {
  const std::string& id = event.database_id;
  std::vector<wire::DatabaseTable> tables;
  const auto known = model.tables.find(id);
  const bool cached = known != model.tables.end();
  if (cached) {
    tables = known->second;
  } else {
    // A cache miss reads the list now; on failure only the error is set.
    auto read = tables_now(model, id);
    if (!read) return report(model, read.error());
    tables = std::move(*read);
  }
  // Storing the list again is harmless for a hit and fills the cache for a miss.
  model.tables.insert_or_assign(id, tables);

  std::optional<CoreCommand> shown;
  // The first table in the catalogue's order is opened: for a, b, v that is a. An empty list gets
  // a new query screen instead.
  if (!tables.empty()) {
    shown = show_table(model, id, tables.front());
  } else if (show_new_query(model, id)) {
    shown = render();
  }
  // When show_new_query refuses, it has set the error, and the render shows it over the old
  // screen.
  if (!shown) return render();
  // A cached list may be stale: refresh it in the background.
  if (cached) return join(std::move(*shown), load_tables(id));
  return std::move(*shown);
}

CoreCommand on(Model& model, const Event::OpenTable& event) {
  // The table opened belongs to the database of the open query screen.
  const wire::QueryScreen* query = model.open_query();
  if (query == nullptr) return report(model, "No database is open");
  return open_table(model, query->database_id, event.table);
}

CoreCommand on(Model& model, Event::TablesLoaded event) {
  if (auto* loaded = std::get_if<wire::TablesOutput::Loaded>(&event.output.value)) {
    // A loaded list replaces the cache even when another database is open now. A failure sets the
    // error and keeps the old cached list.
    model.tables.insert_or_assign(std::move(event.database_id), std::move(loaded->tables));
  } else {
    model.error = std::move(std::get<wire::TablesOutput::Failed>(event.output.value).error);
  }
  return render();
}

CoreCommand on(Model& model, Event::EditSql event) {
  wire::QueryScreen* query = model.open_query();
  if (query == nullptr) return report(model, kNoQuery);
  // The range points into the old text; title, hint and error still hold.
  if (event.sql != query->sql && query->failure) query->failure->range.reset();
  // The shape is worked out from event.sql before that text is moved into the screen.
  query->shape = shape_of(event.sql, query->dialect);
  query->sql = std::move(event.sql);
  return render();
}

CoreCommand on(Model& model, Event::EditQuery event) {
  wire::QueryScreen* query = model.open_query();
  if (query == nullptr) return report(model, kNoQuery);
  // The dialect and the edit are converted to engine types. On failure the SQL stays unchanged.
  auto edited = edit::apply_edit(query->sql, to_engine(query->dialect), to_engine(event.edit));
  if (!edited) return report(model, describe(edited.error()));
  query->shape = shape_of(*edited, query->dialect);
  query->sql = std::move(*edited);
  model.error.reset();
  return render();
}

CoreCommand on(Model& model, Event::RunQuery) {
  const wire::QueryScreen* query = model.open_query();
  if (query == nullptr) return report(model, kNoQuery);
  return start_run(model, query->sql, true);
}

CoreCommand on(Model& model, Event::ReloadQuery) {
  const wire::QueryScreen* query = model.open_query();
  if (query == nullptr) return report(model, kNoQuery);
  // Reload runs the SQL saved with the last run, so edits made since then do not count. While a
  // run is still going, it is refused as already running.
  if (const auto* saved = query->run.get_if<wire::QueryRun::Saved>()) {
    // The SQL that last ran, not the editor's text.
    return start_run(model, saved->sql, true);
  }
  if (query->run.is<wire::QueryRun::Running>()) return report(model, kAlreadyRunning);
  return report(model, "Nothing has run yet to run again");
}

CoreCommand on(Model& model, Event::QueryRan event) {
  return finish_run(model, std::move(event.answer));
}

CoreCommand on(Model& model, Event::CancelQuery) {
  // stop_run gives the id of the run it stopped, or nothing when no run is going; the shell then
  // carries out cancel_run.
  const std::optional<std::uint64_t> stopped = stop_run(model);
  if (!stopped) return report(model, "No query is running");
  return join(render(), cancel_run(*stopped));
}

CoreCommand on(Model& model, Event::CancelFinished event) {
  // A successful cancel needs only a render.
  if (auto* failed = std::get_if<wire::CancelOutput::Failed>(&event.output.value)) {
    model.error = std::move(failed->error);
  }
  return render();
}

CoreCommand on(Model& model, Event::NewQuery) {
  wire::QueryScreen* query = model.open_query();
  if (query == nullptr) return report(model, kNoQuery);
  query->sql.clear();
  query->shape = wire::QueryShape();
  query->result.reset();
  query->failure.reset();
  query->column_widths.clear();
  // A counter rather than a flag, so two focus requests in a row still differ.
  ++query->focus_editor;
  query->editor_hidden = false;
  model.error.reset();
  return render();
}

CoreCommand on(Model& model, Event::FocusEditor) {
  wire::QueryScreen* query = model.open_query();
  if (query == nullptr) return report(model, kNoQuery);
  ++query->focus_editor;
  query->editor_hidden = false;
  model.error.reset();
  return render();
}

CoreCommand on(Model& model, Event::FocusSearch) {
  ++model.focus_search;
  return render();
}

CoreCommand on(Model& model, Event::ToggleEditor) {
  wire::QueryScreen* query = model.open_query();
  if (query == nullptr) return report(model, kNoQuery);
  // Showing the editor also focuses it; hiding it does not.
  if (query->editor_hidden) {
    query->editor_hidden = false;
    ++query->focus_editor;
  } else {
    query->editor_hidden = true;
  }
  model.error.reset();
  return render();
}

// Emits nothing, not even Render: the change shows with the next render.
CoreCommand on(Model& model, Event::ResizeColumn event) {
  wire::QueryScreen* query = model.open_query();
  if (query == nullptr || !query->result) {
    model.error = "No result is open";
    // No render here either: the error shows with the next render.
    return CoreCommand::none();
  }
  const wire::ColumnWidth width = event.column_width;
  // The width is stored for the database and the result's columns before the screen changes. If
  // storing fails, the screen keeps its old widths.
  auto saved = remember_width(model, query->database_id, query->result.table().columns(), width);
  if (!saved) {
    model.error = describe(saved.error());
    return CoreCommand::none();
  }
  // One entry per column, with the newest last: with [c1 80, c2 120], resizing c1 to 90 gives [c2
  // 120, c1 90].
  std::erase_if(query->column_widths,
                [&](const wire::ColumnWidth& w) { return w.column == width.column; });
  query->column_widths.push_back(width);
  model.error.reset();
  return CoreCommand::none();
}

CoreCommand on(Model& model, Event::UpdaterStarted event) {
  // Any answer other than Started counts as Missing.
  model.updater = event.start == wire::UpdaterStart::Started ? Updater::Started : Updater::Missing;
  return render();
}

CoreCommand on(Model& model, Event::CheckForUpdates) {
  // Unless the updater has started (it may be Idle, Starting or Missing), the request does
  // nothing.
  if (model.updater != Updater::Started) return CoreCommand::none();
  return CoreCommand::notify(out_of_line(wire::Effect::CheckForUpdates{}));
}

CoreCommand on(Model& model, const Event::CliLinked& event) {
  const auto* failed = event.link.get_if<wire::CliLink::Failed>();
  // A successful link is silent.
  if (failed == nullptr) return CoreCommand::none();
  model.error = "Could not install the tarvex command: " + failed->error;
  return render();
}

bool navigates(const Event& event) {
  // These events leave the current query screen, so a run still going on it is stopped first.
  return event.is<Event::OpenUrl>() || event.is<Event::OpenDatabase>() ||
         event.is<Event::OpenTable>() || event.is<Event::NewQuery>();
}

}  // namespace

CoreCommand update(Model& model, wire::Event event) {
  CoreCommand first = CoreCommand::none();
  if (navigates(event)) {
    // The cancel is joined first, so its request comes ahead of the handler's effects.
    if (const std::optional<std::uint64_t> stopped = stop_run(model)) first = cancel_run(*stopped);
  }
  return join(std::move(first), handle(model, std::move(event)));
}

CoreCommand handle(Model& model, wire::Event event) {
  // handle skips the stop; update is the entry point that includes it.
  return std::visit([&model](auto& payload) { return on(model, std::move(payload)); }, event.value);
}

CoreCommand launch(Model& model) {
  if (model.updater != Updater::Idle) return CoreCommand::none();
  // Starting is set at once, so a second Start before the answers arrive asks for nothing.
  model.updater = Updater::Starting;
  // Both requests go out together, and each answer returns as an event through update.
  return join(
      CoreCommand::request_for<wire::UpdaterStart>(out_of_line(wire::Effect::StartUpdater{}),
                                                   [](wire::UpdaterStart start) -> wire::Event {
                                                     return wire::Event::UpdaterStarted{start};
                                                   }),
      CoreCommand::request_for<wire::CliLink>(out_of_line(wire::Effect::LinkCli{}),
                                              [](wire::CliLink link) -> wire::Event {
                                                return wire::Event::CliLinked{std::move(link)};
                                              }));
}

}  // namespace tarvex::app
