// Runs the built `tarvex` against a keyring that is locked or does not
// answer (its daemon stopped): a database that counts as production because
// its environment marker could not be read must say it was the keyring, and a
// silent keyring must be given up within seconds. A keyring of the test's
// own: the shared one must stay usable by the tests running beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "testing/program.h"
#include "testing/services.h"
#include "testing/spawn_args.h"
#include "testing/tarvex_program.h"
#include "testing/temp_dir.h"

namespace tarvex::cli {
namespace {

using std::chrono::seconds;
using test::Outcome;

class KeyringTrouble : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same programs with-services.sh starts the shared keyring with.
    TARVEX_REQUIRE_KEYRING();
    std::string why;
    keyring = test::PrivateKeyring::start(why);
    ASSERT_NE(keyring, nullptr) << why;
  }

  // Runs the program on the private keyring.
  Outcome tarvex(const std::vector<std::string>& words) {
    // GIO keeps a few bytes of a D-Bus proxy whose start fails or is given
    // up (the unlock prompt of a locked keyring, the service of a silent one):
    // the sanitizer builds are told it is not the program's, with stacks deep
    // enough to see where it was made.
    return test::run(
        test::Launch(test::program_arguments(TARVEX_PROGRAM, words))
            .environment(test::program_environment(
                temp.path(), keyring->bus(),
                {"ASAN_OPTIONS=fast_unwind_on_malloc=0",
                 "LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions()})));
  }

  std::string suppressions() {
    const std::string path = (temp.path() / "leaks.supp").string();
    std::ofstream(path) << "leak:libgio-2.0.so\n";
    return path;
  }

  // Saves a SQLite database through the program (local by default); its id.
  std::string add_sqlite(const std::string& environment = "local") {
    const std::string path = (temp.path() / "app.sqlite").string();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t (a); INSERT INTO t VALUES (1);", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
    return test::added_id(
        tarvex({"database", "add", "App", "--file", path, "--environment", environment}));
  }

  test::TempDir temp;
  std::unique_ptr<test::PrivateKeyring> keyring;
};

// Continues the stopped daemon whatever the test's outcome.
class Continued {
 public:
  explicit Continued(int pid) : pid_(pid) {}
  Continued(const Continued&) = delete;
  Continued& operator=(const Continued&) = delete;
  ~Continued() { kill(pid_, SIGCONT); }

 private:
  int pid_;
};

TEST_F(KeyringTrouble, ALockedOrSilentKeyringIsNamedAndASilentOneIsGivenUpInSeconds) {
  struct Case {
    const char* name;
    bool stop;  // else lock the collection
    const char* reason;
  };
  for (const Case& c : {Case{"locked", false, "The keyring is locked"},
                        Case{"stopped", true, "The keyring did not answer"}}) {
    SCOPED_TRACE(c.name);
    const std::string id = add_sqlite();
    const Outcome before = tarvex({"query", "-d", id, "SELECT a FROM t"});
    ASSERT_EQ(before.status, 0) << before.err;

    std::unique_ptr<Continued> continued;
    if (c.stop) {
      ASSERT_EQ(kill(keyring->daemon(), SIGSTOP), 0);
      continued = std::make_unique<Continued>(keyring->daemon());
    } else {
      ASSERT_TRUE(keyring->lock());
    }

    // Still production by the rule, and the refusal says whose doing it is.
    const Outcome query = tarvex({"query", "-d", id, "SELECT a FROM t"});
    EXPECT_EQ(query.status, 1) << query.out;
    EXPECT_EQ(query.err,
              "This database's environment allows counting rows, not reading them: select "
              "nothing but count(*)\n" +
                  std::string(c.reason) +
                  ", so the database's environment could not be read and it is treated as "
                  "production\n");
    // GDBus alone would wait 25 s for each unanswered call.
    EXPECT_LT(query.took(), seconds(20));

    const Outcome list = tarvex({"database", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(" production "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(std::string(c.reason) +
                            ", so the environments could not be read and every database is "
                            "shown as production."),
              std::string::npos)
        << list.out;
    EXPECT_LT(list.took(), seconds(20));

    // A new keyring for the next case: this one is locked or was stopped.
    continued.reset();
    std::string why;
    keyring.reset();
    keyring = test::PrivateKeyring::start(why);
    ASSERT_NE(keyring, nullptr) << why;
  }
}

// Every environment allows reading a schema, so a keyring that does not
// answer holds up neither a table list nor a table's description: the
// environment is not asked for. Timed from each command's start: its run
// with an answering keyring takes a small part of a second.
TEST_F(KeyringTrouble, ASilentKeyringDoesNotHoldUpReadingASchema) {
  const std::string local = add_sqlite("local");
  const std::string production = add_sqlite("production");
  ASSERT_EQ(kill(keyring->daemon(), SIGSTOP), 0);
  const Continued continued(keyring->daemon());
  for (const std::string& id : {local, production}) {
    SCOPED_TRACE(id);
    const Outcome tables = tarvex({"table", "list", "-d", id});
    EXPECT_EQ(tables.status, 0) << tables.err;
    EXPECT_NE(tables.out.find('t'), std::string::npos) << tables.out;
    const Outcome table = tarvex({"table", "show", "-d", id, "t"});
    EXPECT_EQ(table.status, 0) << table.err;
    // The keyring's own time-out is 4 s.
    for (const Outcome* run : {&tables, &table}) {
      EXPECT_LT(run->took(), std::chrono::milliseconds(1500));
      std::cout << "the command ended "
                << std::chrono::duration_cast<std::chrono::milliseconds>(run->took()).count()
                << " ms after its start\n";
    }
  }
}

}  // namespace
}  // namespace tarvex::cli
