// Runs the built `tarvex` where it meets other processes and the system: the
// test keyring (or a session bus where none answers), a standard output whose
// reader has gone, another program holding the catalogue's write lock, a
// data home behind links, and URLs the PostgreSQL client reads otherwise than
// they look.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/store.h"
#include "testing/program.h"
#include "testing/services.h"
#include "testing/spawn_args.h"
#include "testing/tarvex_program.h"

namespace tarvex::cli {
namespace {

using test::Outcome;

constexpr const char* kNowhere = "unix:path=/nonexistent/tarvex-test-bus";

class ProgramCatalogueTest : public test::SavedDatabasesTest {
 protected:
  ProgramCatalogueTest() : SavedDatabasesTest(TARVEX_PROGRAM) {}

  void SetUp() override {
    TARVEX_REQUIRE_KEYRING();
    // For the catalogue this test opens itself.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", test::keyring_bus()->c_str(), 1);
  }

  // The program on the given bus (the test keyring by default), with the
  // temporary folder as its home and data folder.
  test::Launch launch(const std::vector<std::string>& words, const std::string& bus = "") {
    return std::move(test::Launch(test::program_arguments(TARVEX_PROGRAM, words))
                         .environment(test::program_environment(
                             temp.path(), bus.empty() ? *test::keyring_bus() : bus)));
  }

  // Runs the program with `environment` instead of the temporary home.
  Outcome in_home(const std::vector<std::string>& words, std::vector<std::string> environment) {
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + *test::keyring_bus());
    return test::run(
        test::Launch(test::program_arguments(TARVEX_PROGRAM, words)).environment(environment));
  }

  // Runs the program on the given bus (the test keyring by default); with
  // `closed_output` its standard output is a pipe nobody reads any more.
  Outcome tarvex(const std::vector<std::string>& words, const std::string& bus = "",
                 bool closed_output = false) {
    return test::run(
        launch(words, bus).output(closed_output ? test::Output::Unread : test::Output::Pipe));
  }

  std::string sqlite_file() {
    const std::string path = (temp.path() / "app.sqlite").string();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t (a); INSERT INTO t VALUES (1), (2);", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
    return path;
  }

  // Saves a SQLite database through the program; its id.
  std::string add_sqlite(const std::string& environment, const std::string& bus = "") {
    const Outcome added = tarvex(
        {"database", "add", "App", "--file", sqlite_file(), "--environment", environment}, bus);
    return remember(added);
  }

  // Saves a PostgreSQL database through the program; its id.
  std::string add_postgres(const std::string& url) {
    return remember(tarvex({"database", "add", "Live", "--url", url, "--environment", "local"}));
  }

  // The catalogue as the application opens it, with the test keyring.
  DatabaseStore store() {
    auto opened = DatabaseStore::open(temp.path() / "Tarvex", Caller::App);
    if (!opened) {
      ADD_FAILURE() << opened.error().display();
      std::abort();
    }
    return std::move(*opened);
  }

  // Another process holding the catalogue's write lock (a write transaction
  // left open) until `release` is closed; pid -1 when it could not take it.
  struct LockHolder {
    pid_t pid = -1;
    int release = -1;
  };
  LockHolder hold_write_lock() {
    int ready[2], release[2];
    // Not inherited by the programs started meanwhile, which would keep the
    // holder from seeing its release.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(release[1]);
      sqlite3* db = nullptr;
      const std::string file = (temp.path() / "Tarvex" / "tarvex.sqlite").string();
      const char taken =
          sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM queries", nullptr, nullptr,
                               nullptr) == SQLITE_OK
              ? 'y'
              : 'n';
      if (write(ready[1], &taken, 1) != 1) _exit(1);
      char byte = 0;
      while (read(release[0], &byte, 1) > 0) {
      }
      sqlite3_close(db);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char taken = 'n';
    const bool told = read(ready[0], &taken, 1) == 1;
    close(ready[0]);
    if (pid < 0 || !told || taken != 'y') {
      close(release[1]);
      if (pid > 0) waitpid(pid, nullptr, 0);
      return {};
    }
    return {pid, release[1]};
  }
  static void let_go(const LockHolder& holder) {
    close(holder.release);
    int status = 0;
    EXPECT_EQ(waitpid(holder.pid, &status, 0), holder.pid);
  }
};

