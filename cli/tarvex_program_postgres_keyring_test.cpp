// Runs the built `tarvex` against the test server with the test keyring and
// a temporary catalogue folder: the server's notices never reach the
// terminal, a statement the server cannot stop ends soon after its time
// limit, and a privilege check shows only beside the URL it checked.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "testing/postgres_support.h"
#include "testing/program.h"
#include "testing/services.h"
#include "testing/tarvex_program.h"
#include "testing/temp_dir.h"

namespace tarvex::cli {
namespace {

using Clock = std::chrono::steady_clock;
using test::Outcome;

class PostgresProgramTest : public test::SavedDatabasesTest {
 protected:
  PostgresProgramTest() : SavedDatabasesTest(TARVEX_PROGRAM) {}

  void SetUp() override {
    TARVEX_REQUIRE_KEYRING();
    TARVEX_REQUIRE_POSTGRES(server);
    server_ = &server;
  }

  // Runs the program with `input` on its standard input, on the catalogue
  // under `home` (the test's own by default).
  Outcome tarvex(const std::vector<std::string>& words, const std::string& input = "",
                 const std::filesystem::path& home = {}) {
    return test::run(launch(words, home).text(input));
  }

  // Saves a database through the program; its id.
  std::string add(const std::vector<std::string>& target) {
    std::vector<std::string> words = {"database", "add", "Db"};
    words.insert(words.end(), target.begin(), target.end());
    words.insert(words.end(), {"--environment", "local"});
    return remember(tarvex(words));
  }

  // The test server's URL with `application_name` set.
  std::string url(const std::string& application) const {
    return fmt::format("{}&application_name={}", server_->url, application);
  }

  // True once the server has a session for `application`.
  bool connected(const std::string& application) const {
    std::string conninfo = fmt::format("{} sslmode=verify-full sslrootcert={}",
                                       test::key_value_text(*server_), server_->ca_file);
    pq::Connection conn(PQconnectdb(conninfo.c_str()));
    std::string sql = fmt::format(
        "SELECT count(*) FROM pg_stat_activity WHERE application_name = '{}'", application);
    pq::Result r(PQexec(conn.get(), sql.c_str()));
    return PQresultStatus(r.get()) == PGRES_TUPLES_OK &&
           std::string_view(PQgetvalue(r.get(), 0, 0)) != "0";
  }

  const test::PostgresServer* server_ = nullptr;
};

TEST_F(PostgresProgramTest, NoticesAndWarningsOfTheServerNeverReachTheTerminal) {
  const std::string schema = test::unique_name("tarvex_notice");
  test::admin(*server_,
              fmt::format("CREATE SCHEMA {0};"
                          "CREATE FUNCTION {0}.noisy() RETURNS int LANGUAGE plpgsql AS $$ BEGIN"
                          " RAISE NOTICE E'hello \\x1b[31mred';"
                          " RAISE WARNING E'careful \\x1b]0;title\\x07';"
                          " RETURN 1; END $$;",
                          schema));
  const std::string id = add({"--url", server_->url});
  const Outcome outcome = tarvex({"query", "-d", id, fmt::format("SELECT {}.noisy()", schema)});
  test::admin(*server_, fmt::format("DROP SCHEMA {} CASCADE", schema));
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.out.find('\x1b'), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.err.find("hello"), std::string::npos) << outcome.err;
}

TEST_F(PostgresProgramTest, AStatementTheServerCannotStopEndsSoonAfterItsLimit) {
  struct Case {
    const char* name;
    std::string sql;
  };
  const Case cases[] = {{"100,000 CTEs", test::many_ctes(100000)},
                        {"100,000 nested comments", test::nested_comments(100000)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string application = test::unique_name("tarvex_cli_stop");
    const std::string id = add({"--url", url(application)});
    auto running = std::async(std::launch::async, [&] {
      return tarvex({"query", "-d", id, "--timeout", "1", "-"}, c.sql);
    });
    // The session appears just before the statement is sent.
    std::optional<Clock::time_point> sent;
    while (running.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout) {
      if (!sent && connected(application)) sent = Clock::now();
    }
    const Outcome outcome = running.get();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.starts_with("Query exceeded its time limit\n")) << outcome.err;
    // From the send: the limit, the server's grace of a second, and a
    // generous margin. A run whose own work before the send outlasted the
    // limit never sends; it ends from its deadline on.
    const auto from = sent.value_or(outcome.started + std::chrono::seconds(1));
    EXPECT_LT(outcome.ended - from, std::chrono::seconds(6));
    std::cout << c.name << ": the command ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(outcome.ended -
                                                                       outcome.started)
                     .count()
              << " ms after its start\n";
  }
}

