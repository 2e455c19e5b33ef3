// Query runs on one thread: starting (refusals, the operation, the registry),
// applying answers (stale ones dropped, failures, tables and the table-list
// request), stopping, and the background functions run to completion against
// real SQLite files and a real catalogue.
#include "core/runs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/test_support.h"
#include "core/update.h"
#include "engine/diagnosis_internal.h"
#include "engine/statement.h"

namespace tarvex::app {
namespace {

namespace fs = std::filesystem;
using Running = wire::QueryRun::Running;
using Saved = wire::QueryRun::Saved;
using Never = wire::QueryRun::Never;

// The variant indexes of the command's effects: 0 Render, 1 Tables, 2 Query,
// 3 Cancel.
std::vector<std::uint32_t> kinds(const CoreCommand& command) {
  std::vector<std::uint32_t> out;
  // Only the variant index of each step's effect is kept, in step order, so tests compare the
  // sequence of effect kinds without their payloads.
  for (const auto& step : command.steps()) out.push_back(step.effect.index());
  return out;
}
// These must match the effect variant's order; reordering that variant would silently change what
// every expectation below means.
constexpr std::uint32_t kRender = 0, kTables = 1, kQuery = 2, kCancel = 3;

// A successful output whose table has these columns and no rows, which is enough for finish_run to
// treat the run as a success.
wire::QueryOutput ran(std::vector<std::string> columns) {
  return wire::QueryOutput::Ran{wire::QueryTable{std::move(columns), {}}};
}
wire::QueryOutput failed(std::string title) {
  // Fields in order: title, no hint, error text "e", no range; tests check the title after
  // applying it.
  return wire::QueryOutput::Failed{wire::QueryFailure{std::move(title), std::nullopt, "e", {}}};
}

class RunsTest : public test::CoreTest {
 protected:
  // Dereferences without a check, so call it only once show_query has made a query screen current.
  wire::QueryScreen& query() { return *model.open_query(); }

  // Starts a run of `sql` on the open query; its id.
  std::uint64_t start(std::string sql, bool follow = true) {
    CoreCommand command = start_run(model, std::move(sql), follow);
    // Asserting Render then Query here makes a refused start fail the test at this point instead
    // of yielding a meaningless id.
    EXPECT_EQ(kinds(command), (std::vector<std::uint32_t>{kRender, kQuery}));
    return operation_of(command).run_id;
  }

