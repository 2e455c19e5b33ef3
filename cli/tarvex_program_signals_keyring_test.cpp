// Runs the built `tarvex` with the test keyring and stops it with real
// signals at random moments: after every try the keyring and the catalogue
// must still agree, once the next writing command has settled what a killed
// one left. Also runs commands on one user at once, and catalogues moved,
// emptied and copied beside each other on the one keyring.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/keyring_items.h"
#include "catalogue/permissions.h"
#include "catalogue/store.h"
#include "testing/program.h"
#include "testing/services.h"
#include "testing/spawn_args.h"
#include "testing/tarvex_program.h"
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
    // A program ended by SIGQUIT dumps no core.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
  }

  // Starts the program on the catalogue under `home` with `input` as its
  // whole standard input.
  test::Program start(const std::vector<std::string>& words, const std::string& input,
                      const std::filesystem::path& home) {
    return test::Program::start(
        test::Launch(test::program_arguments(test::built_path(TARVEX_PROGRAM), words))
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
  // length, so every stretch of it is hit whatever the build's speed. The
  // middle of three runs, each after `reset`: the first start of a freshly
  // built program on a busy machine can take many times as long as the
  // rest, and delays spread over that would mostly land after the end.
  std::chrono::microseconds clean_run_length(const std::vector<std::string>& words,
                                             const std::string& input,
                                             const std::function<void()>& reset = {}) {
    std::array<std::chrono::microseconds, 3> lengths{};
    for (auto& length : lengths) {
      if (reset) reset();
      const auto begun = Clock::now();
      const Outcome clean = interrupted(words, input, 0, {});
      EXPECT_EQ(clean.status, 0) << clean.err;
      length = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun);
    }
    std::ranges::sort(lengths);
    return lengths[1];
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

constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kTries = 30;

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
  for (int n = 0; n < kTries; ++n) {
    const int signal = kStops[n % 3];
    const Outcome outcome =
        interrupted(words, url(n) + "\n", signal, std::chrono::microseconds(delays(random)));
    SCOPED_TRACE("try " + std::to_string(n) + ", signal " + std::to_string(signal));
    expect_ended_by(outcome, signal);
    if (outcome.signal != 0) ++cut;

    auto listed = s->list();
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    const keychain::Values items = test::urls_marked(s->keychain(), mark);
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
      "checked_at = '2026-01-01T00:00:00.000Z', credential_fingerprint = '" +
      keyring_items::fingerprint(
          keyring_items::fingerprint_key_value(s->keychain(), true).value().value(), read_item,
          old_url) +
      "' WHERE role = 'read'";
  auto reset = [&] {
    ASSERT_TRUE(s->keychain().save(read_item, old_url).has_value());
    ASSERT_TRUE(s->keychain().save(write_item, write_url).has_value());
    ASSERT_EQ(sqlite3_exec(db, restore.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  };
  const std::vector<std::string> words = {"user", "set", id, "--read", "--url", "-"};
  const auto length = clean_run_length(words, new_url + "\n", reset);
  std::uniform_int_distribution<long> delays(0, length.count());

  int cut = 0;
  for (int n = 0; n < kTries; ++n) {
    reset();
    const int signal = kStops[n % 3];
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

// A command that writes a user, stopped outright (kill -9) or by SIGQUIT
// (Ctrl-\) at any moment, leaves no URL behind for good: once the next
// writing command has run, every URL item of the database is one a row
// names, and every row's item is there.
TEST_F(ProgramSignalsTest, AWriteUserCommandStoppedAtAnyMomentLeavesNoUrlForGood) {
  const std::string mark = "sig" + std::to_string(getpid()) + "write";
  const std::string read_url = "postgresql://reader:r@" + mark + ".invalid/d";
  const std::string write_url = "postgresql://writer:w@" + mark + ".invalid/d";
  const std::string new_url = "postgresql://other:o@" + mark + ".invalid/d";
  const std::string sqlite = (temp.path() / "probe.sqlite").string();
  {
    sqlite3* db = nullptr;
    sqlite3_open(sqlite.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t (a)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  auto s = store(temp.path());
  ASSERT_TRUE(s.has_value());
  auto added = s->add("Live", DatabaseTarget{DatabaseTarget::Postgres{read_url}},
                      Environment::Local, std::nullopt);
  ASSERT_TRUE(added.has_value()) << added.error().display();
  const std::string id = added->id;
  const keychain::Item read_item = CredentialRole(CredentialRole::Read).reference(id);
  const keychain::Item write_item = CredentialRole(CredentialRole::Write).reference(id);
  auto reset = [&] {
    ASSERT_TRUE(s->set_user(id, CredentialRole::Read, read_url).has_value());
    ASSERT_TRUE(s->set_user(id, CredentialRole::Write, write_url).has_value());
  };

  struct Command {
    const char* what;
    std::vector<std::string> words;
    std::string input;
  };
  const Command commands[] = {
      {"user remove", {"user", "remove", id}, ""},
      {"user set --write", {"user", "set", id, "--write", "--url", "-"}, new_url},
      {"user set --read, dropping the write user",
       {"user", "set", id, "--read", "--url", "-"},
       new_url},
  };
  std::vector<std::uniform_int_distribution<long>> delays;
  for (const Command& c : commands) {
    // The keyring and the catalogue are written in the run's second half,
    // after the program has started and read its input.
    const long length = clean_run_length(c.words, c.input, reset).count();
    delays.emplace_back(length / 2, length);
  }
  // Ctrl-\ is held like the others; kill -9 cannot be.
  constexpr int kSignals[] = {SIGKILL, SIGQUIT};
  constexpr int kWriteTries = 60;
  int cut = 0;
  for (int n = 0; n < kWriteTries; ++n) {
    const Command& c = commands[n % 3];
    const int signal = kSignals[(n / 3) % 2];
    SCOPED_TRACE(std::string(c.what) + ", try " + std::to_string(n) + ", signal " +
                 std::to_string(signal));
    reset();
    const Outcome outcome =
        interrupted(c.words, c.input, signal, std::chrono::microseconds(delays[n % 3](random)));
    expect_ended_by(outcome, signal);
    if (outcome.signal != 0) ++cut;

    // The next writing command, whatever it is, settles what was left.
    auto probe = s->add("Probe", DatabaseTarget{DatabaseTarget::Sqlite{sqlite}}, Environment::Local,
                        std::nullopt);
    ASSERT_TRUE(probe.has_value()) << probe.error().display();
    ASSERT_TRUE(s->remove(probe->id).has_value());

    auto listed = s->list();
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    ASSERT_EQ(listed->size(), 1u);
    const std::vector<CredentialSummary>& users = listed->front().users;
    ASSERT_FALSE(users.empty());
    const keychain::Values items = test::urls_marked(s->keychain(), mark);
    EXPECT_TRUE(items.contains(read_item.account)) << "the read user's URL is gone";
    const bool write_row = users.size() == 2;
    EXPECT_EQ(items.contains(write_item.account), write_row)
        << (write_row ? "a write user without its URL" : "a write URL without its user");
    EXPECT_EQ(items.size(), write_row ? 2u : 1u);
  }
  RecordProperty("interrupted", cut);
  EXPECT_GT(cut, 0) << "no try was stopped by its signal";
  EXPECT_TRUE(s->remove(id).has_value());
  forget(s->keychain(), {id});
}

// Two commands on the same user at once: each either does its part or says
// that the other got there first; neither names an orphaned account when
// nothing was left, and nothing is: no URL stays without its row.
TEST_F(ProgramSignalsTest, CommandsRacingOnAUserNameNoOrphanWhenNoneIsLeft) {
  const std::string mark = "sig" + std::to_string(getpid()) + "race";
  const std::string read_url = "postgresql://reader:r@" + mark + ".invalid/d";
  const std::string write_url = "postgresql://writer:w@" + mark + ".invalid/d";
  auto s = store(temp.path());
  ASSERT_TRUE(s.has_value());
  struct Race {
    const char* what;
    bool write_user;  // saved before the two start
    std::vector<std::string> first;
    std::string first_input;
    std::vector<std::string> second;
    std::string second_input;
  };
  std::set<std::string> ids;
  constexpr int kRaceTries = 12;
  for (int n = 0; n < 3 * kRaceTries; ++n) {
    auto added = s->add("Live", DatabaseTarget{DatabaseTarget::Postgres{read_url}},
                        Environment::Local, std::nullopt);
    ASSERT_TRUE(added.has_value()) << added.error().display();
    const std::string id = added->id;
    ids.insert(id);
    const Race races[] = {
        {"user remove racing user set --read",
         true,
         {"user", "remove", id},
         "",
         {"user", "set", id, "--read", "--url", "-"},
         read_url},
        {"database remove racing user set --write",
         false,
         {"database", "remove", id},
         "",
         {"user", "set", id, "--write", "--url", "-"},
         write_url},
        {"database remove racing user set --read",
         false,
         {"database", "remove", id},
         "",
         {"user", "set", id, "--read", "--url", "-"},
         "postgresql://another:a@" + mark + ".invalid/d"},
    };
    const Race& race = races[n % 3];
    SCOPED_TRACE(std::string(race.what) + ", try " + std::to_string(n));
    if (race.write_user) {
      ASSERT_TRUE(s->set_user(id, CredentialRole::Write, write_url).has_value());
    }
    test::Program first = start(race.first, race.first_input, temp.path());
    test::Program second = start(race.second, race.second_input, temp.path());
    const Outcome outcomes[] = {first.finish(), second.finish()};
    for (const Outcome& outcome : outcomes) {
      EXPECT_EQ(outcome.err.find("orphaned"), std::string::npos) << outcome.err;
      EXPECT_EQ(outcome.signal, 0);
    }
    auto listed = s->list();
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    std::size_t rows = 0;
    for (const Database& database : *listed) {
      if (database.id == id) rows = database.users.size();
    }
    const keychain::Values items = test::urls_marked(s->keychain(), mark);
    std::size_t kept = 0;
    for (const auto& [account, value] : items) kept += account.starts_with(id) ? 1 : 0;
    EXPECT_EQ(kept, rows) << "items and rows disagree";
    if (rows != 0) {
      EXPECT_TRUE(s->remove(id).has_value());
    }
  }
  forget(s->keychain(), ids);
}

// Ctrl-C while a writing command waits for a catalogue another connection
// holds ends the command by the signal at once, and nothing is changed: the
// holder lets go two seconds after the signal, and a command still waiting
// then would make its change. Waiting to read (BEGIN EXCLUSIVE) and waiting,
// past the reads, to write (BEGIN IMMEDIATE) alike.
TEST_F(ProgramSignalsTest, CtrlCEndsAWaitForTheCatalogueBeforeAnythingChanges) {
  const std::string mark = "sig" + std::to_string(getpid()) + "wait";
  const std::string read_url = "postgresql://reader:r@" + mark + ".invalid/d";
  const std::string other_url = "postgresql://other:o@" + mark + ".invalid/d";
  const std::string sqlite = (temp.path() / "probe.sqlite").string();
  {
    sqlite3* db = nullptr;
    sqlite3_open(sqlite.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t (a)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  auto s = store(temp.path());
  ASSERT_TRUE(s.has_value());
  auto added = s->add("Live", DatabaseTarget{DatabaseTarget::Postgres{read_url}},
                      Environment::Local, std::nullopt);
  ASSERT_TRUE(added.has_value()) << added.error().display();
  const std::string id = added->id;
  const keychain::Item read_item = CredentialRole(CredentialRole::Read).reference(id);
  const auto catalogue = [&] {
    return tarvex({"database", "list"}).out + tarvex({"group", "list"}).out;
  };
  const std::string before = catalogue();

  struct Command {
    const char* what;
    std::vector<std::string> words;
    std::string input;
    bool writes_past_reads;  // reaches the write lock without a server
  };
  const Command commands[] = {
      {"user set --read", {"user", "set", id, "--read", "--url", "-"}, other_url, true},
      {"user set --write", {"user", "set", id, "--write", "--url", "-"}, other_url, true},
      {"group add", {"group", "add", "Held"}, "", true},
      {"database add --file", {"database", "add", "Held", "--file", sqlite}, "", true},
      {"database add --url", {"database", "add", "Held", "--url", "-"}, other_url, true},
      {"database remove", {"database", "remove", id}, "", true},
      {"user privileges", {"user", "privileges", id}, "", false},
  };
  const std::string file = (temp.path() / "Tarvex" / "tarvex.sqlite").string();
  for (const char* lock : {"BEGIN EXCLUSIVE", "BEGIN IMMEDIATE"}) {
    for (const Command& c : commands) {
      if (!c.writes_past_reads && std::string_view(lock) == "BEGIN IMMEDIATE") continue;
      SCOPED_TRACE(std::string(c.what) + " under " + lock);
      sqlite3* holder = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(holder, lock, nullptr, nullptr, nullptr), SQLITE_OK);
      test::Program started = start(c.words, c.input, temp.path());
      // Well into its wait: a clean run of any of them takes a fraction of
      // this, and the wait would last the whole lock bound.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      kill(started.pid(), SIGINT);
      auto let_go = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto released = Clock::now();
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        return released;
      });
      const Outcome outcome = started.finish();
      const Clock::time_point released = let_go.get();
      sqlite3_close(holder);
      EXPECT_EQ(outcome.signal, SIGINT) << outcome.status << " " << outcome.out << outcome.err;
      EXPECT_LT(outcome.ended, released) << "it waited for the holder to let go";
      EXPECT_EQ(catalogue(), before) << "the catalogue changed";
      EXPECT_EQ(s->keychain().load(read_item), read_url) << "the read user's URL changed";
    }
  }
  EXPECT_TRUE(s->remove(id).has_value());
  forget(s->keychain(), {id});
}

// A catalogue folder moved away with a new one made at its old path, a file
// emptied and later restored, a copy of the folder: each catalogue names
// the same kind of items in the one keyring, and none of them removes the
// others', whatever it writes.
TEST_F(ProgramSignalsTest, AMovedEmptiedOrCopiedCatalogueLeavesTheOthersItems) {
  namespace fs = std::filesystem;
  const std::string mark = "sig" + std::to_string(getpid()) + "others";
  const std::string url = "postgresql://u:pw@" + mark + ".invalid/d";
  const fs::path folder = temp.path() / "Tarvex";
  const fs::path file = folder / "tarvex.sqlite";
  test::TempDir copy_home;
  std::set<std::string> made;

  // A saved database, with a write user, through the program; its id.
  auto save = [&](const fs::path& home) {
    const Outcome added =
        start({"database", "add", "Live", "--url", "-", "--environment", "local"}, url, home)
            .finish();
    const std::string id = test::added_id(added);
    made.insert(id);
    const Outcome set = start({"user", "set", id, "--write", "--url", "-"},
                              "postgresql://w:pw@" + mark + ".invalid/d", home)
                            .finish();
    EXPECT_EQ(set.status, 0) << set.err;
    return id;
  };
  auto items_of = [](const std::string& id) {
    return std::vector<keychain::Item>{CredentialRole(CredentialRole::Read).reference(id),
                                       CredentialRole(CredentialRole::Write).reference(id),
                                       permissions::item(id)};
  };
  const Keychain keyring(keychain::secret_service());

  struct Case {
    const char* what;
    std::function<void()> away;  // puts the catalogue out of the way
    std::function<void()> back;  // and brings it back
    fs::path home;               // where the other catalogue is written
  };
  const fs::path aside = temp.path() / "Aside";
  const fs::path backup = temp.path() / "backup.sqlite";
  const Case cases[] = {
      {"moved, a new one at the old path", [&] { fs::rename(folder, aside); },
       [&] {
         fs::remove_all(folder);
         fs::rename(aside, folder);
       },
       temp.path()},
      {"emptied, then restored",
       [&] {
         fs::copy_file(file, backup, fs::copy_options::overwrite_existing);
         fs::resize_file(file, 0);
       },
       [&] { fs::copy_file(backup, file, fs::copy_options::overwrite_existing); }, temp.path()},
      {"copied",
       [&] {
         fs::create_directories(copy_home.path() / "Tarvex");
         fs::copy_file(file, copy_home.path() / "Tarvex" / "tarvex.sqlite",
                       fs::copy_options::overwrite_existing);
       },
       [] {}, copy_home.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string kept = save(temp.path());
    c.away();
    // The other catalogue adds, and removes, a database of its own.
    const std::string other = save(c.home);
    const Outcome removed = start({"database", "remove", other}, "", c.home).finish();
    EXPECT_EQ(removed.status, 0) << removed.err;
    c.back();
    for (const keychain::Item& item : items_of(kept)) {
      EXPECT_TRUE(present(keyring, item)) << item.service << " " << item.account << " went";
    }
    // Still local, and reached through its URL.
    auto back = store(temp.path());
    ASSERT_TRUE(back.has_value());
    auto listed = back->list();
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    for (const Database& database : *listed) {
      if (database.id == kept) {
        EXPECT_EQ(database.environment, Environment::Local);
      }
    }
    EXPECT_TRUE(back->target(kept).has_value()) << back->target(kept).error().display();
  }
  auto left = store(temp.path());
  ASSERT_TRUE(left.has_value());
  auto all = left->list();
  ASSERT_TRUE(all.has_value());
  for (const Database& database : *all) (void)left->remove(database.id);
  forget(left->keychain(), made);
}

}  // namespace
}  // namespace tarvex::cli
