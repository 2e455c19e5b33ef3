// A cancel and a registration racing on two threads never both miss each
// other; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "engine/cancel.h"

namespace tarvex {
namespace {

// Counts into an atomic owned by the test round. The atomic outlives the target because both
// threads are joined before the round ends.
class CountingTarget : public CancelTarget {
 public:
  explicit CountingTarget(std::atomic<int>& sent) : sent_(sent) {}
  std::expected<void, Error> send_cancel() override {
    sent_.fetch_add(1);
    return {};
  }

 private:
  std::atomic<int>& sent_;
};

TEST(QueryCancelThreads, ACancelIsSeenByTheRegistrationOrReachesTheTarget) {
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    QueryCancel cancel;
    std::atomic<int> sent{0};
    std::atomic<bool> go{false};
    bool watch_failed = false;
    // Both threads spin on go so that the registration and the cancel start as close together as
    // possible. watch_failed is a plain bool read only after join, which orders its write before
    // the read.
    std::thread watcher([&, handle = cancel.clone()] {
      while (!go.load()) {
      }
      watch_failed = !handle.watch_postgres(std::make_unique<CountingTarget>(sent)).has_value();
    });
    std::thread canceller([&, handle = cancel.clone()] {
      while (!go.load()) {
      }
      EXPECT_TRUE(handle.cancel().has_value());
    });
    go.store(true);
    watcher.join();
    canceller.join();
    // Either the registration saw the cancel and failed, or the cancel reached the target; never
    // more than one send in a round.
    EXPECT_TRUE(watch_failed || sent.load() == 1);
    EXPECT_LE(sent.load(), 1);
    EXPECT_TRUE(cancel.is_cancelled());
  }
}

}  // namespace
}  // namespace tarvex
