// Opening a saved PostgreSQL database reads its table list on the main
// thread, where the window waits: a server that accepts connections and
// never answers holds it only a few seconds, whatever connect_timeout its
// saved text asks for. With the test keyring.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/app_test_support.h"
#include "core/test_support.h"
#include "testing/postgres_support.h"
#include "testing/services.h"

namespace tarvex::app {
namespace {

using namespace test;  // NOLINT: the kinds and the shell stand-in
using wire::Event;

class OpenSilentServer : public CoreTest {
 protected:
  void SetUp() override {
    TARVEX_REQUIRE_KEYRING();
    CoreTest::SetUp();
  }
};

TEST_F(OpenSilentServer, TheTableListGivesUpWithinAFewSeconds) {
  FakeServer silent(0, /*accept=*/false);
  auto store = DatabaseStore::open(data_dir(), Caller::App);
  ASSERT_TRUE(store.has_value()) << store.error().display();
  const std::string url =
      fmt::format("postgres://u:p@127.0.0.1:{}/d?connect_timeout=30", silent.port());
  auto added = store->add("silent", DatabaseTarget{DatabaseTarget::Postgres{url}},
                          Environment::Local, std::nullopt);
  ASSERT_TRUE(added.has_value()) << added.error().display();

  Model model;
  Shell shell{model};
  shell.send(Event::Start{});
  const auto opened = std::chrono::steady_clock::now();
  shell.send(Event::OpenDatabase{added->id});
  // The cap is 3 s; several times that, far below the text's 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - opened, std::chrono::seconds(12));
  ASSERT_TRUE(model.error.has_value());
  EXPECT_NE(model.error->find("Could not connect to PostgreSQL"), std::string::npos)
      << *model.error;
  (void)store->remove(added->id);
}

}  // namespace
}  // namespace tarvex::app