  // Each test gets a fresh model that starts off any query screen, which the first refusal and the
  // first stale answers rely on.
  Model model;
};

TEST_F(RunsTest, StartRefusedOffTheQueryScreenOrWhileRunningAndRegistersNothing) {
  CoreCommand refused = start_run(model, "SELECT 1", true);
  EXPECT_EQ(kinds(refused), (std::vector<std::uint32_t>{kRender}));
  EXPECT_EQ(model.error, "No query is open");

  show_query(model, "db");
  const std::uint64_t first = start(std::string("SELECT 1"));
  EXPECT_TRUE(RunRegistry::instance().find(first).has_value());
  const wire::QueryRun before = query().run;

  CoreCommand again = start_run(model, "SELECT 2", true);
  EXPECT_EQ(kinds(again), (std::vector<std::uint32_t>{kRender}));
  EXPECT_EQ(model.error, "A query is already running");
  EXPECT_EQ(query().run, before);
  // The second refusal consumed first + 1, yet nothing was registered under it.
  EXPECT_FALSE(RunRegistry::instance().find(first + 1).has_value());

  // Each refusal used an id too.
  const std::uint64_t next = next_run_id();
  // The refusal before show_query took the id below first, the started run took first, the second
  // refusal took first + 1, so first + 2 comes next.
  EXPECT_EQ(next, first + 2);
  // Nothing here calls run_query, which is what unregisters a run, and the registry is shared
  // through instance(), so a leftover entry would leak into later tests.
  RunRegistry::instance().remove(first);
}

TEST_F(RunsTest, StartSendsTheOperationWithTheCachedTablesAndKeepsTheError) {
  show_query(model, "db", wire::Dialect::Postgres, "editor text");
  model.error = "earlier message";
  const std::vector<wire::DatabaseTable> tables{{"public", "users"}, {"a", "orders"}};
  model.tables["db"] = tables;
  // A list cached for another database; it must not reach this run's operation.
  model.tables["other"] = {{std::nullopt, "x"}};
  // The earlier saved text becomes the Running state's third field, so a stop can return to it.
  query().run = Saved{"SELECT 0"};

  CoreCommand command = start_run(model, "SELECT 1", false);
  ASSERT_EQ(kinds(command), (std::vector<std::uint32_t>{kRender, kQuery}));
  const wire::QueryOperation& op = operation_of(command);
  EXPECT_EQ(op.database_id, "db");
  EXPECT_EQ(op.dialect, wire::Dialect::Postgres);
  EXPECT_EQ(op.sql, "SELECT 1");
  EXPECT_EQ(op.tables, tables);
  // Running holds the id, the text being run and the previous saved text.
  EXPECT_EQ(query().run, wire::QueryRun(Running{op.run_id, "SELECT 1", "SELECT 0"}));
  // The run's text is passed on its own; the editor text stays as it was.
  EXPECT_EQ(query().sql, "editor text");
  // Starting leaves the error alone; it is the applied answer that clears it.
  EXPECT_EQ(model.error, "earlier message");

  // The answer comes back as QueryRan with the run's id and follow flag.
  const auto& step = command.steps().back();
  // The Query step's continuation turns the shell's answer into the event the update consumes,
  // carrying the follow flag given at start.
  ASSERT_TRUE(step.then);
  EXPECT_EQ(step.then(Answer(ran({"a"}))),
            wire::Event(wire::Event::QueryRan{wire::QueryAnswer{op.run_id, false, ran({"a"})}}));
  RunRegistry::instance().remove(op.run_id);

  // No cached list: no tables.
  show_query(model, "uncached");
  // No entry in model.tables for this database, and the new screen starts in Never, so both the
  // table list and the previous text are empty.
  CoreCommand bare = start_run(model, "SELECT 1", true);
  EXPECT_TRUE(operation_of(bare).tables.empty());
  EXPECT_EQ(query().run, wire::QueryRun(Running{operation_of(bare).run_id, "SELECT 1", {}}));
  RunRegistry::instance().remove(operation_of(bare).run_id);
}

TEST_F(RunsTest, StaleAnswersAreDroppedWithoutAnyEffect) {
  // On the index screen.
  EXPECT_TRUE(finish_run(model, {1, true, ran({"a"})}).empty());

  show_query(model, "db");
  model.error = "kept";
  // Not running.
  EXPECT_TRUE(finish_run(model, {1, true, ran({"a"})}).empty());

  const std::uint64_t id = start("SELECT 1");
  const wire::Screen before = model.screen;
  // An id far from the running one can never match, so the answer must leave the screen and the
  // error untouched.
  EXPECT_TRUE(finish_run(model, {id + 100, true, ran({"a"})}).empty()) << "another run's answer";
  EXPECT_EQ(model.screen, before);
  EXPECT_EQ(model.error, "kept");

  // Stopped, then answered.
  EXPECT_EQ(stop_run(model), id);
  const wire::Screen stopped = model.screen;
  EXPECT_TRUE(finish_run(model, {id, true, ran({"a"})}).empty());
  EXPECT_EQ(model.screen, stopped);
  RunRegistry::instance().remove(id);
}

// The trace: a failure from Never stays Never with the failure shown; a success becomes Saved with
// its result; a later failure keeps that Saved text and result and shows the new failure.
TEST_F(RunsTest, FailedRunsReturnToTheLastSuccessAndKeepItsResult) {
  show_query(model, "db");
  model.error = "cleared by the answer";
  std::uint64_t id = start("SELECT broken");
  CoreCommand first = finish_run(model, {id, true, failed("first")});
  EXPECT_EQ(kinds(first), (std::vector<std::uint32_t>{kRender}));
  EXPECT_EQ(query().run, wire::QueryRun(Never{}));
  EXPECT_EQ(query().failure->title, "first");
  // Any applied answer clears the model error, a failed one included.
  EXPECT_EQ(model.error, std::nullopt);

  id = start("SELECT 1 AS a");
  finish_run(model, {id, true, ran({"a"})});
  EXPECT_EQ(query().run, wire::QueryRun(Saved{"SELECT 1 AS a"}));
  EXPECT_EQ(query().failure, std::nullopt);
  const auto result = query().result;
  ASSERT_TRUE(result.has_value());

  id = start("SELECT nope");
  finish_run(model, {id, true, failed("second")});
  EXPECT_EQ(query().run, wire::QueryRun(Saved{"SELECT 1 AS a"}));
  EXPECT_EQ(query().failure->title, "second");
  EXPECT_EQ(query().result, result) << "the last successful result stays";
}

// The table field follows the last answer: a table query that succeeds sets it, and any other text
// or a failure clears it. A Tables request is added only when the run follows and the table
// changed; the second step keeps the same table, so it adds nothing.
TEST_F(RunsTest, TableOfTheOpenQueryFollowsItsSql) {
  show_query(model, "db");
  struct Step {
    const char* sql;
    bool follow;
    bool fails;
    std::optional<wire::DatabaseTable> table;
    std::vector<std::uint32_t> effects;
  };
  const wire::DatabaseTable users{std::nullopt, "users"};
  const Step steps[] = {
      // Opening a table does not follow: no Tables request from the run.
      {"SELECT * FROM \"users\" LIMIT 100", false, false, users, {kRender}},
      {"SELECT * FROM \"users\" LIMIT 100 OFFSET 100", true, false, users, {kRender}},
      {"SELECT 1", true, false, std::nullopt, {kRender, kTables}},
      {"SELECT 2", true, false, std::nullopt, {kRender}},
      {"SELECT * FROM \"users\" LIMIT 100", true, false, users, {kRender, kTables}},
      {"SELECT * FROM \"users\" LIMIT 100", true, true, std::nullopt, {kRender, kTables}},
      {"SELECT * FROM \"users\" LIMIT 100", false, false, users, {kRender}},
      {"SELECT * FROM \"users\" LIMIT 100", false, true, std::nullopt, {kRender}},
  };
  // State carries from step to step, so each expectation depends on the table the step before left
  // behind.
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.sql) + (s.fails ? " (fails)" : ""));
    const std::uint64_t id = start(s.sql, s.follow);
    CoreCommand command = finish_run(model, {id, s.follow, s.fails ? failed("x") : ran({"a"})});
    EXPECT_EQ(query().table, s.table);
    EXPECT_EQ(kinds(command), s.effects);
    // With two effects the second must be the table-list request for this database.
    if (kinds(command).size() == 2) {
      EXPECT_EQ(command.steps()[1].effect,
                wire::Effect(wire::Effect::Tables{wire::TablesOperation{"db"}}));
    }
  }
}

