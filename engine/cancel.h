// Time limits (QueryTimeout) and cancellation (QueryCancel) of one running
// statement. QueryTimeout is a plain value. QueryCancel is a handle on state
// shared by all its copies: any thread may cancel while another runs the
// statement; every member is thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/error.h"

namespace tarvex {

// A statement's time limit in whole seconds, 1 to 86400.
class QueryTimeout {
 public:
  // The limit of a statement for which none was chosen.
  static constexpr std::uint32_t kDefaultSeconds = 60;

  // Why seconds() refuses a number.
  static constexpr std::string_view kOutOfRange =
      "Query time limit must be between 1 second and 24 hours";

  // kDefaultSeconds.
  constexpr QueryTimeout() = default;
  // n seconds when 1 <= n <= 86400, else kOutOfRange.
  static std::expected<QueryTimeout, Error> seconds(std::uint32_t n);

  constexpr std::uint32_t as_seconds() const { return seconds_; }
  // The seconds times 1000 (at most 86,400,000).
  constexpr std::uint32_t milliseconds() const { return seconds_ * 1000u; }
  constexpr std::chrono::seconds duration() const { return std::chrono::seconds(seconds_); }
  friend bool operator==(const QueryTimeout&, const QueryTimeout&) = default;

 private:
  explicit constexpr QueryTimeout(std::uint32_t s) : seconds_(s) {}
  std::uint32_t seconds_ = kDefaultSeconds;
};

// Whatever can ask a database server to stop the statement a connection runs
// (a PostgreSQL cancel request). send_cancel is called at most once, from the
// cancelling thread, never under a lock.
class CancelTarget {
 public:
  CancelTarget() = default;
  CancelTarget(const CancelTarget&) = delete;
  CancelTarget& operator=(const CancelTarget&) = delete;
  virtual ~CancelTarget();
  // Blocks until the request was delivered or failed; a request that cannot
  // be delivered is given up after a bound of the target's own.
  virtual std::expected<void, Error> send_cancel() = 0;
};

// A cancellation handle. Copies (and clone()) share one state: a cancelled
// flag that is never cleared once set, and a slot holding the registered
// CancelTarget of the running PostgreSQL statement, if any.
class QueryCancel {
 public:
  // Not cancelled, nothing registered.
  QueryCancel();
  // No moves: a move copies, so that no handle is ever left without a state.
  QueryCancel(const QueryCancel&) = default;
  QueryCancel& operator=(const QueryCancel&) = default;
  ~QueryCancel() = default;

  // Another handle on the same state.
  QueryCancel clone() const { return *this; }
  // The cancelled flag (sequentially consistent load, no lock).
  bool is_cancelled() const;
  // Sets the flag, then takes the registered target (if any) and asks it to
  // cancel, outside the lock. The registration is consumed either way.
  std::expected<void, Error> cancel() const;
  // Registers the running connection, replacing any earlier one, then fails
  // with "Query was cancelled" when the flag is already set (the target
  // stays registered).
  std::expected<void, Error> watch_postgres(std::unique_ptr<CancelTarget> target) const;

  // True when both handles share one state.
  friend bool operator==(const QueryCancel& a, const QueryCancel& b) {
    return a.state_ == b.state_;
  }

 private:
  struct State;
  std::shared_ptr<State> state_;  // never null
};

// What every phase of a run polls to know it must stop: the run's cancel
// handle and its deadline. A plain value; reached() reads an atomic flag and
// the clock, so callers poll it every so many cells or bytes, not per byte.
class RunStop {
 public:
  using Clock = std::chrono::steady_clock;
  RunStop(QueryCancel cancel, Clock::time_point deadline)
      : cancel_(std::move(cancel)), deadline_(deadline) {}
  // Never stops: no one holds the handle and there is no deadline.
  static RunStop never() { return RunStop(QueryCancel(), Clock::time_point::max()); }

  bool reached() const { return reached(Clock::now()); }
  bool reached(Clock::time_point now) const { return cancel_.is_cancelled() || now >= deadline_; }
  const QueryCancel& cancel() const { return cancel_; }
  Clock::time_point deadline() const { return deadline_; }

 private:
  QueryCancel cancel_;
  Clock::time_point deadline_;
};

// Looks at a RunStop once every so much work (bytes converted, with a few
// dozen counted for each cell), so that converting a result polls the clock
// about once a mebibyte, however small or large its cells.
class StopPoll {
 public:
  static constexpr std::size_t kEvery = std::size_t{1} << 20;
  explicit StopPoll(const RunStop& stop) : stop_(stop) {}
  // Counts `work` done; true when the stop is reached (looked at once every
  // kEvery, and for good once seen).
  bool after(std::size_t work) {
    if (reached_) return true;
    done_ += work;
    if (done_ < kEvery) return false;
    done_ = 0;
    reached_ = stop_.reached();
    return reached_;
  }
  // Looks now.
  bool reached() {
    reached_ = reached_ || stop_.reached();
    return reached_;
  }
  const RunStop& stop() const { return stop_; }

 private:
  const RunStop& stop_;
  std::size_t done_ = 0;
  bool reached_ = false;
};

}  // namespace tarvex
