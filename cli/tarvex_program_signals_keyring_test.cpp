// Runs the built `tarvex` with the test keyring and stops it with real
// signals at random moments: after every try the keyring and the catalogue
// must still agree. Also checks that keyring items a killed command left
// without a catalogue row are removed by the next write, and only ours.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/permissions.h"
#include "catalogue/store.h"
#include "testing/program.h"
#include "testing/services.h"
#include "testing/spawn_args.h"
#include "testing/temp_dir.h"

namespace tarvex::cli {
namespace {

using Clock = std::chrono::steady_clock;
using test::Outcome;

class ProgramSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVEX_REQUIRE_KEYRING();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", test::keyring_bus()->c_str(), 1);
  }

  // Starts the program on the catalogue under `home` with `input` as its
  // whole standard input.
  test::Program start(const std::vector<std::string>& words, const std::string& input,
                      const std::filesystem::path& home) {
    return test::Program::start(
        test::Launch(test::program_arguments(TARVEX_PROGRAM, words))
            .environment(test::program_environment(home, *test::keyring_bus()))
            .text(input));
  }

  Outcome tarvex(const std::vector<std::string>& words, const std::string& input = "") {
    return start(words, input, temp.path()).finish();
  }

  // Runs the program and sends it `signal` after `delay`; also how long an
  // uninterrupted run takes when `signal` is 0.
  Outcome interrupted(const std::vector<std::string>& words, const std::string& input, int signal,
                      std::chrono::microseconds delay) {
    test::Program started = start(words, input, temp.path());
    if (started.pid() >= 0 && signal != 0) {
      std::this_thread::sleep_for(delay);
      kill(started.pid(), signal);  // a program that has already ended is a zombie until reaped
    }
    return started.finish();
  }

  // The catalogue as the application opens it, with the test keyring.
  std::optional<DatabaseStore> store(const std::filesystem::path& home) {
    auto opened = DatabaseStore::open(home / "Tarvex", Caller::App);
    EXPECT_TRUE(opened.has_value()) << opened.error().display();
    if (!opened) return std::nullopt;
    return std::move(*opened);
  }

  // The keyring's URL items whose value holds `mark`, by account. Other
  // tests remove items of the shared keyring meanwhile, and one that goes
  // between the search and the read fails the read: it is tried again.
  static keychain::Values urls_marked(const Keychain& keyring, const std::string& mark) {
    keychain::Values found;
    auto all = keyring.load_all(credentials::service);
    for (int again = 0; !all && again < 10; ++again) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      all = keyring.load_all(credentials::service);
    }
    EXPECT_TRUE(all.has_value());
    if (!all) return found;
    for (auto& [account, value] : *all) {
      if (value.find(mark) != std::string::npos) found.emplace(account, value);
    }
    return found;
  }

  static bool present(const Keychain& keyring, const keychain::Item& item) {
    return keyring.load(item).has_value();
  }

  // Removes every item of the ids from the keyring, with its marker, so
  // the shared test keyring keeps nothing of a test.
  static void forget(const Keychain& keyring, const std::set<std::string>& ids) {
    for (const std::string& id : ids) {
      (void)keyring.remove_if_present(CredentialRole(CredentialRole::Read).reference(id));
      (void)keyring.remove_if_present(CredentialRole(CredentialRole::Write).reference(id));
      (void)keyring.remove_if_present(permissions::item(id));
    }
  }

  // A run's delays: spread evenly at random over an uninterrupted run's
  // length, so every stretch of it is hit whatever the build's speed.
  std::chrono::microseconds clean_run_length(const std::vector<std::string>& words,
                                             const std::string& input) {
    const auto begun = Clock::now();
    const Outcome clean = interrupted(words, input, 0, {});
    EXPECT_EQ(clean.status, 0) << clean.err;
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun);
  }

  // A signal that arrived ended the program by itself; one that came too
  // late found it done.
  static void expect_ended_by(const Outcome& outcome, int signal) {
    if (outcome.signal != 0) {
      EXPECT_EQ(outcome.signal, signal);
    } else {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
  }

  test::TempDir temp;
  std::mt19937 random{std::random_device{}()};
};

