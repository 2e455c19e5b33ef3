// Runs the built `tarvex` where it meets other processes: the test keyring
// (or a session bus where none answers), a standard output whose reader has
// gone, and another program holding the catalogue's write lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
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
#include "testing/child_streams.h"
#include "testing/services.h"
#include "testing/spawn_args.h"
#include "testing/temp_dir.h"

namespace tarvex::cli {
namespace {

constexpr const char* nowhere = "unix:path=/nonexistent/tarvex-test-bus";

struct Outcome {
  int status = -1;  // the exit status; -1 when it did not exit by itself
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// A started program: its pid and the reading ends of its output.
struct Started {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// How the program is started; the default: on the test keyring, with an
// empty standard input, the temporary folder as its home and data folder.
struct Launch {
  std::string bus;                   // the test keyring when empty
  bool closed_output = false;        // standard output a pipe nobody reads any more
  std::string input;                 // standard input's whole text (a few lines)
  const char* input_file = nullptr;  // or this file as standard input
  // Instead of the temporary folder as home and data folder.
  std::optional<std::vector<std::string>> environment;

  static Launch on(std::string bus, bool closed_output = false) {
    Launch run;
    run.bus = std::move(bus);
    run.closed_output = closed_output;
    return run;
  }
  static Launch reading(std::string input) {
    Launch run;
    run.input = std::move(input);
    return run;
  }
  static Launch reading_file(const char* file) {
    Launch run;
    run.input_file = file;
    return run;
  }
  static Launch in(std::vector<std::string> environment) {
    Launch run;
    run.environment = std::move(environment);
    return run;
  }
};

class ProgramCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVEX_REQUIRE_KEYRING();
    // For the catalogue this test opens itself.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", test::keyring_bus()->c_str(), 1);
  }