// Once the keyring has been reached, a closed pipe still ends the program by
// SIGPIPE, as it does before (`--help`) and as every filter's does.
TEST_F(ProgramCatalogueTest, AClosedPipeEndsTheProgramBySigpipeAfterTheKeyring) {
  const std::string id = add_sqlite("local");
  const std::string production = add_sqlite("production");
  struct Case {
    const char* what;
    std::vector<std::string> words;
    const char* bus;
  };
  const Case cases[] = {
      {"help, no keyring reached", {"--help"}, ""},
      {"a query", {"query", "-d", id, "SELECT a FROM t"}, ""},
      {"a listing", {"database", "list"}, ""},
      {"a count with no keyring on the bus",
       {"query", "-d", production, "SELECT count(*) FROM t"},
       kNowhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = tarvex(c.words, c.bus, true);
    EXPECT_EQ(outcome.signal, SIGPIPE) << "status " << outcome.status << ": " << outcome.err;
  }
}

// With no keyring on the bus: a production SQLite database needs none and is
// saved; what does need it says that it could not be reached, and leaves the
// catalogue as it was.
TEST_F(ProgramCatalogueTest, WithoutAKeyringTheUserIsToldSoAndNothingIsHalfDone) {
  const std::string saved = add_sqlite("production", kNowhere);
  ASSERT_FALSE(saved.empty());

  const Outcome local = tarvex(
      {"database", "add", "Local", "--file", sqlite_file(), "--environment", "local"}, kNowhere);
  EXPECT_EQ(local.status, 1);
  EXPECT_EQ(local.err, "Could not save to the keyring\nThe keyring could not be reached\n");

  const Outcome removed = tarvex({"database", "remove", saved}, kNowhere);
  EXPECT_EQ(removed.status, 1);
  EXPECT_EQ(removed.err, "Could not remove from the keyring\nThe keyring could not be reached\n");
  EXPECT_EQ(removed.err.find("orphaned"), std::string::npos);

  const Outcome listed = tarvex({"database", "list"}, kNowhere);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find(saved), std::string::npos) << "still saved";
  EXPECT_EQ(listed.out.find("Local"), std::string::npos) << "never saved";

  const Outcome later = tarvex({"database", "remove", saved});
  EXPECT_EQ(later.status, 0) << later.err;
  ids.clear();
}

// Another program writing to the catalogue does not hold up a command that
// only reads it: nothing is migrated, so no write lock is waited for.
TEST_F(ProgramCatalogueTest, ACommandReadsTheCatalogueWhileAnotherProcessWritesIt) {
  const std::string id = add_sqlite("local");
  const LockHolder holder = hold_write_lock();
  ASSERT_NE(holder.pid, -1) << "the other process took the write lock";

  const Outcome listed = tarvex({"database", "list"});
  const Outcome tables = tarvex({"table", "list", "-d", id});

  let_go(holder);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find(id), std::string::npos);
  EXPECT_EQ(tables.status, 0) << tables.err;
}