TEST_F(PostgresProgramTest, OnSqliteTheSameTextsFail) {
  const std::string path = (temp.path() / "app.sqlite").string();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t (a)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  const std::string id = add({"--file", path});
  for (const std::string& sql : {test::many_ctes(100000), test::nested_comments(100000)}) {
    const Outcome outcome = tarvex({"query", "-d", id, "--timeout", "1", "-"}, sql);
    // Refused by the check (SQLite has no nested comments, and bounds its
    // CTEs), or stopped at the limit: a failure either way, never a result.
    EXPECT_EQ(outcome.status, 1) << outcome.out.substr(0, 400);
    EXPECT_TRUE(outcome.out.empty()) << outcome.out.substr(0, 400);
    std::cout << "SQLite: the command ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(outcome.ended -
                                                                       outcome.started)
                     .count()
              << " ms after its start\n";
  }
}

// A copy of the catalogue names the same keyring items as the original.
// When the copy saves another read user, the original's check of the user it
// saved no longer shows as "(checked)": the check was of another URL.
TEST_F(PostgresProgramTest, ACheckShowsNoLongerOnceACopySavedAnotherUrl) {
  const std::string role = test::unique_name("tarvex_checked");
  test::admin(*server_, fmt::format("CREATE ROLE {0} LOGIN PASSWORD 'pw-{0}'", role));
  const std::string reader =
      fmt::format("postgresql://{0}:pw-{0}@{1}:{2}/{3}?sslmode=verify-full&sslrootcert={4}", role,
                  server_->host, server_->port, server_->database, server_->ca_file);
  const std::string id = add({"--url", reader});
  const Outcome checked = tarvex({"user", "privileges", id});
  EXPECT_EQ(checked.status, 0) << checked.err;
  const auto users = [&](const std::filesystem::path& home) {
    const Outcome listed = tarvex({"database", "list"}, "", home);
    EXPECT_EQ(listed.status, 0) << listed.err;
    return listed.out;
  };
  EXPECT_NE(users(temp.path()).find("read-only (checked)"), std::string::npos)
      << users(temp.path());

  test::TempDir copy;
  std::filesystem::create_directories(copy.path() / "Tarvex");
  std::filesystem::copy_file(temp.path() / "Tarvex" / "tarvex.sqlite",
                             copy.path() / "Tarvex" / "tarvex.sqlite");
  const Outcome replaced =
      tarvex({"user", "set", id, "--read", "--url", "-"}, server_->url, copy.path());
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(users(copy.path()).find("(checked)"), std::string::npos) << "the copy's new user";
  const std::string original = users(temp.path());
  EXPECT_EQ(original.find("(checked)"), std::string::npos) << original;
  EXPECT_NE(original.find("read-only"), std::string::npos) << original;

  // Checked again, it shows again, for the URL saved now.
  const Outcome again = tarvex({"user", "privileges", id});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(users(temp.path()).find("read-only (CAN WRITE)"), std::string::npos);
  test::admin(*server_, "DROP ROLE " + role);
}

}  // namespace
}  // namespace tarvex::cli