  // Starts the program, with the default dispositions of the signals.
  Started start(const std::vector<std::string>& words, const Launch& run = Launch()) {
    const std::string& bus = run.bus.empty() ? *test::keyring_bus() : run.bus;
    std::vector<std::string> environment = test::program_environment(temp.path(), bus);
    if (run.environment) {
      environment = *run.environment;
      environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    }
    const test::SpawnArgs command(test::program_arguments(TARVEX_PROGRAM, words), environment);

    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    // Small enough for the pipe's buffer: written before the program starts.
    EXPECT_EQ(write(in[1], run.input.data(), run.input.size()),
              static_cast<ssize_t>(run.input.size()));
    close(in[1]);
    Started started;
    if (run.closed_output) {
      close(out[0]);
      out[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (run.input_file != nullptr) {
      posix_spawn_file_actions_addopen(&actions, 0, run.input_file, O_RDONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child starts with the default dispositions and no blocked signals,
    // whatever this test program has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int spawned = posix_spawn(&started.pid, TARVEX_PROGRAM, &actions, &attributes,
                                    command.argv(), command.envp());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) started.pid = -1;
    started.out = out[0];
    started.err = err[0];
    return started;
  }

  // Waits for a started program; one still running after 20 s is killed.
  static Outcome finish(const Started& started) {
    Outcome outcome;
    test::ChildStreams streams = test::read_child_streams(
        started.out, started.err, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    if (started.out >= 0) close(started.out);
    if (started.err >= 0) close(started.err);
    if (started.pid < 0) return outcome;
    if (streams.late) kill(started.pid, SIGKILL);
    outcome.out = std::move(streams.out);
    outcome.err = std::move(streams.err);
    int raw = 0;
    if (waitpid(started.pid, &raw, 0) == started.pid && !streams.late) {
      if (WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
      if (WIFSIGNALED(raw)) outcome.signal = WTERMSIG(raw);
    }
    return outcome;
  }

  Outcome tarvex(const std::vector<std::string>& words, const Launch& run = Launch()) {
    return finish(start(words, run));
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
    const Outcome added =
        tarvex({"database", "add", "App", "--file", sqlite_file(), "--environment", environment},
               Launch::on(bus));
    EXPECT_EQ(added.status, 0) << added.err;
    const std::size_t open = added.out.find('(');
    if (open == std::string::npos) return "";
    ids.push_back(added.out.substr(open + 1, 36));
    return ids.back();
  }

  // Saves a PostgreSQL database through the program; its id.
  std::string add_postgres(const std::string& url) {
    const Outcome added =
        tarvex({"database", "add", "Live", "--url", url, "--environment", "local"});
    EXPECT_EQ(added.status, 0) << added.err;
    const std::size_t open = added.out.find('(');
    if (open == std::string::npos) return "";
    ids.push_back(added.out.substr(open + 1, 36));
    return ids.back();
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

  // The URLs in the keyring that hold `mark`, by account. Other tests remove
  // items of the shared keyring meanwhile, and one that goes between the
  // search and the read fails the read: it is tried again.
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

  // Forgets what the test saved, so the keyring keeps nothing of it.
  void TearDown() override {
    for (const std::string& id : ids) tarvex({"database", "remove", id});
  }

  test::TempDir temp;
  std::vector<std::string> ids;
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
       nowhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = tarvex(c.words, Launch::on(c.bus, true));
    EXPECT_EQ(outcome.signal, SIGPIPE) << "status " << outcome.status << ": " << outcome.err;
  }
}

// With no keyring on the bus: a production SQLite database needs none and is
// saved; what does need it says that it could not be reached, and leaves the
// catalogue as it was.
TEST_F(ProgramCatalogueTest, WithoutAKeyringTheUserIsToldSoAndNothingIsHalfDone) {
  const std::string saved = add_sqlite("production", nowhere);
  ASSERT_FALSE(saved.empty());

  const Outcome local =
      tarvex({"database", "add", "Local", "--file", sqlite_file(), "--environment", "local"},
             Launch::on(nowhere));
  EXPECT_EQ(local.status, 1);
  EXPECT_EQ(local.err, "Could not save to the keyring\nThe keyring could not be reached\n");

  const Outcome removed = tarvex({"database", "remove", saved}, Launch::on(nowhere));
  EXPECT_EQ(removed.status, 1);
  EXPECT_EQ(removed.err, "Could not remove from the keyring\nThe keyring could not be reached\n");
  EXPECT_EQ(removed.err.find("orphaned"), std::string::npos);

  const Outcome listed = tarvex({"database", "list"}, Launch::on(nowhere));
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
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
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
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);
  EXPECT_EQ(taken, 'y') << "the other process holds the write lock";

  const Outcome listed = tarvex({"database", "list"});
  const Outcome tables = tarvex({"table", "list", "-d", id});

  close(release[1]);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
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
    const Outcome added =
        tarvex({"database", "add", "App", "--file", sqlite, "--environment", "local"},
               Launch::in(c.environment));
    if (c.catalogue.empty()) {
      EXPECT_EQ(added.status, 1);
      EXPECT_EQ(added.err, "The metadata database's path is not a regular file\n" +
                               (t / "file-linked" / "Tarvex" / "tarvex.sqlite").string() + "\n");
      EXPECT_FALSE(fs::exists(real_file)) << "made through the link";
      continue;
    }
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string id = added.out.substr(added.out.find('(') + 1, 36);
    const Outcome listed = tarvex({"database", "list"}, Launch::in(c.environment));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find(id), std::string::npos) << listed.out;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.catalogue / "tarvex.sqlite")));
    EXPECT_FALSE(fs::exists(t / "c")) << "made where the text alone points";
    const Outcome removed = tarvex({"database", "remove", id}, Launch::in(c.environment));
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
  const Case cases[] = {
      {w + "/app?dbname=other", &differs},
      {w + "/app?host=elsewhere.invalid", &differs},
      {w + "/app?hostaddr=192.0.2.1", &differs},
      {w + "/app?port=5433", &differs},
      {w + ":5433/app", &differs},
      {w + "/other", &differs},
      {w, &differs},  // the database named after the writer
      {"postgres://writer:w@elsewhere.invalid/app?host=" + host + "&dbname=other", &differs},
      {w + "/app?service=" + mark, &unknown},
      {"postgres://writer:w@" + host + ",elsewhere.invalid/app", &unknown},
  };
  DatabaseStore s = store();
  const keychain::Item write_item = CredentialRole(CredentialRole::Write).reference(id);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Outcome set =
        tarvex({"user", "set", id, "--write", "--url", "-"}, Launch::reading(c.url));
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
  const Outcome set = tarvex({"user", "set", id, "--write", "--url", "-"}, Launch::reading(same));
  ASSERT_EQ(set.status, 0) << set.err;

