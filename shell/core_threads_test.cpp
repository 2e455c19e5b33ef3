// Core's background requests over a scripted bridge: when their work starts,
// that each runs on a thread of its own, and that their answers come back to
// the GUI thread under their own request ids in whatever order they finish.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/core.h"
#include "shell/testing/fake_core_bridge.h"
#include "shell/testing/qt_test_support.h"
#include "wire/codec.h"

namespace tarvex::shell {
namespace {

using Lines = std::vector<std::string>;
using test::request;
using test::viewModel;

// Upper bound on every wait in this file, so a wrong ordering ends a test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(5);

// Fixture for the background-request tests. As in the GUI-thread tests, state scripts the bridge
// and logs its calls, and here some of those calls are made from worker threads.
class CoreThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    state->view = viewModel(0);
  }

  // The log lines starting with `prefix`, in order.
  Lines linesStarting(const std::string& prefix) const {
    Lines found;
    for (const std::string& line : state->lines()) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }
  // Polls through test::waitFor until at least `count` resolve lines are logged, and returns false
  // if waitFor gives up first.
  bool waitForResolves(std::size_t count) const {
    return test::waitFor([&] { return linesStarting("resolve").size() >= count; });
  }

  std::shared_ptr<test::FakeState> state = std::make_shared<test::FakeState>();
};

// A query with the given run id and a fixed database id and SQL; its encoding is what the log
// shows after "query".
wire::QueryOperation operation(std::uint64_t runId) {
  wire::QueryOperation op;
  op.run_id = runId;
  op.database_id = "d";
  op.sql = "x";
  return op;
}

wire::Effect queryEffect(std::uint64_t runId) { return wire::Effect::Query{operation(runId)}; }

