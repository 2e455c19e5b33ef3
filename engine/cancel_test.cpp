/*
 * Tests the query time limit and the cancel handle. The handle tests use a fake target that
 * records, in a shared Log, each cancel request sent to it and its own destruction. Each test
 * registers targets with watch_postgres, calls cancel and then reads the Log, so the counts show
 * whether a target was sent, replaced or released, and when. Clones and copies of one handle are
 * shown to share one cancelled flag and one target slot.
 */
#include "engine/cancel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarvex {
namespace {

// Probes each bound from just inside and just outside, including 0 and the largest 32-bit value.
// Each accepted value must read back unchanged as seconds, as milliseconds and as a chrono
// duration.
TEST(QueryTimeout, AcceptsOneSecondToOneDay) {
  struct Case {
    std::uint32_t seconds;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{
           {0, false}, {1, true}, {86400, true}, {86401, false}, {UINT32_MAX, false}}) {
    SCOPED_TRACE(c.seconds);
    auto t = QueryTimeout::seconds(c.seconds);
    if (c.ok) {
      ASSERT_TRUE(t.has_value());
      EXPECT_EQ(t->as_seconds(), c.seconds);
      EXPECT_EQ(t->milliseconds(), c.seconds * 1000u);
      EXPECT_EQ(t->duration(), std::chrono::seconds(c.seconds));
    } else {
      ASSERT_FALSE(t.has_value());
      EXPECT_EQ(t.error().display(), "Query time limit must be between 1 second and 24 hours");
    }
  }
  // A default-constructed limit is 60 seconds, which is 60000 ms. The upper bound of 86400 seconds
  // gives 86,400,000 ms.
  EXPECT_EQ(QueryTimeout().as_seconds(), 60u);
  EXPECT_EQ(QueryTimeout().milliseconds(), 60000u);
  EXPECT_EQ(QueryTimeout::seconds(86400)->milliseconds(), 86'400'000u);
}

// Records the cancel requests it is asked to send; can be told to fail.
struct Log {
  // Kept outside the target so the counts can still be read after the handle has destroyed the
  // target it owned.
  int sent = 0;
  int destroyed = 0;
};
class FakeTarget : public CancelTarget {
 public:
  FakeTarget(std::shared_ptr<Log> log, bool fail) : log_(std::move(log)), fail_(fail) {}
  FakeTarget(const FakeTarget&) = delete;
  FakeTarget& operator=(const FakeTarget&) = delete;
  // Counting destruction shows when the handle releases a target: after sending it, on
  // replacement, or with its last copy.
  ~FakeTarget() override { ++log_->destroyed; }
  std::expected<void, Error> send_cancel() override {
    ++log_->sent;
    if (fail_) return std::unexpected(error::message("Could not cancel the PostgreSQL query"));
    return {};
  }

 private:
  std::shared_ptr<Log> log_;
  bool fail_;
};

std::unique_ptr<CancelTarget> target(const std::shared_ptr<Log>& log, bool fail = false) {
  return std::make_unique<FakeTarget>(log, fail);
}

TEST(QueryCancel, CancellingAnUnusedHandleOnlySetsTheFlagOnEveryClone) {
  QueryCancel cancel;
  QueryCancel clone = cancel.clone();
  QueryCancel copy = clone;  // NOLINT(performance-unnecessary-copy-initialization): tested
  EXPECT_FALSE(clone.is_cancelled());
  EXPECT_TRUE(cancel.cancel().has_value());
  EXPECT_TRUE(cancel.is_cancelled());
  EXPECT_TRUE(clone.is_cancelled());
  EXPECT_TRUE(copy.is_cancelled());
  EXPECT_TRUE(cancel == copy);
  EXPECT_FALSE(QueryCancel().is_cancelled());
  EXPECT_FALSE(QueryCancel() == cancel);
}

// The target is registered through a clone and reached by cancelling the original, then destroyed.
// A second cancel sends nothing more.
TEST(QueryCancel, ARegisteredTargetIsSentOnceAndConsumed) {
  auto log = std::make_shared<Log>();
  QueryCancel cancel;
  ASSERT_TRUE(cancel.clone().watch_postgres(target(log)).has_value());
  EXPECT_EQ(log->sent, 0);
  EXPECT_TRUE(cancel.cancel().has_value());
  EXPECT_EQ(log->sent, 1);
  EXPECT_EQ(log->destroyed, 1);
  EXPECT_TRUE(cancel.cancel().has_value());
  EXPECT_EQ(log->sent, 1);
}

// After the refused registration the target is not destroyed, and the next cancel sends it exactly
// once.
TEST(QueryCancel, WatchAfterCancelFailsAndLeavesTheTargetRegistered) {
  auto log = std::make_shared<Log>();
  QueryCancel cancel;
  ASSERT_TRUE(cancel.cancel().has_value());
  auto watched = cancel.watch_postgres(target(log));
  ASSERT_FALSE(watched.has_value());
  EXPECT_EQ(watched.error().display(), "Query was cancelled");
  EXPECT_EQ(log->destroyed, 0);
  EXPECT_TRUE(cancel.cancel().has_value());
  EXPECT_EQ(log->sent, 1);
}

// Cancel returns the send error, yet the flag stays set and the target is used up. A repeat cancel
// therefore succeeds without sending again.
TEST(QueryCancel, AFailedRequestStillLeavesTheHandleCancelled) {
  auto log = std::make_shared<Log>();
  QueryCancel cancel;
  ASSERT_TRUE(cancel.watch_postgres(target(log, /*fail=*/true)).has_value());
  auto cancelled = cancel.clone().cancel();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().display(), "Could not cancel the PostgreSQL query");
  EXPECT_TRUE(cancel.is_cancelled());
  EXPECT_TRUE(cancel.cancel().has_value());
  EXPECT_EQ(log->sent, 1);
}

// Registering a second target destroys the first at once, and only the second receives the cancel.
TEST(QueryCancel, ANewRegistrationReplacesAndDropsTheOldOne) {
  auto first = std::make_shared<Log>();
  auto second = std::make_shared<Log>();
  QueryCancel cancel;
  ASSERT_TRUE(cancel.watch_postgres(target(first)).has_value());
  ASSERT_TRUE(cancel.watch_postgres(target(second)).has_value());
  EXPECT_EQ(first->destroyed, 1);
  EXPECT_TRUE(cancel.cancel().has_value());
  EXPECT_EQ(first->sent, 0);
  EXPECT_EQ(second->sent, 1);
}

// The original handle leaves scope but the clone still reaches the target. The target is destroyed
// only when the clone is reset.
TEST(QueryCancel, TheStateLivesAsLongAsTheLastCopy) {
  auto log = std::make_shared<Log>();
  std::optional<QueryCancel> clone;
  {
    QueryCancel cancel;
    ASSERT_TRUE(cancel.watch_postgres(target(log)).has_value());
    clone = cancel.clone();
  }
  EXPECT_EQ(log->destroyed, 0);
  EXPECT_TRUE(clone->cancel().has_value());
  EXPECT_EQ(log->sent, 1);
  clone.reset();
  EXPECT_EQ(log->destroyed, 1);
}

}  // namespace
}  // namespace tarvex
