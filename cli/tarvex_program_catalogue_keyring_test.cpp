// Runs the built `tarvex` where it meets other processes: the test keyring
// (or a session bus where none answers), a standard output whose reader has
// gone, and another program holding the catalogue's write lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/program.h"
#include "testing/services.h"
#include "testing/spawn_args.h"
#include "testing/temp_dir.h"

namespace tarvex::cli {
namespace {

using test::Outcome;

constexpr const char* nowhere = "unix:path=/nonexistent/tarvex-test-bus";

class ProgramCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { TARVEX_REQUIRE_KEYRING(); }

  // Runs the program on the given bus (the test keyring by default); with
  // `closed_output` its standard output is a pipe nobody reads any more.
  Outcome tarvex(const std::vector<std::string>& words, const std::string& bus = "",
                 bool closed_output = false) {
    return test::run(test::Launch(test::program_arguments(TARVEX_PROGRAM, words))
                         .environment(test::program_environment(
                             temp.path(), bus.empty() ? *test::keyring_bus() : bus))
                         .output(closed_output ? test::Output::Unread : test::Output::Pipe));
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
    EXPECT_EQ(added.status, 0) << added.err;
    const std::size_t open = added.out.find('(');
    if (open == std::string::npos) return "";
    ids.push_back(added.out.substr(open + 1, 36));
    return ids.back();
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
    const Outcome outcome = tarvex(c.words, c.bus, true);
    EXPECT_EQ(outcome.signal, SIGPIPE) << "status " << outcome.status << ": " << outcome.err;
  }
}

// With no keyring on the bus: a production SQLite database needs none and is
// saved; what does need it says that it could not be reached, and leaves the
// catalogue as it was.
TEST_F(ProgramCatalogueTest, WithoutAKeyringTheUserIsToldSoAndNothingIsHalfDone) {
  const std::string saved = add_sqlite("production", nowhere);
  ASSERT_FALSE(saved.empty());

  const Outcome local = tarvex(
      {"database", "add", "Local", "--file", sqlite_file(), "--environment", "local"}, nowhere);
  EXPECT_EQ(local.status, 1);
  EXPECT_EQ(local.err, "Could not save to the keyring\nThe keyring could not be reached\n");

  const Outcome removed = tarvex({"database", "remove", saved}, nowhere);
  EXPECT_EQ(removed.status, 1);
  EXPECT_EQ(removed.err, "Could not remove from the keyring\nThe keyring could not be reached\n");
  EXPECT_EQ(removed.err.find("orphaned"), std::string::npos);

  const Outcome listed = tarvex({"database", "list"}, nowhere);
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

}  // namespace
}  // namespace tarvex::cli
