// Opening a saved database reads its table list on the main thread, where
// the window waits. Every environment allows reading a schema, so a keyring
// that does not answer (its daemon stopped) holds that up no more than an
// answering one: the environment is not asked for. With a keyring of the
// test's own, which the shared one's other users never see stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/screens.h"
#include "core/test_support.h"
#include "testing/services.h"

namespace tarvex::app {
namespace {

using Clock = std::chrono::steady_clock;

class StalledKeyring : public test::CoreTest {
 protected:
  void SetUp() override {
    TARVEX_REQUIRE_KEYRING();
    CoreTest::SetUp();
    std::string why;
    keyring = test::PrivateKeyring::start(why);
    ASSERT_NE(keyring, nullptr) << why;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring->bus().c_str(), 1);
  }
  void TearDown() override {
    if (keyring) kill(keyring->daemon(), SIGCONT);
  }

  std::unique_ptr<test::PrivateKeyring> keyring;
};

// The table list a database's screen is opened with, read now on the main
// thread and in the background alike.
TEST_F(StalledKeyring, ADatabasesTableListDoesNotWaitForIt) {
  const std::string db = saved_sqlite("db", "CREATE TABLE b (x); CREATE TABLE a (y);");
  const std::vector<wire::DatabaseTable> expected{{std::nullopt, "a"}, {std::nullopt, "b"}};
  Model model;
  ASSERT_EQ(kill(keyring->daemon(), SIGSTOP), 0);

  // From each call's start: with an answering keyring each takes a few
  // milliseconds; the keyring's own time-out is 4 s.
  const auto took = [](Clock::time_point since) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
    std::cout << "read in " << ms.count() << " ms\n";
    return ms;
  };
  const auto now = Clock::now();
  EXPECT_EQ(tables_now(model, db), expected);
  EXPECT_LT(took(now), std::chrono::milliseconds(1500));

  const auto background = Clock::now();
  EXPECT_EQ(read_tables(db), wire::TablesOutput(wire::TablesOutput::Loaded{expected}));
  EXPECT_LT(took(background), std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace tarvex::app
