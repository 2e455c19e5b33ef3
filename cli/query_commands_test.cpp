// `tarvex query`, `table list` and `table show` end to end on real SQLite
// files in a temporary catalogue folder.
#include "cli/query_commands.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands_test_support.h"
#include "cli/output_test_support.h"

namespace tarvex::cli {
namespace {

using test::CommandOutcome;
using test::CommandsTest;
using test::lines_of;
using test::sgr_of;

// Two tables and a view. Customer 1 (Ada) has orders of 12.5 and 3, so big_orders holds orders 1
// and 3. The orders table has three rows, which several tests count.
constexpr const char* kShop =
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customers(id),"
    " total REAL);"
    "CREATE VIEW big_orders AS SELECT * FROM orders WHERE total > 10;"
    "INSERT INTO customers VALUES (1, 'Ada'), (2, 'Linus');"
    "INSERT INTO orders VALUES (1, 1, 12.5), (2, 1, 3), (3, 2, 40);";

// Every saved query's link starts with this; the rest is the key passed to saved_query.
constexpr std::string_view kLinkPrefix = "tarvex://query/";

class QueryCommandTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    // Each test gets the Shop database registered in a fresh catalogue; id is its catalogue id,
    // passed after -d.
    id = add_sqlite("Shop", sqlite_file("shop.sqlite", kShop));
  }

  // The SQL saved under the link on the last line of the output.
  std::string saved_sql(const CommandOutcome& outcome) {
    const auto lines = lines_of(outcome.out);
    EXPECT_FALSE(lines.empty());
    // Without a link on the last line the test fails and the SQL is reported as empty.
    if (lines.empty() || !lines.back().starts_with(kLinkPrefix)) {
      ADD_FAILURE() << "no link at the end of:\n" << outcome.out;
      return {};
    }
    auto saved = store().saved_query(lines.back().substr(kLinkPrefix.size()));
    EXPECT_TRUE(saved.has_value());
    return saved ? saved->sql : std::string();
  }

