// Runs the built `tarvex` with the test keyring and a temporary catalogue
// folder: SQL and URLs read from the process's real standard input, and time
// limits refused before standard input is touched.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/store.h"
#include "cli/output_test_support.h"
#include "testing/program.h"
#include "testing/services.h"
#include "testing/tarvex_program.h"
#include "testing/unreadable_sqlite.h"

namespace tarvex::cli {
namespace {

using output_test::lines_of;
using test::Input;
using test::Outcome;

class ProgramTest : public test::SavedDatabasesTest {
 protected:
  ProgramTest() : SavedDatabasesTest(TARVEX_PROGRAM) {}

  void SetUp() override { TARVEX_REQUIRE_KEYRING(); }

  // Runs the program with the given standard input, and standard output
  // into a pipe or else `stdout_file`.
  Outcome tarvex(const std::vector<std::string>& words, Input input = Input::Text,
                 const std::string& bytes = "", const char* stdout_file = nullptr) {
    test::Launch started = launch(words);
    if (input == Input::Text) {
      started.text(bytes);
    } else {
      started.input(input);
    }
    if (stdout_file != nullptr) started.output_file(stdout_file);
    return test::run(std::move(started));
  }

  // The catalogue as the application opens it, with the test keyring.
  std::optional<DatabaseStore> store() {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", test::keyring_bus()->c_str(), 1);
    auto opened = DatabaseStore::open(temp.path() / "Tarvex", Caller::App);
    EXPECT_TRUE(opened.has_value()) << opened.error().display();
    if (!opened) return std::nullopt;
    return std::move(*opened);
  }

  // Saves a local SQLite database through the program; its id.
  std::string add_sqlite() {
    const std::string path = (temp.path() / "app.sqlite").string();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t (a); INSERT INTO t VALUES (1), (2);", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    return remember(tarvex({"database", "add", "App", "--file", path, "--environment", "local"}));
  }
};

TEST_F(ProgramTest, SqlFromStandardInputIsRunAsGiven) {
  const std::string id = add_sqlite();
  const std::string sql = "SELECT count(*) AS n FROM t\n";
  const Outcome outcome = tarvex({"query", "-d", id, "-"}, Input::Text, sql);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto lines = lines_of(outcome.out);
  ASSERT_EQ(lines.size(), 6u) << outcome.out;
  EXPECT_EQ(lines[2], "2");
  auto s = store();
  ASSERT_TRUE(s.has_value());
  auto saved = s->saved_query(lines[5].substr(std::string_view("tarvex://query/").size()));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->sql, sql);
}

TEST_F(ProgramTest, StandardInputThatIsNotTextOrIsMissing) {
  const std::string id = add_sqlite();
  const Outcome binary = tarvex({"query", "-d", id, "-"}, Input::Text, "SELECT '\xc3'");
  EXPECT_EQ(binary.status, 1);
  EXPECT_TRUE(binary.err.starts_with("Could not read SQL from stdin\n")) << binary.err;
  // A program started without standard input reads it as empty, never the
  // catalogue's own files that would otherwise take its place.
  const Outcome closed = tarvex({"query", "-d", id, "-"}, Input::Closed);
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "Provide exactly one SQL statement, and no more\n");
}

TEST_F(ProgramTest, TimeLimitsAreRefusedBeforeStandardInputIsRead) {
  const std::string id = add_sqlite();
  // Standard input never ends: reading it would hang.
  for (const std::string limit : {"0", "86401"}) {
    const Outcome outcome = tarvex({"query", "-d", id, "-", "--timeout", limit}, Input::HeldOpen);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Query time limit must be between 1 second and 24 hours\n");
  }
}

