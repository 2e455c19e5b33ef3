// The application's reaction to each of its 20 events: the model changed in
// place and the command of effect requests to hand to the shell. No event
// fails: an expected problem becomes the model's error (or the open query's
// failure) and the event still returns its command.
// Runs on the core's main thread with the model; reaches other threads only
// through the run registry (starting runs).
#pragma once

#include "core/effects.h"
#include "core/model.h"
#include "wire/types.h"

namespace tarvex::app {

// One event: a navigation away from a running query (OpenUrl, OpenDatabase,
// OpenTable, NewQuery) first returns it to its last successful SQL and asks
// for its cancellation; then `handle`.
CoreCommand update(Model& model, wire::Event event);

// The reaction to one event.
CoreCommand handle(Model& model, wire::Event event);

// StartUpdater then LinkCli, once per model; nothing on later calls.
CoreCommand launch(Model& model);

}  // namespace tarvex::app
