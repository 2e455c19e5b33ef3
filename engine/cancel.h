// Time limits (QueryTimeout) and cancellation (QueryCancel) of one running
// statement. QueryTimeout is a plain value. QueryCancel is a handle on state
// shared by all its copies: any thread may cancel while another runs the
// statement; every member is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>

#include "engine/error.h"

namespace tarvex {

// A statement's time limit in whole seconds, 1 to 86400.
class QueryTimeout {
 public:
  // 60 seconds.
  constexpr QueryTimeout() = default;
  // n seconds when 1 <= n <= 86400, else "Query time limit must be between 1
  // second and 24 hours".
  static std::expected<QueryTimeout, Error> seconds(std::uint32_t n);

  constexpr std::uint32_t as_seconds() const { return seconds_; }
  // The seconds times 1000 (at most 86,400,000).
  constexpr std::uint32_t milliseconds() const { return seconds_ * 1000u; }
  constexpr std::chrono::seconds duration() const { return std::chrono::seconds(seconds_); }
  friend bool operator==(const QueryTimeout&, const QueryTimeout&) = default;

 private:
  explicit constexpr QueryTimeout(std::uint32_t s) : seconds_(s) {}
  std::uint32_t seconds_ = 60;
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
  // Blocks until the request was delivered or failed.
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

}  // namespace tarvex