TEST_F(ProgramTest, UrlFromStandardInputLosesItsCrLf) {
  const std::string url = "postgresql://reader:pw@db.invalid:5432/app";
  const Outcome added =
      tarvex({"database", "add", "Live", "--url", "-"}, Input::Text, url + "\r\n");
  ASSERT_EQ(added.status, 0) << added.err;
  remember(added);
  EXPECT_EQ(added.out.find("db.invalid"), std::string::npos);
  auto s = store();
  ASSERT_TRUE(s.has_value());
  auto item = s->credential(ids.back(), CredentialRole::Read);
  ASSERT_TRUE(item.has_value()) << item.error().display();
  auto saved = s->keychain().load(*item);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, url);
  const Outcome listed = tarvex({"database", "list"});
  EXPECT_EQ(listed.out.find("db.invalid"), std::string::npos) << listed.out;
}

// --open hands the link to the opener the tool was built with, found on
// PATH; without one there, the error names the opener that is missing.
TEST_F(ProgramTest, OpenStartsTheOpenerOnPathOrNamesTheMissingOne) {
  const std::string id = add_sqlite();
  const std::filesystem::path found = temp.path() / "found";
  const std::filesystem::path none = temp.path() / "none";
  std::filesystem::create_directories(found);
  std::filesystem::create_directories(none);
  const std::filesystem::path log = temp.path() / "opened";
  const std::filesystem::path opener = found / TARVEX_LINK_OPENER;
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << log.string() << "'\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  const std::vector<std::string> words = {"query", "-d", id, "SELECT 1", "--open"};

  const Outcome opened = test::run(launch(words, {}, {"PATH=" + found.string()}));
  EXPECT_EQ(opened.status, 0) << opened.err;
  const auto lines = lines_of(opened.out);
  ASSERT_EQ(lines.size(), 1u) << opened.out;
  std::ifstream in(log);
  const std::string given{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(given, "1\n" + lines[0] + "\n");

  const Outcome missing = test::run(launch(words, {}, {"PATH=" + none.string()}));
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.starts_with("tarvex://query/")) << missing.out;
  EXPECT_EQ(missing.err, std::string("Could not open the link\nCould not start ") +
                             TARVEX_LINK_OPENER + ": No such file or directory\n");
}

TEST_F(ProgramTest, ResultsThatCannotBeWrittenFailTheQuery) {
  const std::string id = add_sqlite();
  const Outcome full = tarvex({"query", "-d", id, "SELECT a FROM t"}, Input::Text, "", "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "Could not write to standard output: No space left on device\n");
}

TEST_F(ProgramTest, AnIdThatIsNotSavedIsNotFoundWithOrWithoutOpen) {
  const std::string unsaved = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  const Outcome run = tarvex({"query", "-d", unsaved, "SELECT 1"});
  const Outcome opened = tarvex({"query", "-d", unsaved, "--open", "SELECT 1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Saved database or connection details not found\n");
  EXPECT_EQ(opened.status, 1);
  EXPECT_EQ(opened.err, run.err);
  EXPECT_EQ(opened.out, "");
}

// A file SQLite cannot read (not a database, a journal left by a program
// that died while writing, locked by another process) fails as the file,
// with SQLite's code, never as SQL the user did not write.
TEST_F(ProgramTest, AFileSqliteCannotReadIsNotBlamedOnSql) {
  // Held by this process while the command runs in its own.
  const test::UnreadableSqlite unreadable;
  for (const test::UnreadableSqlite::File& c : unreadable.files()) {
    SCOPED_TRACE(c.path.string());
    const Outcome added =
        tarvex({"database", "add", "File", "--file", c.path.string(), "--environment", "local"});
    ASSERT_EQ(added.status, 0) << added.err;
    remember(added);
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"table", "list", "-d", ids.back()}, {"table", "show", "-d", ids.back(), "t"}}) {
      const Outcome listed = tarvex(words);
      EXPECT_EQ(listed.status, 1);
      EXPECT_NE(listed.err.find(std::string("SQLite code ") + c.code), std::string::npos)
          << listed.err;
      EXPECT_TRUE(listed.err.starts_with("Could not open the SQLite database read-only\n"))
          << listed.err;
      for (const char* blame : {"SQL statement", "query", "Error code"}) {
        EXPECT_EQ(listed.err.find(blame), std::string::npos) << listed.err;
      }
    }
  }
}

}  // namespace
}  // namespace tarvex::cli
