// Acts for runs whose stop comes while they are inside a call that does not
// look at it: SQLite preparing a statement (its progress handler is not
// called then), libpq reading a large message (it reads for as long as more
// keeps coming). For the engine's runs, not part of its public face.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "engine/cancel.h"

namespace tarvex::query {

// While an OnStop lives, its action is called on each wake of the watcher
// while its stop is reached; once it is dropped, never again. One thread
// serves every run, waking every kTick only while some OnStop lives; an
// action is repeated on every wake while the stop holds (SQLite forgets an
// interrupt that lands between two of its calls). Actions run on that thread
// under its lock, so what an action touches may be released as soon as its
// OnStop is dropped.
class OnStop {
 public:
  static constexpr std::chrono::milliseconds kTick{10};

  // `stop` must outlive the OnStop.
  OnStop(const RunStop& stop, std::function<void()> action);
  OnStop(const OnStop&) = delete;
  OnStop& operator=(const OnStop&) = delete;
  ~OnStop();

 private:
  std::uint64_t id_;
};

}  // namespace tarvex::query