// Whatever the Render's place in the list, the query's work starts only after the whole list is
// performed. Its line follows the render's currentView and viewChanged, and its answer is resolved
// under the request's id 5.
TEST_F(CoreThreads, BackgroundWorkStartsAfterTheWholeListIsPerformed) {
  const std::string encoded = test::hex(wire::encode(operation(9)));
  struct Case {
    const char* name;
    wire::RequestList requests;
  };
  const std::vector<Case> cases = {
      {"render then query", {request(0, wire::Effect::Render{}), request(5, queryEffect(9))}},
      {"query then render", {request(5, queryEffect(9)), request(0, wire::Effect::Render{})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = std::make_shared<test::FakeState>();
    state->view = viewModel(0);
    auto core = test::fakeCore(state);
    // The signal is written into the same log so that its place among the bridge calls can be
    // checked.
    QObject::connect(core.get(), &Core::viewChanged, [this] { state->note("viewChanged"); });
    state->log.clear();
    // Changed after creation so that the Render emits viewChanged.
    state->view = viewModel(1);
    state->eventAnswer = c.requests;
    ASSERT_TRUE(core->update(wire::Event::RunQuery{}).has_value());
    // Nothing of the query has started while the list was performed.
    EXPECT_EQ(linesStarting("query"), Lines{});
    // The query runs off the GUI thread, so the full log is compared only after its resolve has
    // arrived.
    ASSERT_TRUE(waitForResolves(1));
    EXPECT_EQ(state->lines(), (Lines{"processEvent 7", "currentView", "viewChanged",
                                     "query " + encoded, "resolve 5 51"}));
  }
}

// The updater's answer, and the CheckForUpdates it returns, are performed on the GUI thread before
// LinkCli's background work starts. LinkCli's answer is the encoded link, resolved under id 2.
TEST_F(CoreThreads, TheUpdatersAnswerComesBeforeTheLinkStarts) {
  const wire::CliLink link = wire::CliLink::Failed{"no room"};
  state->link = link;
  state->eventAnswer = {request(1, wire::Effect::StartUpdater{}),
                        request(2, wire::Effect::LinkCli{})};
  state->resolveAnswers = {{1, {request(3, wire::Effect::CheckForUpdates{})}}};
  auto core = test::fakeCore(state);
  ASSERT_TRUE(core->update(wire::Event::Start{}).has_value());
  ASSERT_TRUE(waitForResolves(2));
  EXPECT_EQ(state->lines(),
            (Lines{"currentView", "processEvent 0", "startUpdater", "resolve 1 00000000",
                   "checkForUpdates", "linkCli", "resolve 2 " + test::hex(wire::encode(link))}));
}

TEST_F(CoreThreads, AnswersAreResolvedUnderTheirOwnIdsAsTheyFinish) {
  // Each request's work waits until the next one's answer has been resolved:
  // the table fetch for the query's, the query (as a query waits for its
  // cancel) for the cancel's. Only threads of their own let all three finish.
  auto queryResolved = std::make_shared<std::promise<void>>();
  auto cancelResolved = std::make_shared<std::promise<void>>();
  // Builds work that waits up to kPatience on a promise and answers with `answer` as one byte, or
  // '?' if the wait times out, so a timeout shows in the resolved answers. The future is shared so
  // that copies of the lambda can wait on it.
  const auto waitingFor = [](const std::shared_ptr<std::promise<void>>& resolved, char answer) {
    return [answer, future = resolved->get_future().share()] {
      return future.wait_for(kPatience) == std::future_status::ready
                 ? Bytes{static_cast<std::uint8_t>(answer)}
                 : Bytes{'?'};
    };
  };
  state->tablesWork = [work = waitingFor(queryResolved, 'T')](const std::string&) {
    return work();
  };
  state->queryWork = [work = waitingFor(cancelResolved, 'Q')](
                         const Bytes&) -> std::expected<Bytes, CoreCallError> { return work(); };
  // Runs as each answer is resolved. Resolving the query (id 2) releases the table fetch, and
  // resolving the cancel (id 3) releases the query.
  state->onResolve = [queryResolved, cancelResolved](std::uint32_t id) {
    if (id == 2) queryResolved->set_value();
    if (id == 3) cancelResolved->set_value();
  };
  state->eventAnswer = {request(1, wire::Effect::Tables{wire::TablesOperation{"db"}}),
                        request(2, queryEffect(4)),
                        request(3, wire::Effect::Cancel{wire::CancelOperation{4}})};
  auto core = test::fakeCore(state);
  ASSERT_TRUE(core->update(wire::Event::OpenDatabase{"db"}).has_value());
  ASSERT_TRUE(waitForResolves(3));
  // The order follows the chain: the cancel is not scripted to wait and finishes first, then the
  // query it releases, then the table fetch.
  EXPECT_EQ(linesStarting("resolve"), (Lines{"resolve 3 43", "resolve 2 51", "resolve 1 54"}));
  EXPECT_EQ(linesStarting("tables"), Lines{"tables db"});
  EXPECT_EQ(linesStarting("cancel"), Lines{"cancel 4"});
}

// Requests returned by resolving a background answer are performed on the GUI thread like an
// event's. The Render here reads the model set beforehand and emits viewChanged once.
TEST_F(CoreThreads, ARequestOfABackgroundAnswerIsPerformed) {
  state->eventAnswer = {request(1, wire::Effect::Tables{wire::TablesOperation{"db"}})};
  state->resolveAnswers = {{1, {request(0, wire::Effect::Render{})}}};
  auto core = test::fakeCore(state);
  QSignalSpy changed(core.get(), &Core::viewChanged);
  {
    // Written under state's mutex, which the work on worker threads shares.
    std::lock_guard lock(state->mutex);
    state->view = viewModel(3);
  }
  ASSERT_TRUE(core->update(wire::Event::OpenDatabase{"db"}).has_value());
  ASSERT_TRUE(test::waitFor([&] { return changed.count() == 1; }));
  EXPECT_EQ(*core->view(), viewModel(3));
}

// Once the core is destroyed, an answer from work that is still running is not resolved.
TEST_F(CoreThreads, AnAnswerForACoreThatIsGoneIsDropped) {
  // The work holds `guard` until its thread ends, after the answer was handed on.
  auto release = std::make_shared<std::promise<void>>();
  auto ended = std::make_shared<std::promise<void>>();
  std::shared_future<void> endedFuture = ended->get_future().share();
  // Sets `ended` from its destructor. Because the work lambda ends up as its only owner, that
  // happens when the last copy of the lambda is destroyed.
  struct Guard {
    explicit Guard(std::shared_ptr<std::promise<void>> whenEnded) : ended(std::move(whenEnded)) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { ended->set_value(); }
    std::shared_ptr<std::promise<void>> ended;
  };
  auto guard = std::make_shared<Guard>(ended);
  std::shared_future<void> releaseFuture = release->get_future().share();
  state->queryWork = [guard, releaseFuture](const Bytes&) -> std::expected<Bytes, CoreCallError> {
    releaseFuture.wait_for(kPatience);
    return Bytes{'Q'};
  };
  // Drops the test's own reference, leaving the lambda's copies as Guard's only owners.
  guard.reset();
  state->eventAnswer = {request(1, queryEffect(1))};
  auto core = test::fakeCore(state);
  ASSERT_TRUE(core->update(wire::Event::RunQuery{}).has_value());
  // Wait until the work is running, so the core is destroyed while the work is in flight.
  ASSERT_TRUE(test::waitFor([&] { return !linesStarting("query").empty(); }));
  {
    std::lock_guard lock(state->mutex);
    state->queryWork = nullptr;  // the running thread holds the last copy
  }
  // The work is blocked on releaseFuture while the core is destroyed; releasing it afterwards lets
  // the work return its answer to a core that no longer exists.
  core.reset();
  release->set_value();
  // Once `ended` is set, the work's thread has dropped the lambda and handed its answer on.
  // Processing queued events then delivers anything that was posted, and no resolve line may
  // appear.
  ASSERT_EQ(endedFuture.wait_for(kPatience), std::future_status::ready);
  QCoreApplication::processEvents();
  EXPECT_EQ(linesStarting("resolve"), Lines{});
}

// A failed background work aborts the process from the work's own thread. The death statement
// therefore keeps waiting, because waitFor never succeeds, until the abort arrives.
TEST_F(CoreThreads, AFailedWorkStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  state->queryWork = [](const Bytes&) -> std::expected<Bytes, CoreCallError> {
    return std::unexpected(CoreCallError{"invalid argument"});
  };
  state->eventAnswer = {request(1, queryEffect(1))};
  auto core = test::fakeCore(state);
  EXPECT_DEATH(
      {
        (void)core->update(wire::Event::RunQuery{});
        test::waitFor([] { return false; });
      },
      "A call of the core failed: invalid argument");
}

}  // namespace
}  // namespace tarvex::shell
