// Query runs: starting a run of the open query (a run id, a registered cancel
// handle, the Query request), applying its answer, stopping it, and the
// background work of running and cancelling.
// The run-id counter and the run registry are process-wide and never
// destroyed, so background threads may outlive main. The registry's lock is
// held only to insert, clone out or remove a handle; never while a store
// opens, a statement runs or a cancel request is sent. The functions taking a
// Model run on the core's main thread; the others on any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/store.h"
#include "core/effects.h"
#include "core/model.h"
#include "engine/cancel.h"
#include "engine/error.h"
#include "wire/types.h"

namespace tarvex::app {

// The cancel handles of the runs whose statement has not returned yet.
class RunRegistry {
 public:
  // The process's registry, made on first use.
  static RunRegistry& instance();

  void insert(std::uint64_t run_id, const QueryCancel& cancel);
  // A handle on the run's cancellation state, none when it is not registered.
  std::optional<QueryCancel> find(std::uint64_t run_id) const;
  void remove(std::uint64_t run_id);

 private:
  RunRegistry() = default;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, QueryCancel> cancels_;
};

// The next run id (the first of a process is 1); never reused.
std::uint64_t next_run_id();

// ---- On the main thread, with the model.

// The SQL that last ran successfully: none for Never, the Saved SQL, or the
// SQL a running run replaced.
std::optional<std::string> saved_sql(const wire::QueryRun& run);
// The state after a run ends without success: Saved with the SQL, or Never.
wire::QueryRun without_run(std::optional<std::string> saved);

inline constexpr std::string_view kAlreadyRunning = "A query is already running";

// Starts a run of `sql` on the open query: Render, then the Query request
// whose answer becomes QueryRan. Refusals ("No query is open",
// kAlreadyRunning) are set as the error with a Render; an id is drawn
// either way.
CoreCommand start_run(Model& model, std::string sql, bool follow);

// Applies a run's answer while it belongs to the open query's running run;
// drops it without any effect otherwise.
CoreCommand finish_run(Model& model, wire::QueryAnswer answer);

// Returns a running open query to its last successful SQL (or Never); the id
// of the run it stopped. Sends nothing and leaves the registry alone.
std::optional<std::uint64_t> stop_run(Model& model);

// The Cancel request for the run, answered as CancelFinished.
CoreCommand cancel_run(std::uint64_t run_id);

// What sorting and paging the text allows.
wire::QueryShape shape_of(std::string_view sql, wire::Dialect dialect);

// The error's display text.
std::string describe(const Error& error);

// ---- On background threads, without the model.

// Runs the operation's statement on a catalogue handle of its own, records it
// in the query history and unregisters the run whatever happens.
wire::QueryOutput run_query(const wire::QueryOperation& operation);

// Cancels the run; Cancelled also when it is not (or no longer) registered.
wire::CancelOutput cancel_query(std::uint64_t run_id);

// The statement through the store with the cancel handle, under `timeout`
// (60 seconds by default), and the history entry of a statement that ran.
wire::QueryOutput run_in(DatabaseStore& store, const wire::QueryOperation& operation,
                         const QueryCancel& cancel, QueryTimeout timeout = QueryTimeout());

// The explanation of a failed run, with the operation's tables (and for a
// missing column, the read table's columns) as candidates.
wire::QueryFailure failure_of(const DatabaseStore& store, const wire::QueryOperation& operation,
                              const Error& error);

// The columns of the named table (the first of the operation's tables with
// that name) or else of the one table the statement reads; none when there
// is no such table or its schema cannot be read.
std::optional<std::vector<std::string>> columns_for(const DatabaseStore& store,
                                                    const wire::QueryOperation& operation,
                                                    const std::optional<std::string>& table);

}  // namespace tarvex::app