// A home, ~/.local/share or $XDG_DATA_HOME behind a link (a home on another
// disk, an automount) holds the catalogue like any other folder; ".." after
// a link leads where the kernel takes it. Only the file itself must not be a
// link, and then the message names it.
TEST_F(ProgramCatalogueTest, ADataHomeReachedThroughALinkHoldsTheCatalogue) {
  namespace fs = std::filesystem;
  const fs::path t = temp.path() / "homes";
  fs::create_directories(t / "disk" / "me" / ".local");
  fs::create_directories(t / "disk" / "plain");
  fs::create_symlink(t / "disk" / "plain", t / "plain");
  fs::create_directories(t / "elsewhere" / "share");
  fs::create_directories(t / "deep" / "in");
  fs::create_directories(t / "other" / "Tarvex");
  fs::create_symlink(t / "disk" / "me", t / "me");
  fs::create_symlink(t / "elsewhere" / "share", t / "disk" / "me" / ".local" / "share");
  fs::create_symlink(t / "elsewhere", t / "data");
  fs::create_symlink(t / "deep" / "in", t / "link");
  const fs::path real_file = t / "other" / "Tarvex" / "tarvex.sqlite";
  fs::create_directories(t / "file-linked" / "Tarvex");
  fs::create_symlink(real_file, t / "file-linked" / "Tarvex" / "tarvex.sqlite");
  const std::string sqlite = sqlite_file();
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    fs::path catalogue;  // where the file is then; empty: refused
  };
  const std::string home = "HOME=" + (t / "me").string();
  const Case cases[] = {
      {"home behind a link",
       {"HOME=" + (t / "plain").string()},
       t / "disk" / "plain" / ".local" / "share" / "Tarvex"},
      {"~/.local/share behind a link",
       {"HOME=" + (t / "disk" / "me").string()},
       t / "elsewhere" / "share" / "Tarvex"},
      {"$XDG_DATA_HOME behind a link",
       {home, "XDG_DATA_HOME=" + (t / "data").string()},
       t / "elsewhere" / "Tarvex"},
      {"$XDG_DATA_HOME as link/../c",
       {home, "XDG_DATA_HOME=" + (t / "link" / ".." / "c").string()},
       t / "deep" / "c" / "Tarvex"},
      {"the file itself a link", {home, "XDG_DATA_HOME=" + (t / "file-linked").string()}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome added = in_home(
        {"database", "add", "App", "--file", sqlite, "--environment", "local"}, c.environment);
    if (c.catalogue.empty()) {
      EXPECT_EQ(added.status, 1);
      EXPECT_EQ(added.err, "The metadata database's path is not a regular file\n" +
                               (t / "file-linked" / "Tarvex" / "tarvex.sqlite").string() + "\n");
      EXPECT_FALSE(fs::exists(real_file)) << "made through the link";
      continue;
    }
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string id = test::added_id(added);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.catalogue / "tarvex.sqlite")));
    EXPECT_FALSE(fs::exists(t / "c")) << "made where the text alone points";
    // Found again by the next command.
    const Outcome removed = in_home({"database", "remove", id}, c.environment);
    EXPECT_EQ(removed.status, 0) << removed.err;
  }
}

// The write user reaches the read user's database whatever the spelling:
// every parameter counts, the query's as much as the path's, with the
// client's defaults; a target known only when connecting is refused. A read
// user for another database is refused while a write user is saved.
TEST_F(ProgramCatalogueTest, EverySpellingOfAnotherTargetIsRefusedForTheOtherUser) {
  const std::string mark = "target" + std::to_string(getpid());
  const std::string host = mark + ".invalid";
  const std::string read_url = "postgres://reader:r@" + host + "/app";
  const std::string id = add_postgres(read_url);
  ASSERT_FALSE(id.empty());
  const std::string differs =
      "The write connection string must name the same host, port, and database as the read "
      "one\n";
  const std::string unknown =
      "The read and write connection strings must each name one host and no service, so that "
      "both reach the same database\n";
  const std::string w = "postgres://writer:w@" + host;
  struct Case {
    std::string url;
    const std::string* refusal;
  };
  // One of each parameter; the unit tests go through every spelling.
  const Case cases[] = {
      {w + "/app?dbname=other", &differs},
      {w + "/app?host=elsewhere.invalid", &differs},
      {w + "/app?hostaddr=192.0.2.1", &differs},
      {w + "/app?port=5433", &differs},
      {w, &differs},  // the database named after the writer
      {w + "/app?service=" + mark, &unknown},
      {"postgres://writer:w@" + host + ",elsewhere.invalid/app", &unknown},
  };
  DatabaseStore s = store();
  const keychain::Item write_item = CredentialRole(CredentialRole::Write).reference(id);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Outcome set = test::run(launch({"user", "set", id, "--write", "--url", "-"}).text(c.url));
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(set.err, *c.refusal);
    EXPECT_FALSE(s.keychain().load(write_item).has_value()) << "the write URL was saved";
  }
  auto listed = s.list();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().users.size(), 1u) << "a write user was saved";

  // The same target, spelled otherwise.
  const std::string same = w + ":5432/other?dbname=app&application_name=x";
  const Outcome set = test::run(launch({"user", "set", id, "--write", "--url", "-"}).text(same));
  ASSERT_EQ(set.status, 0) << set.err;

  const Outcome moved = test::run(launch({"user", "set", id, "--read", "--url", "-"})
                                      .text("postgres://reader:r@" + host + "/app?dbname=other"));
  EXPECT_EQ(moved.status, 1);
  EXPECT_EQ(moved.err,
            "The read connection string must name the same host, port, and database as the "
            "write one; remove the write user first\n");
  EXPECT_EQ(s.keychain().load(CredentialRole(CredentialRole::Read).reference(id)).value_or(""),
            read_url);
  EXPECT_EQ(s.keychain().load(write_item).value_or(""), same);
  listed = s.list();
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->front().users.size(), 2u) << "the write user went";
}

