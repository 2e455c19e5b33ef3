// Chains the read-only check lets through must be ones SQLite handles: at
// growing lengths, every text of every chain shape that the check accepts
// is prepared and stepped by the real SQLite in a child process, on the
// main thread and on a thread with the default stack, and the child must
// end normally (an error from SQLite is fine; a crash is not). The longest
// lengths must be refused by the check, except where SQLite's own limits
// refuse them.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "engine/statement.h"
#include "engine/statement_chains_test_support.h"
#include "util/sqlite.h"

namespace tarvex {
namespace {

using test::chain;
using test::limited_by_database;
using test::nest;

const test::ChainShape kShapes[] = {
    chain("COLLATE", "SELECT 'a'", " COLLATE \"C\""),
    chain("COLLATE in ORDER BY", "SELECT a FROM t ORDER BY a", " COLLATE binary"),
    chain("COLLATE in GROUP BY", "SELECT a FROM t GROUP BY a", " COLLATE binary"),
    chain("COLLATE in WHERE", "SELECT a FROM t WHERE a", " COLLATE binary", " = 'x'"),
    chain("COLLATE in a window", "SELECT max(a) OVER (ORDER BY a", " COLLATE binary", ") FROM t"),
    chain("COLLATE of a CASE operand", "SELECT CASE a", " COLLATE nocase",
          " WHEN 'x' THEN 1 END FROM t"),
    chain("ISNULL", "SELECT a FROM t WHERE a", " ISNULL"),
    chain("NOT NULL", "SELECT 1", " NOT NULL"),
    chain("IS NULL", "SELECT 1", " IS NULL"),
    limited_by_database(chain("IS", "SELECT 1", " IS 1")),
    chain("prefix minus", "SELECT ", "- ", "1"),
    chain("NOT", "SELECT ", "NOT ", "1"),
    chain("tilde", "SELECT ", "~", "1"),
    limited_by_database(chain("plus", "SELECT 1", " + 1")),
    limited_by_database(chain("concatenation", "SELECT 'a'", " || 'a'")),
    limited_by_database(chain("AND", "SELECT 1", " AND 1")),
    limited_by_database(chain("LIKE", "SELECT 'a'", " LIKE 'a'")),
    limited_by_database(chain("->", "SELECT '{}'", " -> 'a'")),
    limited_by_database(chain("IN", "SELECT 1", " IN (1)")),
    limited_by_database(chain("BETWEEN", "SELECT 1", " BETWEEN 1 AND 1")),
    limited_by_database(chain("UNION", "SELECT 1", " UNION SELECT 1")),
    limited_by_database(chain("joins", "SELECT 1 FROM t", " JOIN t AS u")),
    nest("parentheses", "SELECT ", "(", "1", ")"),
    nest("CAST", "SELECT ", "CAST(", "1", " AS int)"),
    nest("scalar subqueries", "SELECT ", "(SELECT ", "1", ")"),
    nest("derived tables", "SELECT * FROM ", "(SELECT * FROM ", "t", ")"),
    nest("CASE", "SELECT ", "CASE WHEN 1 THEN ", "1", " END"),
    test::cte_chain("common table expressions", 0, 100000),
    test::cte_chain("common table expressions through derived tables", 10, 10000),
    test::cte_chain("common table expressions through deep derived tables", 24, 3000),
};

// Prepares and steps `sql` on a fresh database; SQLite's errors are fine,
// and a progress handler ends long runs.
void prepare_and_step(const std::string& sql) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite::Connection db(raw);
  sqlite3_exec(db.get(), "CREATE TABLE t(a TEXT)", nullptr, nullptr, nullptr);
  int calls = 0;
  sqlite3_progress_handler(
      db.get(), 1000, [](void* count) { return ++*static_cast<int*>(count) > 1000 ? 1 : 0; },
      &calls);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK)
    return;
  sqlite::Statement owned(stmt);
  while (owned && sqlite3_step(owned.get()) == SQLITE_ROW) {
  }
}

// How a child that prepares and steps `sql`, on its main thread and then
// on a std::thread, ended: its exit status, or 128 + the signal.
int run_in_child(const std::string& sql) {
  const pid_t pid = fork();
  if (pid == 0) {
    prepare_and_step(sql);
    std::thread thread([&] { prepare_and_step(sql); });
    thread.join();
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// One test per shape, so the shapes run side by side and each has a time
// limit of its own.
class StatementChains : public ::testing::TestWithParam<test::ChainShape> {};

TEST_P(StatementChains, EveryAcceptedChainIsOneSqliteSurvives) {
  test::run_accepted_chains(
      std::span(&GetParam(), 1), SqlDialect::Sqlite, [](const std::string& sql) {
        EXPECT_EQ(run_in_child(sql), 0) << "SQLite died on a text the check accepts";
      });
}

INSTANTIATE_TEST_SUITE_P(Shapes, StatementChains, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<test::ChainShape>& shape) {
                           std::string name;
                           for (const char c : std::string_view(shape.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
                           }
                           return fmt::format("{}_{}", shape.index, name);
                         });

}  // namespace
}  // namespace tarvex