TEST_F(RunsTest, SuccessfulRunShowsTheRememberedWidthsOfItsLayout) {
  const std::string id = saved_sqlite("a.sqlite", "CREATE TABLE t (a, b)");
  const std::vector<std::string> columns{"a", "b"};
  // Widths are stored under the database and the column list before the screen is shown; a later
  // success with the same columns picks them up.
  ASSERT_TRUE(remember_width(model, id, columns, {1, 90}).has_value());
  show_query(model, id);
  const std::uint64_t run = start("SELECT a, b FROM t");
  finish_run(model, {run, true, ran(columns)});
  EXPECT_EQ(query().column_widths, (std::vector<wire::ColumnWidth>{{1, 90}}));
  EXPECT_EQ(query().result, (wire::QueryTable{columns, {}}));
}

TEST_F(RunsTest, StopAndCancel) {
  // Nothing to stop both off the query screen and on an idle one.
  EXPECT_EQ(stop_run(model), std::nullopt);
  show_query(model, "db");
  EXPECT_EQ(stop_run(model), std::nullopt);
  query().run = Saved{"SELECT 0"};
  const std::uint64_t id = start("SELECT 1");
  EXPECT_EQ(stop_run(model), id);
  // The screen returns to the saved text held in Running.
  EXPECT_EQ(query().run, wire::QueryRun(Saved{"SELECT 0"}));
  EXPECT_TRUE(RunRegistry::instance().find(id).has_value()) << "the registry is left alone";
  RunRegistry::instance().remove(id);

  // cancel_run only wraps the id in a Cancel effect; it reads no model.
  CoreCommand cancel = cancel_run(9);
  ASSERT_EQ(kinds(cancel), (std::vector<std::uint32_t>{kCancel}));
  EXPECT_EQ(cancel.steps()[0].effect, wire::Effect(wire::Effect::Cancel{{9}}));
  const wire::CancelOutput done = wire::CancelOutput::Failed{"no"};
  // Any cancel answer, a failed one included, becomes CancelFinished unchanged.
  EXPECT_EQ(cancel.steps()[0].then(Answer(done)), wire::Event(wire::Event::CancelFinished{done}));
}