// What every later use would refuse as "Invalid PostgreSQL connection
// string" is refused when it is given, by the same parser, and nothing of it
// is saved; a URL on standard input is read up to its bound and no further.
TEST_F(ProgramCatalogueTest, AUrlEveryUseWouldRefuseIsRefusedWhenGiven) {
  const std::string mark = "refused" + std::to_string(getpid());
  const std::string host = mark + ".invalid";
  const std::string read_url = "postgres://reader:r@" + host + "/app";
  const std::string id = add_postgres(read_url);
  ASSERT_FALSE(id.empty());
  const std::string refused[] = {
      "postgres://u:pw%zz@" + host + "/app",
      "postgres://u:pw@" + host + "/app?sslmode=bogus",
      "postgres://u:pw@" + host + "/app?bogus_option=1",
      "postgres://u:pw@" + host + "/app?application_name=%zz",
  };
  // Each at one of the three places a URL is given.
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    const std::string& url = refused[i];
    SCOPED_TRACE(url);
    const std::vector<std::string> words[] = {{"database", "add", "Bad", "--url", url},
                                              {"user", "set", id, "--write", "--url", url},
                                              {"user", "set", id, "--read", "--url", "-"}};
    const Outcome outcome = test::run(launch(words[i % 3]).text(url + "\n"));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Invalid PostgreSQL connection string\n");
  }
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"database", "add", "Zero", "--url", "-"},
                                             {"user", "set", id, "--read", "--url", "-"}}) {
    SCOPED_TRACE(words[0]);
    // More than a pipe holds, written on for as long as it is read.
    const Outcome endless = test::run(launch(words).text(std::string(1 << 20, 'a')));
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.err, "Could not read the URL from stdin\nLonger than 65536 bytes\n");
  }
  DatabaseStore s = store();
  auto listed = s.list();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().users.size(), 1u);
  const keychain::Values left = test::urls_marked(s.keychain(), mark);
  EXPECT_EQ(left, (keychain::Values{{id, read_url}}));
}

// Whether the program's main thread sleeps, as it does between its tries for
// a lock another program holds; none where /proc does not say.
std::optional<bool> sleeping(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(file >> first)) return std::nullopt;
  if (first == "running") return false;
  const std::string numbers[] = {std::to_string(SYS_nanosleep),
                                 std::to_string(SYS_clock_nanosleep)};
  return first == numbers[0] || first == numbers[1];
}