  const Outcome moved =
      tarvex({"user", "set", id, "--read", "--url", "-"},
             Launch::reading("postgres://reader:r@" + host + "/app?dbname=other"));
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
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"database", "add", "Bad", "--url", url},
                                               {"user", "set", id, "--write", "--url", url},
                                               {"user", "set", id, "--read", "--url", "-"}}) {
      const Outcome outcome = tarvex(words, Launch::reading(url + "\n"));
      EXPECT_EQ(outcome.status, 1) << words[0];
      EXPECT_EQ(outcome.err, "Invalid PostgreSQL connection string\n") << words[0];
    }
  }
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"database", "add", "Zero", "--url", "-"},
                                             {"user", "set", id, "--read", "--url", "-"}}) {
    SCOPED_TRACE(words[0]);
    const Outcome endless = tarvex(words, Launch::reading_file("/dev/zero"));
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.err, "Could not read the URL from stdin\nLonger than 65536 bytes\n");
  }
  DatabaseStore s = store();
  auto listed = s.list();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().users.size(), 1u);
  const keychain::Values left = urls_marked(s.keychain(), mark);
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
  ASSERT_EQ(tarvex({"user", "set", kept, "--write", "--url", "-"},
                   Launch::reading("postgres://writer:w@" + mark + ".invalid/app"))
                .status,
            0);
  DatabaseStore s = store();
  const auto before = s.list();
  ASSERT_TRUE(before.has_value());
  const keychain::Values items = urls_marked(s.keychain(), mark);
  ASSERT_EQ(items.size(), 3u);

  int ready[2], release[2];
  // Not inherited by the commands, which would keep the holder waiting.
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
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
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);
  ASSERT_EQ(taken, 'y') << "the other process holds the write lock";

  struct Command {
    std::vector<std::string> words;
    std::string input;
    Started started;
    std::optional<std::chrono::steady_clock::time_point> signalled;
    std::optional<std::chrono::steady_clock::duration> took;
    int status = 0;
  };
  Command commands[] = {
      {{"user", "set", kept, "--write", "--url", "-"},
       "postgres://other:o@" + mark + ".invalid/app",
       {},
       {},
       {},
       0},
      {{"user", "remove", kept}, "", {}, {}, {}, 0},
      {{"database", "remove", removed}, "", {}, {}, {}, 0},
      {{"database", "add", "New", "--url", "-"},
       "postgres://new:n@" + mark + ".invalid/app",
       {},
       {},
       {},
       0},
  };
  for (Command& c : commands) c.started = start(c.words, Launch::reading(c.input));
  // Each is sent its signal once it sleeps between tries for the lock (after
  // a second where /proc does not tell).
  const auto begun = std::chrono::steady_clock::now();
  const auto deadline = begun + std::chrono::seconds(20);
  std::size_t left = std::size(commands);
  while (left > 0 && std::chrono::steady_clock::now() < deadline) {
    for (Command& c : commands) {
      if (c.took) continue;
      const auto now = std::chrono::steady_clock::now();
      if (!c.signalled) {
        const std::optional<bool> asleep = sleeping(c.started.pid);
        if (asleep.value_or(now - begun > std::chrono::seconds(1))) {
          c.signalled = std::chrono::steady_clock::now();
          kill(c.started.pid, SIGINT);
        }
        continue;
      }
      if (waitpid(c.started.pid, &c.status, WNOHANG) == c.started.pid) {
        c.took = now - *c.signalled;
        --left;
      } else if (now - *c.signalled > std::chrono::seconds(5)) {
        // Still waiting: the lock is let go below, and it ends.
        c.took = now - *c.signalled;
        --left;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  close(release[1]);
  int holder_status = 0;
  ASSERT_EQ(waitpid(holder, &holder_status, 0), holder);
  for (Command& c : commands) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    const Outcome outcome = finish(c.started);  // reaps one that was still waiting
    if (WIFEXITED(c.status) || WIFSIGNALED(c.status)) {
      EXPECT_TRUE(WIFSIGNALED(c.status) && WTERMSIG(c.status) == SIGINT)
          << "status " << c.status << ": " << outcome.err;
    } else {
      EXPECT_EQ(outcome.signal, SIGINT) << outcome.err;
    }
    ASSERT_TRUE(c.took.has_value()) << "never started waiting";
    // A few tens of milliseconds: the wait looks at the request every 20 ms.
    EXPECT_LT(*c.took, std::chrono::seconds(3));
  }
  const auto after = s.list();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after, *before) << "the catalogue changed";
  EXPECT_EQ(urls_marked(s.keychain(), mark), items) << "the keyring changed";
}

}  // namespace
}  // namespace tarvex::cli
