// Runs the built `tarvex` against a keyring that stops answering at one exact
// call (its daemon stopped with SIGSTOP as the call goes out), then answers
// it late: what a command reported must be what the keyring and the
// catalogue hold once the keyring has caught up. Also a catalogue holding
// intents left by killed commands beside a stopped keyring: the sweep must
// not hold other commands up. A keyring of the test's own: the shared one
// must stay usable by the tests running beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/keyring_items.h"
#include "catalogue/storage.h"
#include "testing/bus_stop.h"
#include "testing/program.h"
#include "testing/services.h"
#include "testing/spawn_args.h"
#include "testing/tarvex_program.h"
#include "testing/temp_dir.h"

namespace tarvex::cli {
namespace {

using test::Outcome;

// The keyring's answer limit: each call that meets a stopped keyring is
// given up after it.
constexpr std::chrono::seconds kAnswerLimit{4};

class KeyringStall : public ::testing::Test {
 protected:
  // One keyring for every test: this process's own connection to it, made
  // on its first use, lasts as long as the process.
  static void SetUpTestSuite() {
    if (test::keyring_bus() == nullptr) return;
    std::string why;
    keyring = test::PrivateKeyring::start(why).release();
    if (keyring == nullptr) std::cerr << why << "\n";
    if (keyring != nullptr) ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring->bus().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete keyring;
    keyring = nullptr;
  }
  void SetUp() override {
    TARVEX_REQUIRE_KEYRING();
    ASSERT_NE(keyring, nullptr);
  }
  void TearDown() override {
    if (keyring) kill(keyring->daemon(), SIGCONT);
  }

