/*
 * Runs every OnStop action from one shared watcher thread, started on the first watch. Each OnStop
 * registers its stop and action under a fresh id when built and erases it when destroyed. The
 * thread checks every registered stop once per kTick and calls the action of each stop reached. It
 * holds the mutex the whole time, which is why a returning unwatch means the action has finished.
 */
#include "engine/on_stop.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace tarvex::query {
namespace {

class Watcher {
 public:
  static Watcher& instance() {
    static Watcher watcher;
    return watcher;
  }

  std::uint64_t watch(const RunStop& stop, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_++;
    watched_.emplace(id, Entry{&stop, std::move(action)});
    // The thread starts with the first watch and is kept after the map empties, sleeping on the
    // condition variable.
    if (!thread_.joinable()) {
      thread_ = std::jthread([this](const std::stop_token& ending) { run(ending); });
    }
    // Wakes a thread idle on an empty map; a thread in its tick wait keeps waiting, because that
    // predicate is always false.
    wake_.notify_one();
    return id;
  }

  // Actions run under the lock: once this returns, the action of `id` is
  // not running and never runs again.
  void unwatch(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    watched_.erase(id);
  }

 private:
  struct Entry {
    const RunStop* stop;
    std::function<void()> action;
  };

  Watcher() = default;

  void run(const std::stop_token& ending) {
    std::unique_lock lock(mutex_);
    while (!ending.stop_requested()) {
      if (watched_.empty()) {
        // Sleeps without polling until an entry exists or the jthread is asked to stop.
        wake_.wait(lock, ending, [this] { return !watched_.empty(); });
        continue;
      }
      const auto now = RunStop::Clock::now();
      for (const auto& [id, entry] : watched_) {
        if (entry.stop->reached(now)) entry.action();
      }
      // Releases the lock for one kTick so watch and unwatch can proceed; notifications cannot end
      // this wait early.
      wake_.wait_for(lock, ending, OnStop::kTick, [] { return false; });
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::map<std::uint64_t, Entry> watched_;
  std::uint64_t next_ = 0;
  std::jthread thread_;  // declared last: stopped and joined first
};

}  // namespace

OnStop::OnStop(const RunStop& stop, std::function<void()> action)
    : id_(Watcher::instance().watch(stop, std::move(action))) {}

OnStop::~OnStop() { Watcher::instance().unwatch(id_); }

}  // namespace tarvex::query
