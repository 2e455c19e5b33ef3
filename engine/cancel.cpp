#include "engine/cancel.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <utility>

#include "engine/query.h"

namespace tarvex {

CancelTarget::~CancelTarget() = default;

std::expected<QueryTimeout, Error> QueryTimeout::seconds(std::uint32_t n) {
  if (n < 1 || n > 86400) {
    return std::unexpected(error::message(kOutOfRange));
  }
  return QueryTimeout(n);
}

struct QueryCancel::State {
  std::atomic<bool> cancelled{false};
  std::mutex mutex;  // guards target only
  std::unique_ptr<CancelTarget> target;
};

namespace {

// std::mutex has no poisoned state: a holder that throws still unlocks
// through its guard. Locking itself can fail only with std::system_error
// (reported by the platform's mutex), which is the one way the slot becomes
// unreachable.
std::expected<std::unique_lock<std::mutex>, Error> lock_slot(std::mutex& mutex) {
  try {
    return std::unique_lock<std::mutex>(mutex);
  } catch (const std::system_error&) {
    return std::unexpected(error::message("Could not reach the running query"));
  }
}

}  // namespace

QueryCancel::QueryCancel() : state_(std::make_shared<State>()) {}

bool QueryCancel::is_cancelled() const { return state_->cancelled.load(std::memory_order_seq_cst); }

std::expected<void, Error> QueryCancel::cancel() const {
  // The flag goes first so that a registration made after this point sees it.
  state_->cancelled.store(true, std::memory_order_seq_cst);
  std::unique_ptr<CancelTarget> target;
  {
    auto lock = lock_slot(state_->mutex);
    if (!lock) return std::unexpected(std::move(lock.error()));
    target = std::move(state_->target);
  }
  if (!target) return {};
  return target->send_cancel();
}

std::expected<void, Error> QueryCancel::watch_postgres(std::unique_ptr<CancelTarget> target) const {
  std::unique_ptr<CancelTarget> replaced;
  {
    auto lock = lock_slot(state_->mutex);
    if (!lock) return std::unexpected(std::move(lock.error()));
    replaced = std::exchange(state_->target, std::move(target));
  }
  // Registering before reading the flag: a cancel that set the flag earlier
  // is seen here; one that comes later finds the target.
  if (state_->cancelled.load(std::memory_order_seq_cst)) {
    return std::unexpected(error::message(query::kCancelled));
  }
  return {};
}

}  // namespace tarvex