// Ctrl-C while a writing command waits for the catalogue, which another
// program holds for writing: the command ends by the signal at once, not
// when the lock is free (or after the 30 s wait), and changes nothing, in
// the catalogue or the keyring.
TEST_F(ProgramCatalogueTest, CtrlCWhileTheCatalogueIsHeldEndsAWriteAtOnceAndChangesNothing) {
  const std::string mark = "held" + std::to_string(getpid());
  const std::string url = "postgres://reader:r@" + mark + ".invalid/app";
  const std::string kept = add_postgres(url);
  const std::string removed = add_postgres(url);
  ASSERT_FALSE(kept.empty() || removed.empty());
  ASSERT_EQ(test::run(launch({"user", "set", kept, "--write", "--url", "-"})
                          .text("postgres://writer:w@" + mark + ".invalid/app"))
                .status,
            0);
  DatabaseStore s = store();
  const auto before = s.list();
  ASSERT_TRUE(before.has_value());
  const keychain::Values items = test::urls_marked(s.keychain(), mark);
  ASSERT_EQ(items.size(), 3u);

  const LockHolder holder = hold_write_lock();
  ASSERT_NE(holder.pid, -1) << "the other process took the write lock";

  struct Command {
    std::vector<std::string> words;
    std::string input;
  };
  const Command commands[] = {
      {{"user", "set", kept, "--write", "--url", "-"},
       "postgres://other:o@" + mark + ".invalid/app"},
      {{"user", "remove", kept}, ""},
      {{"database", "remove", removed}, ""},
      {{"database", "add", "New", "--url", "-"}, "postgres://new:n@" + mark + ".invalid/app"},
  };
  std::vector<test::Program> started;
  for (const Command& c : commands)
    started.push_back(test::Program::start(launch(c.words).text(c.input)));
  bool held = true;
  for (std::size_t i = 0; i < started.size(); ++i) {
    SCOPED_TRACE(commands[i].words[0] + " " + commands[i].words[1]);
    // Sent once it sleeps between its tries for the lock (after a second
    // where /proc does not say).
    const auto begun = std::chrono::steady_clock::now();
    while (true) {
      const auto waited = std::chrono::steady_clock::now() - begun;
      if (sleeping(started[i].pid()).value_or(waited > std::chrono::seconds(1)) ||
          waited > std::chrono::seconds(10)) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto signalled = std::chrono::steady_clock::now();
    kill(started[i].pid(), SIGINT);
    // One that waits on is let through after 5 s, to show what it then does.
    const Outcome outcome = started[i].finish([&] {
      if (held && std::chrono::steady_clock::now() - signalled > std::chrono::seconds(5)) {
        let_go(holder);
        held = false;
      }
    });
    EXPECT_EQ(outcome.signal, SIGINT) << "status " << outcome.status << ": " << outcome.err;
    // A few tens of milliseconds: the wait looks at the request every 20 ms.
    EXPECT_LT(outcome.ended - signalled, std::chrono::seconds(3));
  }
  if (held) let_go(holder);
  const auto after = s.list();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after, *before) << "the catalogue changed";
  EXPECT_EQ(test::urls_marked(s.keychain(), mark), items) << "the keyring changed";
}

// A URL item removed behind the catalogue's back (by another program, or a
// keyring tool) is the saved connection details missing, told as such
// wherever the URL is needed: the keyring itself answered.
TEST_F(ProgramCatalogueTest, AMissingUrlSaysTheConnectionDetailsAreMissing) {
  const std::string mark = "missing" + std::to_string(getpid());
  const std::string id = add_postgres("postgres://reader:r@" + mark + ".invalid/app");
  ASSERT_FALSE(id.empty());
  DatabaseStore s = store();
  ASSERT_TRUE(s.keychain().remove(CredentialRole(CredentialRole::Read).reference(id)).has_value());
  struct Case {
    std::vector<std::string> words;
    std::string input;
  };
  const Case cases[] = {
      {{"query", "-d", id, "SELECT 1"}, ""},
      {{"table", "list", "-d", id}, ""},
      {{"user", "privileges", id}, ""},
      {{"user", "set", id, "--write", "--url", "-"},
       "postgres://writer:w@" + mark + ".invalid/app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    const Outcome outcome = test::run(launch(c.words).text(c.input));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Saved database or connection details not found\n");
  }
}

}  // namespace
}  // namespace tarvex::cli