TEST_F(RunsTest, ShapeAndDescribe) {
  // A bare SELECT gets the default page of 100 rows at offset 0.
  EXPECT_EQ(shape_of("SELECT 1", wire::Dialect::Sqlite),
            (wire::QueryShape{true, std::nullopt, wire::Page{100, 0}}));
  // ORDER BY 1 becomes column index 0, and LIMIT 5 OFFSET 10 becomes the page.
  EXPECT_EQ(shape_of("SELECT 1 ORDER BY 1 DESC LIMIT 5 OFFSET 10", wire::Dialect::Postgres),
            (wire::QueryShape{true, wire::ColumnSort{0, wire::SortDirection::Descending},
                              wire::Page{5, 10}}));
  // A text that is not a SELECT gets the empty default shape.
  EXPECT_EQ(shape_of("DELETE FROM t", wire::Dialect::Sqlite), wire::QueryShape{});
  EXPECT_EQ(describe(error::message("Saved database not found")), "Saved database not found");
  // detail joins the message and its detail with ": " and shows the tab as a backslash and t.
  EXPECT_EQ(describe(error::detail("Could not read", "x\ty")), "Could not read: x\\ty");
}

// A run reads one parse of its text: the check, the table it opens and the
// edits made after it; the edited text is parsed once more, for its shape and
// its own run.
TEST_F(RunsTest, EachTextIsParsedOnceForItsShapeRunAndEdits) {
  const std::string id =
      saved_sqlite("a.sqlite", "CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 2)");
  show_query(model, id);
  // No remembered trees at the start, so every text below is parsed afresh and the counter
  // difference counts exactly this test's parses.
  statement::forget_trees();
  const std::uint64_t before = statement::parses();
  // Does the whole round trip on this thread: start from the editor text, run_query synchronously,
  // then apply the answer.
  const auto run = [&] {
    const wire::QueryOperation op = operation_of(start_run(model, query().sql, true));
    const wire::QueryOutput output = run_query(op);
    ASSERT_TRUE(output.is<wire::QueryOutput::Ran>()) << error_of(output);
    finish_run(model, {op.run_id, true, output});
  };

  update(model, wire::Event::EditSql{"SELECT * FROM t LIMIT 100"});
  run();
  EXPECT_EQ(query().table, (wire::DatabaseTable{std::nullopt, "t"}));
  EXPECT_EQ(statement::parses() - before, 1u) << "the shape, the check and the table";

  // NextPage rewrites the text with OFFSET 100 and reparses its shape, which counts as the second
  // parse.
  update(model, wire::Event::EditQuery{wire::QueryEdit::NextPage{}});
  EXPECT_EQ(query().sql, "SELECT * FROM t LIMIT 100 OFFSET 100");
  EXPECT_EQ(query().shape.page, (wire::Page{100, 100}));
  run();
  EXPECT_EQ(query().table, (wire::DatabaseTable{std::nullopt, "t"}));
  EXPECT_EQ(statement::parses() - before, 2u) << "the edit of the first text, then the second";
}

// ---- The background functions, called on this thread.

class BackgroundRunTest : public test::CoreTest {
 protected:
  // A registered run of `sql` on the database.
  wire::QueryOperation registered(std::string database_id, std::string sql,
                                  std::vector<wire::DatabaseTable> tables = {}) {
    // run_query refuses an id the registry does not hold, so each test run is inserted first;
    // run_query removes it when done.
    wire::QueryOperation op{next_run_id(), std::move(database_id), wire::Dialect::Sqlite,
                            std::move(sql), std::move(tables)};
    RunRegistry::instance().insert(op.run_id, QueryCancel());
    return op;
  }
  // Counts the history rows in the catalogue through the test connection; each run that succeeds
  // adds one.
  std::int64_t history_rows() {
    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(setup().connection_for_testing(), "SELECT count(*) FROM queries",
                                 -1, &raw, nullptr),
              SQLITE_OK);
    sqlite::Statement stmt(raw);
    EXPECT_EQ(sqlite3_step(stmt.get()), SQLITE_ROW);
    return sqlite3_column_int64(stmt.get(), 0);
  }
  const wire::QueryFailure& failure_in(const wire::QueryOutput& output) {
    // A title no test expects, so a run that did not fail makes the test fail on the comparison
    // instead of dereferencing null.
    static const wire::QueryFailure none{"(the run did not fail)", {}, {}, {}};
    const auto* f = output.get_if<wire::QueryOutput::Failed>();
    return f != nullptr ? f->failure : none;
  }
};