constexpr int stops[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int tries = 30;

// An add stopped at any moment leaves either the whole database (a row, its
// URL item, its marker) or nothing of it.
TEST_F(ProgramSignalsTest, AnInterruptedAddSavesTheWholeDatabaseOrNothing) {
  const std::string mark = "sig" + std::to_string(getpid()) + "add";
  const std::vector<std::string> words = {"database", "add",           "Live", "--url",
                                          "-",        "--environment", "local"};
  auto url = [&](int n) { return "postgresql://u:pw@" + mark + std::to_string(n) + ".invalid/d"; };
  const auto length = clean_run_length(words, url(-1) + "\n");
  std::uniform_int_distribution<long> delays(0, length.count());

  auto s = store(temp.path());
  ASSERT_TRUE(s.has_value());
  std::set<std::string> ids;
  int cut = 0;
  int orphans = 0;
  for (int n = 0; n < tries; ++n) {
    const int signal = stops[n % 3];
    const Outcome outcome =
        interrupted(words, url(n) + "\n", signal, std::chrono::microseconds(delays(random)));
    SCOPED_TRACE("try " + std::to_string(n) + ", signal " + std::to_string(signal));
    expect_ended_by(outcome, signal);
    if (outcome.signal != 0) ++cut;

    auto listed = s->list();
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    const keychain::Values items = urls_marked(s->keychain(), mark);
    for (const auto& [account, value] : items) ids.insert(account);
    for (const Database& database : *listed) {
      SCOPED_TRACE(database.id);
      ids.insert(database.id);
      EXPECT_TRUE(items.contains(database.id)) << "a saved database without its URL";
      // Read on its own: see urls_marked.
      EXPECT_EQ(s->keychain().load(permissions::item(database.id)), "local")
          << "a saved database without its marker";
    }
    for (const auto& [account, value] : items) {
      bool saved = false;
      for (const Database& database : *listed) saved = saved || database.id == account;
      if (saved) continue;
      ++orphans;
      ADD_FAILURE() << "a URL item with a password for a database that does not exist: " << account;
      // Taken away at once, so that it cannot hide one of the next try.
      forget(s->keychain(), {account});
    }
  }
  RecordProperty("interrupted", cut);
  RecordProperty("orphans", orphans);
  EXPECT_GT(cut, 0) << "no try was stopped by its signal";
  // The catalogue goes with the temporary folder; the keyring is shared.
  forget(s->keychain(), ids);
}

// A new read user stopped at any moment leaves the old URL with its check
// mark and its write user, or the new URL unchecked without a write user.
TEST_F(ProgramSignalsTest, AnInterruptedUserSetKeepsTheUrlAndItsCheckTogether) {
  const std::string mark = "sig" + std::to_string(getpid()) + "user";
  const std::string old_url = "postgresql://reader:old@" + mark + ".invalid/d";
  const std::string new_url = "postgresql://admin:new@" + mark + ".invalid/d";
  const std::string write_url = "postgresql://writer:w@" + mark + ".invalid/d";

  auto s = store(temp.path());
  ASSERT_TRUE(s.has_value());
  auto added = s->add("Live", DatabaseTarget{DatabaseTarget::Postgres{old_url}}, Environment::Local,
                      std::nullopt);
  ASSERT_TRUE(added.has_value()) << added.error().display();
  const std::string id = added->id;
  const keychain::Item read_item = CredentialRole(CredentialRole::Read).reference(id);
  const keychain::Item write_item = CredentialRole(CredentialRole::Write).reference(id);
  sqlite3* db = s->connection_for_testing();

  ASSERT_TRUE(s->set_user(id, CredentialRole::Write, write_url).has_value());
  // The old read user, checked and found read-only, with a write user.
  const std::string restore =
      "INSERT OR IGNORE INTO database_users (database_id, role, keychain_service, "
      "keychain_account) VALUES ('" +
      id + "', 'write', '" + write_item.service + "', '" + write_item.account +
      "'); UPDATE database_users SET privileges = '{\"read_only\":true}', "
      "checked_at = '2026-01-01T00:00:00.000Z' WHERE role = 'read'";
  auto reset = [&] {
    ASSERT_TRUE(s->keychain().save(read_item, old_url).has_value());
    ASSERT_TRUE(s->keychain().save(write_item, write_url).has_value());
    ASSERT_EQ(sqlite3_exec(db, restore.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  };
  const std::vector<std::string> words = {"user", "set", id, "--read", "--url", "-"};
  reset();
  const auto length = clean_run_length(words, new_url + "\n");
  std::uniform_int_distribution<long> delays(0, length.count());

  int cut = 0;
  for (int n = 0; n < tries; ++n) {
    reset();
    const int signal = stops[n % 3];
    const Outcome outcome =
        interrupted(words, new_url + "\n", signal, std::chrono::microseconds(delays(random)));
    SCOPED_TRACE("try " + std::to_string(n) + ", signal " + std::to_string(signal));
    expect_ended_by(outcome, signal);
    if (outcome.signal != 0) ++cut;

    auto found = s->list();
    ASSERT_TRUE(found.has_value()) << found.error().display();
    ASSERT_EQ(found->size(), 1u);
    const std::vector<CredentialSummary>& users = found->front().users;
    ASSERT_FALSE(users.empty());
    auto url = s->keychain().load(read_item);
    ASSERT_TRUE(url.has_value()) << "the read user's URL is gone";
    const bool write_row = users.size() == 2;
    const bool write_kept = present(s->keychain(), write_item);
    if (*url == old_url) {
      EXPECT_EQ(users[0].read_only, std::optional<bool>(true)) << "the old user lost its check";
      EXPECT_TRUE(write_row && write_kept) << "the write user went with the old read user";
    } else {
      EXPECT_EQ(*url, new_url);
      EXPECT_EQ(users[0].read_only, std::nullopt) << "the new URL carries the old user's check";
      EXPECT_FALSE(write_row) << "the write user stayed with a new read user";
      EXPECT_FALSE(write_kept) << "the dropped write user's URL stayed in the keyring";
    }
  }
  RecordProperty("interrupted", cut);
  EXPECT_GT(cut, 0) << "no try was stopped by its signal";
  EXPECT_TRUE(s->remove(id).has_value());
  forget(s->keychain(), {id});
}

// Items a command killed outright (or a power cut) left without a catalogue
// row go the next time a database is added or removed, whichever command it
// is; the same items of another catalogue on the same keyring stay.
TEST_F(ProgramSignalsTest, ItemsLeftWithoutARowGoWithTheNextWriteAndOnlyOurs) {
  const std::string mark = "sig" + std::to_string(getpid()) + "orphan";
  test::TempDir other_home;
  const std::string sqlite = (temp.path() / "app.sqlite").string();
  {
    sqlite3* db = nullptr;
    sqlite3_open(sqlite.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t (a)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  auto ours = store(temp.path());
  auto theirs = store(other_home.path());
  ASSERT_TRUE(ours.has_value() && theirs.has_value());
  const Keychain& keyring = ours->keychain();

  // Adds a PostgreSQL database with a write user to the catalogue, then
  // takes its rows away as if the command had died before its commit.
  auto leave_orphan = [&](DatabaseStore& catalogue) -> std::string {
    auto added = catalogue.add(
        "Live",
        DatabaseTarget{DatabaseTarget::Postgres{"postgresql://u:pw@" + mark + ".invalid/d"}},
        Environment::Local, std::nullopt);
    EXPECT_TRUE(added.has_value()) << added.error().display();
    if (!added) return "";
    EXPECT_TRUE(
        catalogue
            .set_user(added->id, CredentialRole::Write, "postgresql://w:pw@" + mark + ".invalid/d")
            .has_value());
    const std::string drop = "DELETE FROM databases WHERE id = '" + added->id + "'";
    EXPECT_EQ(
        sqlite3_exec(catalogue.connection_for_testing(), drop.c_str(), nullptr, nullptr, nullptr),
        SQLITE_OK);
    return added->id;
  };
  auto all_items = [&](const std::string& id) {
    return std::vector<keychain::Item>{CredentialRole(CredentialRole::Read).reference(id),
                                       CredentialRole(CredentialRole::Write).reference(id),
                                       permissions::item(id)};
  };

  struct Case {
    const char* what;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"adding a database", {"database", "add", "App", "--file", sqlite, "--environment", "local"}},
      {"removing one", {"database", "remove", "<saved>"}},
  };
  std::set<std::string> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> words = c.words;
    if (words.back() == "<saved>") {
      auto saved = ours->add("Other", DatabaseTarget{DatabaseTarget::Sqlite{sqlite}},
                             Environment::Local, std::nullopt);
      ASSERT_TRUE(saved.has_value()) << saved.error().display();
      words.back() = saved->id;
      made.insert(saved->id);
    }
    const std::string orphan = leave_orphan(*ours);
    const std::string foreign = leave_orphan(*theirs);
    made.insert(orphan);
    made.insert(foreign);
    for (const keychain::Item& item : all_items(orphan)) ASSERT_TRUE(present(keyring, item));

    const Outcome listed = tarvex({"database", "list"});
    EXPECT_EQ(listed.out.find(orphan), std::string::npos) << "listed as saved: " << listed.out;

    const Outcome written = tarvex(words);
    EXPECT_EQ(written.status, 0) << written.err;
    if (written.out.find('(') != std::string::npos) {
      made.insert(written.out.substr(written.out.find('(') + 1, 36));
    }
    for (const keychain::Item& item : all_items(orphan)) {
      EXPECT_FALSE(present(keyring, item)) << item.service << " " << item.account << " stayed";
    }
    for (const keychain::Item& item : all_items(foreign)) {
      EXPECT_TRUE(present(keyring, item))
          << "another catalogue's " << item.service << " " << item.account << " went";
    }
  }
  auto left = ours->list();
  ASSERT_TRUE(left.has_value());
  for (const Database& database : *left) (void)ours->remove(database.id);
  forget(keyring, made);
}

}  // namespace
}  // namespace tarvex::cli
