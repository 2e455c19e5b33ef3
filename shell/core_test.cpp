// Core over a scripted bridge, for what is performed at once on the GUI
// thread: creation, renders, the updater's start and check, and failures.
// (Background requests are in core_threads_test.cpp.)
#include "shell/core.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <string>
#include <vector>

#include "shell/testing/fake_core_bridge.h"
#include "shell/testing/qt_test_support.h"

namespace tarvex::shell {
namespace {

using Lines = std::vector<std::string>;
using test::request;
using test::viewModel;

// Fixture for the GUI-thread tests: each test gets a FakeState that scripts the bridge's answers
// and records each bridge call as a log line.
class CoreTest : public ::testing::Test {
 protected:
  // A Qt application must exist before any Core or QSignalSpy is made. The view is reset to
  // viewModel(0) so creation reads a known model unless a test sets another.
  void SetUp() override {
    test::application();
    state->view = viewModel(0);
  }
  // Shared with the fake bridge and services built from it, so changes made after creation still
  // reach the core's later calls.
  std::shared_ptr<test::FakeState> state = std::make_shared<test::FakeState>();
};

// Creation makes one bridge call, currentView, and keeps its answer as the initial view model.
TEST_F(CoreTest, CreationReadsTheFirstViewModel) {
  state->view = viewModel(7);
  auto core = test::fakeCore(state);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(*core->view(), viewModel(7));
  EXPECT_EQ(state->lines(), Lines{"currentView"});
}

// Core::create is called directly rather than through fakeCore so the failed result can be
// inspected; the bridge's CoreCallError comes back wrapped in a BridgeError.
TEST_F(CoreTest, CreationFailsWithTheBridgesError) {
  state->viewFailure = CoreCallError{"no view"};
  auto core = Core::create(std::make_unique<test::FakeBridge>(state),
                           std::make_shared<test::FakeServices>(state));
  ASSERT_FALSE(core.has_value());
  EXPECT_EQ(core.error(), BridgeError(CoreCallError{"no view"}));
}

// A Render compares the newly read model with the held one: an equal model emits nothing, a
// different one emits viewChanged once, and in both cases view() returns the model just read.
TEST_F(CoreTest, ARenderSignalsOnlyAChangedViewModel) {
  struct Case {
    const char* name;
    wire::ViewModel next;
    int emitted;
  };
  const std::vector<Case> cases = {
      {"equal", viewModel(0), 0},
      {"another focus counter", viewModel(1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, because the previous case left c.next in place.
    state->view = viewModel(0);
    auto core = test::fakeCore(state);
    QSignalSpy changed(core.get(), &Core::viewChanged);
    // Set after creation so that only the Render's currentView call sees the new model.
    state->view = c.next;
    state->eventAnswer = {request(0, wire::Effect::Render{})};
    ASSERT_TRUE(core->update(wire::Event::Start{}).has_value());
    EXPECT_EQ(changed.count(), c.emitted);
    EXPECT_EQ(*core->view(), c.next);
  }
}

// An event answered with no requests still reaches processEvent but leads to no further bridge
// call and no signal.
TEST_F(CoreTest, AnEmptyListPerformsNothing) {
  auto core = test::fakeCore(state);
  QSignalSpy changed(core.get(), &Core::viewChanged);
  state->eventAnswer = {};
  ASSERT_TRUE(core->update(wire::Event::FocusSearch{}).has_value());
  // Processing queued events shows that nothing was merely deferred to the event loop.
  QCoreApplication::processEvents();
  EXPECT_EQ(state->lines(), (Lines{"currentView", "processEvent 14"}));
  EXPECT_EQ(changed.count(), 0);
}

// The requests returned by resolving StartUpdater's answer run before the next request in the
// list. The logged answer differs with whether the updater starts.
TEST_F(CoreTest, TheUpdatersAnswerIsPerformedBeforeTheNextRequest) {
  struct Case {
    bool starts;
    const char* answer;
  };
  for (const Case& c : {Case{true, "00000000"}, Case{false, "01000000"}}) {
    SCOPED_TRACE(c.answer);
    // The fixture's state is reused across cases, so the log is cleared; each case still begins
    // with currentView because it creates its own core.
    state->log.clear();
    state->updaterStarts = c.starts;
    state->eventAnswer = {request(1, wire::Effect::StartUpdater{}),
                          request(2, wire::Effect::CheckForUpdates{}),
                          request(3, wire::Effect::Render{})};
    // Resolving id 1 returns a Render with id 4, whose currentView appears right after the resolve
    // line and before checkForUpdates.
    state->resolveAnswers = {{1, {request(4, wire::Effect::Render{})}}};
    auto core = test::fakeCore(state);
    ASSERT_TRUE(core->update(wire::Event::Start{}).has_value());
    EXPECT_EQ(state->lines(), (Lines{"currentView", "processEvent 0", "startUpdater",
                                     std::string("resolve 1 ") + c.answer, "currentView",
                                     "checkForUpdates", "currentView"}));
  }
}

// Each case makes a different bridge call fail. update returns that error, and the log stops at
// the failing call, so the later CheckForUpdates never runs.
TEST_F(CoreTest, AFailureEndsTheListAndIsPassedOut) {
  const BridgeError failure = wire::WireError{"Input is too small"};
  struct Case {
    const char* name;
    std::function<void(test::FakeState&)> script;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"the event", [&](test::FakeState& s) { s.eventFailure = failure; }, {"processEvent 7"}},
      {"a render",
       [&](test::FakeState& s) {
         s.eventAnswer = {request(0, wire::Effect::Render{}),
                          request(0, wire::Effect::CheckForUpdates{})};
         s.viewFailure = failure;
       },
       {"processEvent 7", "currentView"}},
      {"the updater's answer",
       [&](test::FakeState& s) {
         s.eventAnswer = {request(1, wire::Effect::StartUpdater{}),
                          request(0, wire::Effect::CheckForUpdates{})};
         s.resolveFailure = failure;
       },
       {"processEvent 7", "startUpdater", "resolve 1 00000000"}},
      {"a request of the updater's answer",
       [&](test::FakeState& s) {
         s.eventAnswer = {request(1, wire::Effect::StartUpdater{}),
                          request(0, wire::Effect::CheckForUpdates{})};
         // The failure comes from a Render returned by resolving the updater's answer, one level
         // down, and it still ends the outer list.
         s.resolveAnswers = {{1, {request(0, wire::Effect::Render{})}}};
         s.viewFailure = failure;
       },
       {"processEvent 7", "startUpdater", "resolve 1 00000000", "currentView"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state per case keeps one case's failure script out of the next; the log is cleared
    // after creation to drop creation's currentView line.
    state = std::make_shared<test::FakeState>();
    auto core = test::fakeCore(state);
    state->log.clear();
    c.script(*state);
    auto done = core->update(wire::Event::RunQuery{});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), failure);
    EXPECT_EQ(state->lines(), c.lines);
  }
}

// send has no error to return, so a failing call aborts the process with a message carrying the
// bridge's error text. The threadsafe death-test style runs the statement in a freshly started
// child instead of a fork of this process.
TEST_F(CoreTest, SendStopsTheProcessOnAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto core = test::fakeCore(state);
  state->eventFailure = CoreCallError{"could not deserialize event: boom"};
  EXPECT_DEATH(core->send(wire::Event::Start{}),
               "A call of the core failed: could not deserialize event: boom");
}

}  // namespace
}  // namespace tarvex::shell