TEST_F(BackgroundRunTest, RunNeverStartedTouchesNoCatalogue) {
  const wire::QueryOperation op{next_run_id(), "db", wire::Dialect::Sqlite, "SELECT 1", {}};
  // The id was never inserted, so the run fails before any catalogue is opened.
  const wire::QueryOutput output = run_query(op);
  EXPECT_EQ(failure_in(output), (wire::QueryFailure{"This run was never started.", std::nullopt,
                                                    "This run was never started", std::nullopt}));
  EXPECT_FALSE(fs::exists(temp.path() / "share")) << "no catalogue file may be made";
}

TEST_F(BackgroundRunTest, CancelOfAnUnknownOrFinishedRunIsCancelled) {
  // An id never registered and one already removed after its run both answer Cancelled.
  EXPECT_EQ(cancel_query(next_run_id()), wire::CancelOutput(wire::CancelOutput::Cancelled{}));
  const std::string id = saved_sqlite("a.sqlite", "CREATE TABLE t (a)");
  const wire::QueryOperation op = registered(id, "SELECT 1");
  ASSERT_TRUE(run_query(op).is<wire::QueryOutput::Ran>());
  EXPECT_EQ(cancel_query(op.run_id), wire::CancelOutput(wire::CancelOutput::Cancelled{}));
}

TEST_F(BackgroundRunTest, RunRecordsTheHistoryAndUnregisters) {
  const std::string id = saved_sqlite(
      "a.sqlite", "CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 'NULL'), (2, NULL)");
  const wire::QueryOperation op = registered(id, "SELECT a, b FROM t ORDER BY a");
  const wire::QueryOutput output = run_query(op);
  ASSERT_TRUE(output.is<wire::QueryOutput::Ran>()) << failure_in(output).error;
  const wire::QueryTable& table = *output.get_if<wire::QueryOutput::Ran>()->table;
  EXPECT_EQ(table.columns, (std::vector<std::string>{"a", "b"}));
  // The text 'NULL' is Other while a real NULL is Null; both show the same characters, so only the
  // kind tells them apart.
  EXPECT_EQ(table.rows, (std::vector<std::vector<wire::TableCell>>{
                            {{"1", wire::CellKind::Number}, {"NULL", wire::CellKind::Other}},
                            {{"2", wire::CellKind::Number}, {"NULL", wire::CellKind::Null}}}));
  EXPECT_EQ(history_rows(), 1);
  EXPECT_FALSE(RunRegistry::instance().find(op.run_id).has_value());
  // Unregistered now: the same operation again was never started.
  EXPECT_EQ(failure_in(run_query(op)).error, "This run was never started");
}

TEST_F(BackgroundRunTest, RunsOnTheCarriedSqlite) {
  const std::string id = saved_sqlite("a.sqlite", "CREATE TABLE t (a)");
  // sqlite_version() reports the library the app carries, and the expected row pins its version
  // string.
  const wire::QueryOutput output = run_query(registered(id, "SELECT sqlite_version()"));
  ASSERT_TRUE(output.is<wire::QueryOutput::Ran>()) << failure_in(output).error;
  EXPECT_EQ(output.get_if<wire::QueryOutput::Ran>()->table->rows,
            (std::vector<std::vector<wire::TableCell>>{{{"3.51.3", wire::CellKind::Other}}}));
}

TEST_F(BackgroundRunTest, FailedHistorySaveFailsTheRun) {
  const std::string id = saved_sqlite("a.sqlite", "CREATE TABLE t (a)");
  // A trigger in the metadata file refuses every history entry, for every
  // connection (root ignores file modes, a trigger it cannot).
  metadata(
      "CREATE TRIGGER refuse_history BEFORE INSERT ON queries "
      "BEGIN SELECT RAISE(ABORT, 'history refused'); END");
  const wire::QueryOperation op = registered(id, "SELECT a FROM t");
  const wire::QueryOutput output = run_query(op);
  ASSERT_TRUE(output.is<wire::QueryOutput::Failed>());
  const wire::QueryFailure& f = failure_in(output);
  EXPECT_FALSE(f.error.empty());
  // The title is the error turned into a sentence, and the run is still unregistered even though
  // it failed after executing.
  EXPECT_EQ(f.title, failure::sentence(f.error));
  EXPECT_EQ(history_rows(), 0);
  EXPECT_FALSE(RunRegistry::instance().find(op.run_id).has_value());
}