  // Runs the program on the keyring through `bus` (the keyring's own by
  // default).
  test::Launch launch(const std::vector<std::string>& words, const std::string& input,
                      const std::string& bus = {}) {
    // GIO keeps a few bytes of a D-Bus call given up: the sanitizer builds are
    // told it is not the program's.
    return test::Launch(test::program_arguments(TARVEX_PROGRAM, words))
        .environment(test::program_environment(
            temp.path(), bus.empty() ? keyring->bus() : bus,
            {"ASAN_OPTIONS=fast_unwind_on_malloc=0",
             "LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions()}))
        .text(input);
  }
  Outcome tarvex(const std::vector<std::string>& words, const std::string& input = "",
                 const std::string& bus = {}) {
    return test::run(launch(words, input, bus));
  }

  std::string suppressions() {
    const std::string path = (temp.path() / "leaks.supp").string();
    std::ofstream(path) << "leak:libgio-2.0.so\n";
    return path;
  }

  std::string add_postgres(const std::string& url) {
    const Outcome added =
        tarvex({"database", "add", "Live", "--url", "-", "--environment", "local"}, url);
    EXPECT_EQ(added.status, 0) << added.err;
    return test::added_id(added);
  }

  // A stand-in bus that stops the keyring at the first call of `member`.
  std::unique_ptr<test::BusStop> stop_at(const char* member) {
    std::string why;
    auto stop = test::BusStop::start(keyring->bus(), keyring->daemon(), member, why);
    EXPECT_NE(stop, nullptr) << why;
    return stop;
  }

  // Continues the keyring and reads the item once it has answered what it
  // was sent meanwhile: a call sent now is answered after them. An item
  // removed between the search and the read fails the read: read again.
  std::expected<std::optional<std::string>, Error> caught_up(const Keychain& keychain,
                                                             const keychain::Item& item) {
    EXPECT_EQ(kill(keyring->daemon(), SIGCONT), 0);
    (void)keychain.find(keyring_items::fingerprint_key());
    auto found = keychain.find(item);
    for (int again = 0; again < 3 && !found; ++again) found = keychain.find(item);
    return found;
  }

  test::TempDir temp;
  static test::PrivateKeyring* keyring;
};

test::PrivateKeyring* KeyringStall::keyring = nullptr;

// The new URL of a read user reaches a keyring that then answers nothing:
// the command fails within a few answer limits, and once the keyring has
// caught up it holds the earlier URL, the one the catalogue still names.
TEST_F(KeyringStall, ASaveTheKeyringAnswersLateLeavesTheEarlierUrl) {
  const std::string old_url = "postgresql://reader:old@stall.invalid/d";
  const std::string new_url = "postgresql://admin:new@stall.invalid/d";
  const std::string id = add_postgres(old_url);
  const std::vector<std::string> words = {"user", "set", id, "--read", "--url", "-"};
  const Outcome clean = tarvex(words, old_url);
  ASSERT_EQ(clean.status, 0) << clean.err;

  auto stop = stop_at("CreateItem");
  ASSERT_NE(stop, nullptr);
  const Outcome set = tarvex(words, new_url, stop->address());
  EXPECT_TRUE(stop->stopped()) << "the save never went out";
  EXPECT_EQ(set.status, 1) << set.out;
  EXPECT_EQ(set.err, "Could not save to the keyring\nThe keyring did not answer\n");
  // The save and the earlier URL written back behind it, each unanswered;
  // GDBus alone would wait 25 s for one.
  EXPECT_LT(set.took(), clean.took() + 3 * kAnswerLimit);

  const Keychain keychain(keychain::secret_service());
  auto after = caught_up(keychain, CredentialRole(CredentialRole::Read).reference(id));
  ASSERT_TRUE(after.has_value()) << after.error().display();
  EXPECT_EQ(*after, old_url)
      << "the keyring answered late and kept the URL the command said it did not save";
}

// A database's removal whose URL delete reaches a keyring that then answers
// nothing: the database is removed, and once the keyring has caught up the
// URL is gone, as the command said. The next command that changes items
// finds nothing left to settle.
TEST_F(KeyringStall, ADeleteTheKeyringAnswersLateLeavesWhatTheCommandSaid) {
  const std::string url = "postgresql://reader:pw@stall.invalid/d";
  const std::string id = add_postgres(url);
  const keychain::Item item = CredentialRole(CredentialRole::Read).reference(id);
  const Outcome clean = tarvex({"database", "list"});

  auto stop = stop_at("Delete");
  ASSERT_NE(stop, nullptr);
  const Outcome removed = tarvex({"database", "remove", id}, "", stop->address());
  EXPECT_TRUE(stop->stopped()) << "the delete never went out";
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "Removed database Live (" + id + ").\n");
  // The delete, unanswered; GDBus alone would wait 25 s for it.
  EXPECT_LT(removed.took(), clean.took() + 2 * kAnswerLimit);

  const Keychain keychain(keychain::secret_service());
  auto after = caught_up(keychain, item);
  ASSERT_TRUE(after.has_value()) << after.error().display();
  EXPECT_EQ(*after, std::nullopt) << "the command said the database went, and its URL stayed";

  const std::string sqlite = (temp.path() / "probe.sqlite").string();
  {
    sqlite3* db = nullptr;
    sqlite3_open(sqlite.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t (a)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const Outcome next =
      tarvex({"database", "add", "Probe", "--file", sqlite, "--environment", "local"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(keychain.find(item).value_or("?"), std::nullopt);
}

// Ten intents left by commands killed outright, beside a keyring that does
// not answer: a command that needs the keyring gives up on it after one
// call, and one that needs nothing of it is not held up meanwhile.
TEST_F(KeyringStall, StaleIntentsBesideAStoppedKeyringHoldNothingUp) {
  const Outcome clean_group = tarvex({"group", "add", "First"});
  ASSERT_EQ(clean_group.status, 0) << clean_group.err;
  {
    sqlite3* db = nullptr;
    const std::string file = (temp.path() / "Tarvex" / storage::kFileName).string();
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    for (int i = 0; i < 10; ++i) {
      // Databases that are gone, of commands of an earlier boot.
      const std::string id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a" + std::to_string(10 + i);
      const std::string sql =
          "INSERT INTO keyring_intents (database_id, keychain_service, keychain_account, owner) "
          "VALUES ('" +
          id + "', 'tarvex.database-urls', '" + id + "', 'an-earlier-boot/1/1')";
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(db);
  }
  const std::string url = "postgresql://reader:pw@stall.invalid/d";
  const Outcome clean_add = tarvex({"database", "add", "Clean", "--url", "-"}, url);
  ASSERT_EQ(clean_add.status, 0) << clean_add.err;
  // The clean add swept some: ten again.
  {
    sqlite3* db = nullptr;
    const std::string file = (temp.path() / "Tarvex" / storage::kFileName).string();
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    for (int i = 0; i < 10; ++i) {
      const std::string id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4b" + std::to_string(10 + i);
      const std::string sql =
          "INSERT INTO keyring_intents (database_id, keychain_service, keychain_account, owner) "
          "VALUES ('" +
          id + "', 'tarvex.database-urls', '" + id + "', 'an-earlier-boot/1/1')";
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(db);
  }

  ASSERT_EQ(kill(keyring->daemon(), SIGSTOP), 0);
  test::Program add = test::Program::start(launch({"database", "add", "Live", "--url", "-"}, url));
  auto adding = std::async(std::launch::async, [&] { return add.finish(); });
  // Once the add has begun; it takes its intents in its first moments.
  std::this_thread::sleep_for(clean_add.took() / 2);
  const Outcome group = tarvex({"group", "add", "Second"});
  const Outcome added = adding.get();
  EXPECT_EQ(group.status, 0) << group.err;
  EXPECT_LT(group.ended, added.ended) << "the group waited for the keyring";
  EXPECT_EQ(added.status, 1) << added.out;
  EXPECT_NE(added.err.find("The keyring did not answer"), std::string::npos) << added.err;
  // Not once for each intent: the sweep's call, the save's and its undo's.
  EXPECT_LT(added.took(), clean_add.took() + 4 * kAnswerLimit);
}

}  // namespace
}  // namespace tarvex::cli
