// Runs the built `tarvex` on SQLite files written by the release it carries,
// with the test keyring and a temporary catalogue folder: schemas, values,
// functions and virtual tables of current SQLite read as they were written;
// a catalogue written by an older SQLite read without a change; and no
// system libsqlite3 loaded, also once libpq and libsecret are.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/program.h"
#include "testing/services.h"
#include "testing/sqlite_file.h"
#include "testing/tarvex_program.h"

namespace tarvex::cli {
namespace {

using test::Outcome;

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SqliteProgramTest : public test::SavedDatabasesTest {
 protected:
  SqliteProgramTest() : SavedDatabasesTest(TARVEX_PROGRAM) {}

  void SetUp() override { TARVEX_REQUIRE_KEYRING(); }

  Outcome tarvex(const std::vector<std::string>& words, std::vector<std::string> more = {}) {
    return test::run(launch(words, {}, std::move(more)));
  }

  // Saves the database through the program; its id.
  std::string add(const std::vector<std::string>& target) {
    std::vector<std::string> words = {"database", "add", "Db"};
    words.insert(words.end(), target.begin(), target.end());
    words.insert(words.end(), {"--environment", "local"});
    return remember(tarvex(words));
  }
};

TEST_F(SqliteProgramTest, FilesOfTheCarriedReleaseAreReadAsWritten) {
  const std::filesystem::path file = temp.path() / "current.sqlite";
  test::make_sqlite_file(
      file,
      "CREATE TABLE prices (id INTEGER PRIMARY KEY, price INT DEFAULT 1_000);"
      "INSERT INTO prices (id) VALUES (1);"
      "CREATE TABLE docs (id INTEGER PRIMARY KEY, j BLOB);"
      "INSERT INTO docs VALUES (1, jsonb('{\"a\":1}'));"
      "CREATE TABLE people (first TEXT, last TEXT);"
      "INSERT INTO people VALUES ('Ada', 'Lovelace');"
      "CREATE VIEW names AS SELECT concat_ws(' ', first, last) AS name FROM people;"
      "CREATE VIRTUAL TABLE notes USING fts5(body);"
      "INSERT INTO notes VALUES ('carried along');"
      "CREATE VIRTUAL TABLE boxes USING rtree(id, x0, x1, y0, y1);"
      "INSERT INTO boxes VALUES (7, 0, 10, 0, 5);"
      "CREATE VIRTUAL TABLE shapes USING geopoly();"
      "INSERT INTO shapes (_shape) VALUES ('[[0,0],[2,0],[2,2],[0,0]]');");
  const std::string id = add({"--file", file.string()});

  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> pieces;  // in the output, in this order
  };
  const std::vector<Case> cases = {
      {{"table", "list", "-d", id},
       {"boxes ", "docs ", "names ", "notes ", "people ", "prices ", "shapes "}},
      {{"table", "show", "-d", id, "prices"}, {"price", "1_000"}},
      {{"query", "-d", id, "SELECT * FROM prices"}, {"id | price\n", " 1 |  1000\n"}},
      {{"query", "-d", id, "SELECT json_extract(j, '$.a') AS a FROM docs"}, {"a", "\n1\n"}},
      {{"query", "-d", id, "SELECT * FROM names"}, {"name", "\nAda Lovelace\n"}},
      {{"query", "-d", id, "SELECT body FROM notes WHERE notes MATCH 'carried'"},
       {"body", "\ncarried along\n"}},
      {{"query", "-d", id, "SELECT id FROM boxes WHERE x1 > 5"}, {"id\n", "\n 7\n"}},
      {{"query", "-d", id, "SELECT geopoly_area(_shape) AS area FROM shapes"},
       {"area\n", "\n 2.0\n"}},
      {{"query", "-d", id, "SELECT sqlite_version() AS v"}, {"v", "\n3.51.3\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words.back());
    const Outcome o = tarvex(c.words);
    EXPECT_EQ(o.status, 0) << o.err;
    std::size_t at = 0;
    for (const std::string& piece : c.pieces) {
      at = o.out.find(piece, at);
      ASSERT_NE(at, std::string::npos) << piece << " in\n" << o.out;
    }
  }
}

// The catalogue file is the same for every release: one an older SQLite
// wrote is read, and only read, as it stands.
TEST_F(SqliteProgramTest, ACatalogueWrittenByAnOlderSqliteIsReadUnchanged) {
  const std::filesystem::path file = temp.path() / "app.sqlite";
  test::make_sqlite_file(file, "CREATE TABLE t (a); INSERT INTO t VALUES (1);");
  add({"--file", file.string()});
  // Debian's own `sqlite3` (3.40) writes the whole catalogue anew.
  const std::filesystem::path catalogue = temp.path() / "Tarvex" / "tarvex.sqlite";
  const std::filesystem::path older = temp.path() / "older.sqlite";
  const Outcome vacuum = test::run(test::Launch(
      {"/usr/bin/sqlite3", catalogue.string(), "VACUUM INTO '" + older.string() + "'"}));
  ASSERT_EQ(vacuum.status, 0) << vacuum.err;
  std::filesystem::rename(older, catalogue);
  const std::string before = bytes_of(catalogue);
  // The release that last wrote the file, at offset 96 (big-endian).
  ASSERT_GE(before.size(), 100u);
  EXPECT_EQ(before.substr(96, 4), std::string("\x00\x2e\x63\x01", 4))  // 3040001
      << "the fixture was not written by SQLite 3.40.1";

  const Outcome listed = tarvex({"database", "list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("Db"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(ids.back()), std::string::npos) << listed.out;
  EXPECT_TRUE(bytes_of(catalogue) == before) << "the catalogue file changed";
}

// Neither the program's own libraries nor those it loads on first use
// (libsecret for the keyring, libpq for PostgreSQL) bring in the system's
// SQLite: the dynamic loader names every library it maps.
TEST_F(SqliteProgramTest, NoSystemSqliteIsLoadedAlongTheLazyLibraries) {
  // The URL goes to the keyring; a port nothing listens on still loads libpq.
  const std::string id = add({"--url", "postgresql://reader:pw@127.0.0.1:1/app"});
  const std::filesystem::path log = temp.path() / "loader";
  const Outcome o = tarvex({"query", "-d", id, "SELECT 1"},
                           {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + log.string()});
  EXPECT_EQ(o.status, 1) << o.out;
  std::string loaded;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    if (entry.path().filename().string().starts_with("loader.")) loaded += bytes_of(entry.path());
  }
  for (const char* library : {"libsecret-1.so", "libpq.so"}) {
    EXPECT_NE(loaded.find(library), std::string::npos) << library << " was not loaded";
  }
  EXPECT_EQ(loaded.find("libsqlite3"), std::string::npos) << "libsqlite3 was loaded";
}

}  // namespace
}  // namespace tarvex::cli