TEST_F(BackgroundRunTest, CatalogueThatCannotOpenIsAPlainFailureAndStillUnregisters) {
  fs::create_directories(data_dir().parent_path());
  // A file stands where the data directory should be, so no catalogue can open there.
  std::ofstream(data_dir()) << "not a folder";
  const wire::QueryOperation op = registered("db", "SELECT 1");
  const wire::QueryOutput output = run_query(op);
  const wire::QueryFailure& f = failure_in(output);
  ASSERT_TRUE(output.is<wire::QueryOutput::Failed>());
  EXPECT_EQ(f.title, failure::sentence(f.error));
  EXPECT_EQ(f.hint, std::nullopt);
  EXPECT_FALSE(RunRegistry::instance().find(op.run_id).has_value());
}

TEST_F(BackgroundRunTest, StatementErrorsAreExplainedWithTheDatabasesNames) {
  const std::string id =
      saved_sqlite("a.sqlite", "CREATE TABLE users (id, name); CREATE TABLE orders (id)");
  const std::vector<wire::DatabaseTable> tables{{std::nullopt, "users"}, {std::nullopt, "orders"}};
  struct Case {
    const char* sql;
    std::string title;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"SELECT * FROM usres", "No table called \"usres\"", "Did you mean \"users\"?"},
      {"SELECT nmae FROM users", "No column called \"nmae\"", "Did you mean \"name\"?"},
      {"SELECT * FROM customers", "No table called \"customers\"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Hints come from the passed table names and the database's schema; a name with no close match
    // gets no hint. Every case carries a range, and no failed run adds history.
    const wire::QueryFailure f = failure_in(run_query(registered(id, c.sql, tables)));
    EXPECT_EQ(f.title, c.title);
    EXPECT_EQ(f.hint, c.hint);
    EXPECT_TRUE(f.range.has_value());
  }
  EXPECT_EQ(history_rows(), 0);
}

TEST_F(BackgroundRunTest, ColumnsComeFromTheNamedOrTheReadTable) {
  const std::string id = saved_sqlite(
      "a.sqlite", "CREATE TABLE users (id, name); CREATE TABLE orders (id, total, user_id)");
  const std::vector<wire::DatabaseTable> tables{{std::nullopt, "users"}, {std::nullopt, "orders"}};
  const auto& store = setup();
  const wire::QueryOperation op{1, id, wire::Dialect::Sqlite, "SELECT x FROM orders", tables};
  using Names = std::vector<std::string>;
  // A named table gives its own columns; no name or an unknown name falls back to the one table
  // the statement reads.
  EXPECT_EQ(columns_for(store, op, "users"), (Names{"id", "name"}));
  EXPECT_EQ(columns_for(store, op, std::nullopt), (Names{"id", "total", "user_id"}));
  EXPECT_EQ(columns_for(store, op, "missing"), (Names{"id", "total", "user_id"}));

  const wire::QueryOperation joined{1, id, wire::Dialect::Sqlite,
                                    "SELECT x FROM orders JOIN users USING (id)", tables};
  // A join reads two tables, so there is no single table to take columns from.
  EXPECT_EQ(columns_for(store, joined, std::nullopt), std::nullopt);

  // A schema that cannot be read gives no columns, and no column hint.
  const wire::QueryOperation unsaved{1, "not-saved", wire::Dialect::Sqlite, "SELECT x FROM users",
                                     tables};
  EXPECT_EQ(columns_for(store, unsaved, "users"), std::nullopt);
  const Error missing =
      Error("Could not run")
          .with_diagnosis(diagnosis::located(
              problem::UnknownColumn{escape::text("nmae"), std::nullopt}, "SELECT nmae FROM users",
              std::nullopt, "nmae", "no such column: nmae", std::nullopt));
  // The schema of an unsaved database cannot be read, so the column problem keeps its title but
  // gets no hint.
  const wire::QueryFailure f = failure_of(store, unsaved, missing);
  EXPECT_EQ(f.title, "No column called \"nmae\"");
  EXPECT_EQ(f.hint, std::nullopt);
  const wire::QueryOperation reads_users{1, id, wire::Dialect::Sqlite, "SELECT nmae FROM users",
                                         tables};
  // The problem names no table, so the columns come from the table the statement reads.
  EXPECT_EQ(failure_of(store, reads_users, missing).hint, "Did you mean \"name\"?")
      << "without a table name, the statement's table";
}

}  // namespace
}  // namespace tarvex::app