  // Counts the rows of the catalogue's queries table directly, to check what the commands added to
  // the history.
  std::size_t history_size() {
    sqlite3_stmt* statement = nullptr;
    DatabaseStore s = store();
    sqlite3_prepare_v2(s.connection_for_testing(), "SELECT count(*) FROM queries", -1, &statement,
                       nullptr);
    sqlite3_step(statement);
    const auto n = static_cast<std::size_t>(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    return n;
  }

  // A fake opener that appends its argument count and arguments to `log`.
  std::string fake_opener(int status) {
    // Writes a shell script that appends "opened N:" and each argument in brackets as one line of
    // the log, then exits with status; one link gives "opened 1: [link]".
    std::string path = (temp.path() / "opener").string();
    std::ofstream(path) << "#!/bin/sh\nprintf 'opened %s:' \"$#\" >> '" << log_path()
                        << "'\nprintf ' [%s]' \"$@\" >> '" << log_path() << "'\necho >> '"
                        << log_path() << "'\nexit " << status << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string log_path() const { return (temp.path() / "log").string(); }
  std::string read_log() const {
    std::ifstream in(log_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string id;
};

TEST_F(QueryCommandTest, PrintsTheResultAnEmptyLineAndTheLink) {
  const CommandOutcome outcome =
      tarvex({"query", "-d", id, "SELECT name FROM customers ORDER BY id"});
  // The second-to-last line is the empty separator and the one above it is the summary.
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto lines = lines_of(outcome.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "name");
  EXPECT_EQ(lines[2], "Ada");
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines[lines.size() - 3], "2 rows");
  EXPECT_EQ(saved_sql(outcome), "SELECT name FROM customers ORDER BY id");
  EXPECT_EQ(outcome.err, "");
}

TEST_F(QueryCommandTest, StandardInputIsTheSqlExactlyAsGiven) {
  // The trailing line feed must survive into the saved SQL, showing the input is not trimmed.
  input = "SELECT count(*) AS n FROM orders\n";
  const CommandOutcome outcome = tarvex({"query", "-d", id, "-"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Exactly one read of the fake standard input took place.
  EXPECT_EQ(input_reads, 1);
  EXPECT_EQ(saved_sql(outcome), input);
  // Twelve bytes cover the heading n, its dash rule, the value 3 and the summary "1 row".
  EXPECT_EQ(outcome.out.substr(0, 12), "n\n-\n3\n1 row\n") << outcome.out;
}

TEST_F(QueryCommandTest, OnlyADashAloneReadsStandardInput) {
  input = "SELECT 1";
  // A leading space makes the argument SQL, which fails to run, so stdin is never read.
  const CommandOutcome outcome = tarvex({"query", "-d", id, " -"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(input_reads, 0);
  EXPECT_EQ(outcome.out, "");
  // The error shows the SQL that was run: the argument itself.
  EXPECT_NE(outcome.err.find("1 │  -"), std::string::npos) << outcome.err;
}

TEST_F(QueryCommandTest, StandardInputThatCannotBeReadEndsTheCommand) {
  struct Case {
    std::string bytes;
    // When set, failure is the error the fake input reports instead of returning bytes.
    std::optional<std::error_code> failure;
    std::string cause;
  };
  // One case gives bytes that are not valid UTF-8, the other an input error; both must fail before
  // anything is saved.
  const std::vector<Case> cases = {
      {"SELECT '\xff'", std::nullopt,
       std::make_error_code(std::errc::illegal_byte_sequence).message()},
      {"", std::make_error_code(std::errc::io_error), "Input/output error"},
  };
  for (const Case& c : cases) {
    input = c.bytes;
    input_error = c.failure;
    const CommandOutcome outcome = tarvex({"query", "-d", id, "-"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("Could not read SQL from stdin\n")) << outcome.err;
    EXPECT_NE(outcome.err.find(c.cause), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(history_size(), 0u);
}

TEST_F(QueryCommandTest, TimeLimitsOutsideOneSecondToADayFailBeforeAnythingIsRead) {
  const std::string message = "Query time limit must be between 1 second and 24 hours\n";
  // The values 0 and 86401 lie just outside 1 to 86400; every command that takes --timeout must
  // reject them with the same message and no output.
  for (const std::string limit : {"0", "86401"}) {
    const std::vector<std::vector<std::string>> lines = {
        {"query", "-d", id, "-", "--timeout", limit},
        {"query", "-d", id, "-", "--open", "--timeout", limit},
        {"table", "list", "-d", id, "--timeout", limit},
        {"table", "show", "-d", id, "orders", "--timeout", limit},
        {"user", "privileges", id, "--timeout", limit},
    };
    for (const auto& line : lines) {
      const CommandOutcome outcome = tarvex(line);
      EXPECT_EQ(outcome.status, 1) << line[0];
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, message);
    }
  }
  // Input "-" is never read, because the time limit is checked first.
  EXPECT_EQ(input_reads, 0);
  // Nothing was saved, since every command failed before running.
  EXPECT_EQ(history_size(), 0u);
  // The edges themselves are allowed.
  EXPECT_EQ(tarvex({"query", "-d", id, "SELECT 1", "--timeout", "1"}).status, 0);
  EXPECT_EQ(tarvex({"query", "-d", id, "SELECT 1", "--timeout", "86400"}).status, 0);
}

TEST_F(QueryCommandTest, MalformedParameterEndsTheCommandFirst) {
  input = "SELECT ?1";
  // The parameter is malformed and the limit 0 is out of range; only the parameter error shows,
  // because it is checked first, and stdin stays unread.
  const CommandOutcome outcome =
      tarvex({"query", "-d", id, "-", "--param", "99999999999999999999", "--timeout", "0"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(input_reads, 0);
  EXPECT_TRUE(outcome.err.starts_with("Parameter 1")) << outcome.err;
}

TEST_F(QueryCommandTest, ParametersAreBoundInOrder) {
  const CommandOutcome outcome =
      tarvex({"query", "-d", id, "SELECT ?1 + ?2 AS sum", "--param", "40", "--param", "2"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // ?1 + ?2 with 40 and 2 gives 42; the leading space right-aligns the number to the width of the
  // heading sum.
  EXPECT_EQ(lines_of(outcome.out)[2], " 42");
}

TEST_F(QueryCommandTest, AFailedSaveToTheHistoryPrintsNoRows) {
  {
    DatabaseStore s = store();
    // A trigger that aborts every insert into queries makes each save fail, both after running and
    // on the --open path.
    ASSERT_EQ(sqlite3_exec(s.connection_for_testing(),
                           "CREATE TRIGGER refuse BEFORE INSERT ON queries "
                           "BEGIN SELECT RAISE(ABORT, 'history is full'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  // The loop covers both the run-and-save path and the --open path.
  for (const bool open : {false, true}) {
    std::vector<std::string> line = {"query", "-d", id, "SELECT name FROM customers"};
    if (open) line.emplace_back("--open");
    const CommandOutcome outcome = tarvex(line);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err, "");
    // The rows were fetched but must appear nowhere, since the save comes before any printing.
    EXPECT_EQ(outcome.err.find("Ada"), std::string::npos);
  }
  // The opener log stays empty: with --open the save fails before the opener is started.
  EXPECT_EQ(read_log(), "");
}

TEST_F(QueryCommandTest, ARefusedWriteShowsItsErrorAndSavesNothing) {
  const CommandOutcome outcome = tarvex({"query", "-d", id, "DELETE FROM orders"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  // The refusal comes from running the statement, so nothing reaches the history.
  EXPECT_TRUE(outcome.err.starts_with("Only read-only statements are supported")) << outcome.err;
  EXPECT_EQ(history_size(), 0u);
}

TEST_F(QueryCommandTest, ProductionDatabasesOnlyCountRows) {
  // A second entry for the same file, marked as production, accepts count(*) but refuses a plain
  // read of rows.
  const std::string production =
      add_sqlite("Shop copy", (temp.path() / "shop.sqlite").string(), Environment::Production);
  const CommandOutcome count = tarvex({"query", "-d", production, "SELECT count(*) FROM orders"});
  EXPECT_EQ(count.status, 0) << count.err;
  const CommandOutcome rows = tarvex({"query", "-d", production, "SELECT * FROM orders"});
  EXPECT_EQ(rows.status, 1);
  EXPECT_EQ(rows.out, "");
  EXPECT_NE(rows.err, "");
}

TEST_F(QueryCommandTest, ASqliteQueryPlanPrintsAsATree) {
  const CommandOutcome outcome = tarvex(
      {"query", "-d", id,
       "EXPLAIN QUERY PLAN SELECT * FROM orders JOIN customers ON customers.id = customer_id"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto lines = lines_of(outcome.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "QUERY PLAN");
  // Nodes are drawn with box-drawing branches; the first child of the root here is the scan of
  // orders.
  EXPECT_EQ(lines[1], "├── SCAN orders");
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_TRUE(lines.back().starts_with(kLinkPrefix));
}

TEST_F(QueryCommandTest, OpenSavesPrintsTheLinkAndThenStartsTheOpener) {
  settings.opener = fake_opener(0);
  // A write is neither vetted nor run on this path.
  const CommandOutcome outcome = tarvex({"query", "-d", id, "DELETE FROM orders", "--open"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto lines = lines_of(outcome.out);
  // With --open only the link is printed: no rows and no summary.
  ASSERT_EQ(lines.size(), 1u) << outcome.out;
  EXPECT_EQ(saved_sql(outcome), "DELETE FROM orders");
  // The opener gets exactly one argument, the printed link.
  EXPECT_EQ(read_log(), "opened 1: [" + lines[0] + "]\n");
  // Nothing was deleted.
  EXPECT_EQ(lines_of(tarvex({"query", "-d", id, "SELECT count(*) FROM orders"}).out)[2],
            "       3");
}

TEST_F(QueryCommandTest, TheLinkIsOutBeforeTheOpenerStarts) {
  // Standard output into the same file the opener writes to.
  class FileTerminal final : public Terminal {
   public:
    explicit FileTerminal(std::string path) : path_(std::move(path)) {}
    bool is_terminal(Stream) const override { return false; }
    std::optional<WindowSize> window_size(Stream) const override { return std::nullopt; }
    void write(Stream stream, std::string_view bytes) override {
      // Each write opens, appends and closes the file, so the bytes are on disk before the opener
      // appends to the same file.
      if (stream == Stream::Stdout) std::ofstream(path_, std::ios::app) << bytes;
    }

   private:
    std::string path_;
  };
  settings.opener = fake_opener(0);
  FileTerminal file(log_path());
  ScopedTerminal scoped(file);
  std::vector<std::string> args = {"tarvex", "query", "-d", id, "SELECT 1", "--open"};
  const EntryOutcome outcome =
      entry(args, {}, [this](Cli cli) { return run_with(std::move(cli), settings); });
  ASSERT_EQ(outcome.status, 0);
  const auto lines = lines_of(read_log());
  // Two lines in this order show that the link was written before the opener ran.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with(kLinkPrefix));
  EXPECT_EQ(lines[1], "opened 1: [" + lines[0] + "]");
}

TEST_F(QueryCommandTest, AnOpenerThatFailsOrIsMissingEndsTheCommandAfterTheLink) {
  struct Case {
    std::string opener;
    std::string err;
  };
  // A script that sends itself SIGTERM ends by a signal, which open_link rejects through WIFEXITED
  // even though no exit status is set.
  const std::string killed = (temp.path() / "killed").string();
  std::ofstream(killed) << "#!/bin/sh\nkill -TERM $$\n";
  ::chmod(killed.c_str(), 0755);
  // Exit status 3, death by a signal and a missing program all give the same first line of the
  // error.
  const std::vector<Case> cases = {
      {fake_opener(3), "Could not open the link\n"},
      {killed, "Could not open the link\n"},
      {(temp.path() / "missing").string(), "Could not open the link\n"},
  };
  for (const Case& c : cases) {
    settings.opener = c.opener;
    const CommandOutcome outcome = tarvex({"query", "-d", id, "SELECT 1", "--open"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.out.starts_with(kLinkPrefix)) << outcome.out;
    EXPECT_TRUE(outcome.err.starts_with(c.err)) << outcome.err;
  }
  // A missing program adds the system's cause; one that ran adds nothing.
  const auto missing = lines_of(tarvex({"query", "-d", id, "SELECT 1", "--open"}).err);
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_NE(missing[1].find("No such file or directory"), std::string::npos) << missing[1];
  settings.opener = killed;
  EXPECT_EQ(tarvex({"query", "-d", id, "SELECT 1", "--open"}).err, "Could not open the link\n");
  // The query stays in the history.
  EXPECT_EQ(history_size(), 1u);
}

TEST_F(QueryCommandTest, TableListShowsNamesAndKinds) {
  const CommandOutcome outcome = tarvex({"table", "list", "-d", id});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Without a terminal the list is plain, and there is no schema column because no SQLite table
  // here has a schema.
  EXPECT_EQ(outcome.out,
            "name       | kind\n"
            "-----------+------\n"
            "big_orders | view\n"
            "customers  | table\n"
            "orders     | table\n");
}

TEST_F(QueryCommandTest, AnEmptyDatabaseHasABlueNotice) {
  const std::string empty =
      add_sqlite("Empty", sqlite_file("empty.sqlite", "PRAGMA user_version = 1;"));
  EXPECT_EQ(tarvex({"table", "list", "-d", empty}).out, "No tables or views.\n");
  // The second argument true runs the command as on a terminal, which colours the notice with SGR
  // 34.
  const CommandOutcome tty = tarvex({"table", "list", "-d", empty}, true);
  EXPECT_EQ(tty.status, 0);
  EXPECT_EQ(tty.out, sgr_of("34", "No tables or views.") + "\n");
}

TEST_F(QueryCommandTest, TableShowDescribesTheTable) {
  const CommandOutcome outcome = tarvex({"table", "show", "-d", id, "orders"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The description starts with the name and the kind in parentheses.
  EXPECT_TRUE(outcome.out.starts_with("orders (table)\n")) << outcome.out;
  EXPECT_NE(outcome.out.find("customer_id"), std::string::npos);
  // An unknown table fails the command with nothing on standard output.
  const CommandOutcome missing = tarvex({"table", "show", "-d", id, "nowhere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
}

TEST_F(QueryCommandTest, TableShowOpenPrintsAndOpensTheLinkWithoutReadingTheTable) {
  settings.opener = fake_opener(0);
  // The time limit is not checked and the file is not read on this path.
  std::filesystem::remove(temp.path() / "shop.sqlite");
  const CommandOutcome outcome =
      tarvex({"table", "show", "-d", id, "orders", "--open", "--timeout", "0"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "tarvex://databases/" + id + "/tables/orders\n");
  EXPECT_EQ(read_log(), "opened 1: [tarvex://databases/" + id + "/tables/orders]\n");
}

TEST_F(QueryCommandTest, UnknownDatabasesAreReportedByTheCatalogue) {
  for (const auto& line :
       std::vector<std::vector<std::string>>{{"query", "-d", "nope", "SELECT 1"},
                                             {"table", "list", "-d", "nope"},
                                             {"table", "show", "-d", "nope", "orders"}}) {
    // An id the catalogue does not know fails each command with nothing on standard output.
    const CommandOutcome outcome = tarvex(line);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err, "");
  }
}

}  // namespace
}  // namespace tarvex::cli
