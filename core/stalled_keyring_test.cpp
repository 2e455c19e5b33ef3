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
// thread and in the background alike. Each read is timed against the same
// read with the keyring answering, in the same run: one that waited for the
// stopped keyring would take its time-out (4 s) longer.
TEST_F(StalledKeyring, ADatabasesTableListDoesNotWaitForIt) {
  const std::string db = saved_sqlite("db", "CREATE TABLE b (x); CREATE TABLE a (y);");
  const std::vector<wire::DatabaseTable> expected{{std::nullopt, "a"}, {std::nullopt, "b"}};
  Model model;
  const auto timed = [](const auto& read) {
    const auto since = Clock::now();
    read();
    return Clock::now() - since;
  };
  const auto now = [&] { EXPECT_EQ(tables_now(model, db), expected); };
  const auto background = [&] {
    EXPECT_EQ(read_tables(db), wire::TablesOutput(wire::TablesOutput::Loaded{expected}));
  };
  const Clock::duration answering[] = {timed(now), timed(background)};

  ASSERT_EQ(kill(keyring->daemon(), SIGSTOP), 0);
  const Clock::duration silent[] = {timed(now), timed(background)};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "now" : "in the background");
    const auto ms = [](Clock::duration d) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    std::cout << "read in " << ms(silent[i]) << " ms; with the keyring answering, "
              << ms(answering[i]) << " ms\n";
    // Half the keyring's time-out beyond the answering read.
    EXPECT_LT(silent[i], answering[i] + std::chrono::seconds(2));
  }
}

}  // namespace
}  // namespace tarvex::app
