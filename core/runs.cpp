/*
 * Drives a query run from start to answer. On the main thread, start_run draws an id, marks the
 * open query Running, registers a cancel handle and issues the Query request. A background thread
 * then finds that handle, opens a store of its own, runs and records the statement, and
 * unregisters the run. The answer comes back through finish_run, which applies it only while that
 * same run is still running. Cancelling looks the handle up by id from any thread, while stopping
 * changes only the screen state.
 */
#include "core/runs.h"

#include <atomic>
#include <utility>

#include "catalogue/databases.h"
#include "core/convert.h"
#include "core/failure.h"
#include "engine/edit.h"
#include "engine/parameters.h"
#include "engine/table_query.h"

namespace tarvex::app {
namespace {

// Trivially destructible, so it outlives every thread without a destructor.
constinit std::atomic<std::uint64_t> next_run{1};

wire::QueryOutput failed(wire::QueryFailure failure) {
  return wire::QueryOutput::Failed{std::move(failure)};
}

std::string_view dialect_name(wire::Dialect dialect) {
  return dialect == wire::Dialect::Postgres ? "PostgreSQL" : "SQLite";
}

}  // namespace

RunRegistry& RunRegistry::instance() {
  // Never destroyed: detached threads may still use it after main returns.
  static RunRegistry* const registry = new RunRegistry();
  return *registry;
}

void RunRegistry::insert(std::uint64_t run_id, const QueryCancel& cancel) {
  std::lock_guard lock(mutex_);
  cancels_.insert_or_assign(run_id, cancel);
}

std::optional<QueryCancel> RunRegistry::find(std::uint64_t run_id) const {
  std::lock_guard lock(mutex_);
  auto found = cancels_.find(run_id);
  if (found == cancels_.end()) return std::nullopt;
  // A clone is returned so the caller uses the handle after the lock is released, never while
  // holding it.
  return found->second.clone();
}

void RunRegistry::remove(std::uint64_t run_id) {
  std::lock_guard lock(mutex_);
  cancels_.erase(run_id);
}

// Relaxed order suffices because only the uniqueness of each id matters, not its ordering against
// other memory.
std::uint64_t next_run_id() { return next_run.fetch_add(1, std::memory_order_relaxed); }

std::optional<std::string> saved_sql(const wire::QueryRun& run) {
  if (const auto* saved = run.get_if<wire::QueryRun::Saved>()) return saved->sql;
  if (const auto* running = run.get_if<wire::QueryRun::Running>()) return running->saved;
  return std::nullopt;
}

wire::QueryRun without_run(std::optional<std::string> saved) {
  if (saved) return wire::QueryRun::Saved{std::move(*saved)};
  return wire::QueryRun::Never{};
}

CoreCommand start_run(Model& model, std::string sql, bool follow) {
  // The id is drawn before either refusal, so a refused start still consumes one: in a fresh
  // process a refusal takes 1 and the next run gets 2.
  const std::uint64_t run_id = next_run_id();
  wire::QueryScreen* query = model.open_query();
  if (query == nullptr) {
    model.error = "No query is open";
    return render();
  }
  if (query->run.is<wire::QueryRun::Running>()) {
    model.error = std::string(kAlreadyRunning);
    return render();
  }
  // The replaced state's successful SQL rides along. For example, Saved "SELECT 1" followed by
  // starting "SELECT 2" gives Running{id, "SELECT 2", "SELECT 1"}, so a stop or a failure can
  // restore "SELECT 1".
  query->run = wire::QueryRun::Running{run_id, sql, saved_sql(query->run)};

  wire::QueryOperation operation;
  operation.run_id = run_id;
  operation.database_id = query->database_id;
  operation.dialect = query->dialect;
  operation.sql = std::move(sql);
  // The known table list travels with the operation because the background thread has no model; it
  // supplies the candidates for failure hints.
  if (auto known = model.tables.find(query->database_id); known != model.tables.end()) {
    operation.tables = known->second;
  }

  // Registered before the request leaves, since run_query fails with "This run was never started"
  // when it finds no handle.
  RunRegistry::instance().insert(run_id, QueryCancel());
  return join(
      render(),
      request(wire::Effect::Query{std::move(operation)},
              [run_id, follow](wire::QueryOutput output) -> wire::Event {
                return wire::Event::QueryRan{wire::QueryAnswer{run_id, follow, std::move(output)}};
              }));
}

CoreCommand finish_run(Model& model, wire::QueryAnswer answer) {
  wire::QueryScreen* query = model.open_query();
  if (query == nullptr) return CoreCommand::none();
  const auto* running = query->run.get_if<wire::QueryRun::Running>();
  // Answers of stopped or superseded runs, or answers arriving after the screen changed, carry
  // another id or find no running run, and are dropped.
  if (running == nullptr || running->run_id != answer.run_id) return CoreCommand::none();

  // Copied out because running points into query->run, which the assignments below replace.
  std::string sql = running->sql;
  std::optional<std::string> previous = running->saved;
  const std::string database_id = query->database_id;
  bool table_changed = false;

  if (auto* failure = std::get_if<wire::QueryOutput::Failed>(&answer.output.value)) {
    query->run = without_run(std::move(previous));
    query->failure = std::move(failure->failure);
    // A failure clears the read table, which counts as a change only if one was set.
    table_changed = query->table.has_value();
    query->table.reset();
    // The last successful result and its widths stay beside the failure.
  } else {
    auto& ran = std::get<wire::QueryOutput::Ran>(answer.output.value);
    std::optional<wire::DatabaseTable> table;
    if (auto name = table_query::query_table(sql, to_engine(query->dialect))) {
      table = to_wire(*name);
    }
    table_changed = table != query->table;
    query->run = wire::QueryRun::Saved{std::move(sql)};
    query->table = std::move(table);
    query->failure.reset();
    // Widths are looked up for the new result's columns before the table is moved into the screen.
    query->column_widths = saved_widths(model, database_id, ran.table.columns());
    query->result = std::move(ran.table);
  }
  model.error.reset();

  // The table list is reloaded only when the read table changed and the run asked to follow.
  if (table_changed && answer.follow) return join(render(), load_tables(database_id));
  return render();
}

std::optional<std::uint64_t> stop_run(Model& model) {
  wire::QueryScreen* query = model.open_query();
  if (query == nullptr) return std::nullopt;
  auto* running = std::get_if<wire::QueryRun::Running>(&query->run.value);
  if (running == nullptr) return std::nullopt;
  const std::uint64_t run_id = running->run_id;
  // The saved SQL is moved out during argument evaluation, before the assignment destroys the
  // Running alternative it lives in.
  query->run = without_run(std::move(running->saved));
  return run_id;
}

CoreCommand cancel_run(std::uint64_t run_id) {
  return request(wire::Effect::Cancel{wire::CancelOperation{run_id}},
                 [](wire::CancelOutput output) -> wire::Event {
                   return wire::Event::CancelFinished{std::move(output)};
                 });
}

wire::QueryShape shape_of(std::string_view sql, wire::Dialect dialect) {
  return to_wire(edit::query_shape(sql, to_engine(dialect)));
}

std::string describe(const Error& error) { return error.display(); }

wire::QueryOutput run_query(const wire::QueryOperation& operation) {
  RunRegistry& runs = RunRegistry::instance();
  std::optional<QueryCancel> cancel = runs.find(operation.run_id);
  if (!cancel) return failed(failure::plain("This run was never started"));

  // Wrapped in a lambda so that each early failure still reaches the unregistering below.
  wire::QueryOutput output = [&] {
    auto dir = databases::data_dir();
    if (!dir) return failed(failure::plain(dir.error().display()));
    auto store = DatabaseStore::open(*dir, Caller::App);
    if (!store) return failed(failure::plain(store.error().display()));
    return run_in(*store, operation, *cancel);
  }();

  runs.remove(operation.run_id);
  return output;
}

wire::CancelOutput cancel_query(std::uint64_t run_id) {
  std::optional<QueryCancel> cancel = RunRegistry::instance().find(run_id);
  // No handle means the run already finished or was never registered, and that is reported as
  // Cancelled too.
  if (!cancel) return wire::CancelOutput::Cancelled{};
  if (auto sent = cancel->cancel(); !sent)
    return wire::CancelOutput::Failed{sent.error().display()};
  return wire::CancelOutput::Cancelled{};
}

wire::QueryOutput run_in(DatabaseStore& store, const wire::QueryOperation& operation,
                         const QueryCancel& cancel, QueryTimeout timeout) {
  auto result =
      store.query(operation.database_id, operation.sql, QueryParameters(), timeout, cancel);
  if (!result) return failed(failure_of(store, operation, result.error()));
  // Only a statement that ran is recorded in the history; a failure to record turns the whole run
  // into a failure.
  if (auto saved = store.save_query(operation.database_id, operation.sql); !saved) {
    return failed(failure_of(store, operation, saved.error()));
  }
  return wire::QueryOutput::Ran{to_wire(*result)};
}

wire::QueryFailure failure_of(const DatabaseStore& store, const wire::QueryOperation& operation,
                              const Error& error) {
  // Without a diagnosis there is nothing to match against, so the plain display text is used.
  if (!error.diagnosis()) return failure::plain(error.display());
  const Explained explained = Explained::from(*error.diagnosis());
  failure::Candidates candidates;
  candidates.tables.reserve(operation.tables.size());
  for (const wire::DatabaseTable& table : operation.tables) candidates.tables.push_back(table.name);
  if (const auto* column = std::get_if<trouble::UnknownColumn>(&explained.trouble)) {
    // Column candidates are read only for an unknown column, because getting them takes a schema
    // read through the store.
    candidates.columns = columns_for(store, operation, column->table);
  }
  return failure::explain(explained, candidates, dialect_name(operation.dialect));
}

std::optional<std::vector<std::string>> columns_for(const DatabaseStore& store,
                                                    const wire::QueryOperation& operation,
                                                    const std::optional<std::string>& table) {
  std::optional<wire::DatabaseTable> chosen;
  if (table) {
    for (const wire::DatabaseTable& known : operation.tables) {
      // Matching is on the bare name only, so the first listed table with that name wins whatever
      // its schema.
      if (known.name == *table) {
        chosen = known;
        break;
      }
    }
  }
  if (!chosen) {
    // With no named or matching table, the choice falls back to sole_table on the statement; if
    // that gives nothing, there are no candidates.
    auto sole = table_query::sole_table(operation.sql, to_engine(operation.dialect));
    if (!sole) return std::nullopt;
    chosen = to_wire(*sole);
  }
  // A schema-qualified name is joined with a dot: schema "public" and name "people" give
  // "public.people".
  const std::string name = chosen->schema ? *chosen->schema + "." + chosen->name : chosen->name;
  auto schema = store.table(operation.database_id, name, QueryTimeout());
  // An unreadable schema leaves no column candidates rather than failing the explanation.
  if (!schema) return std::nullopt;
  std::vector<std::string> columns;
  columns.reserve(schema->columns.size());
  for (const Column& column : schema->columns) columns.push_back(column.name.as_str());
  return columns;
}

}  // namespace tarvex::app
