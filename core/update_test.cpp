// The core's events driven end to end as the shell drives them: a data folder
// of the test's own, a real metadata database and real SQLite files; each
// scenario a sequence of events and answers with the kinds of the requests
// each one emitted, and the view-model fields that matter along the way.
#include "core/update.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/deeplink.h"
#include "core/app_test_support.h"
#include "core/convert.h"
#include "core/index.h"
#include "core/test_support.h"
#include "engine/edit.h"

namespace tarvex::app {
namespace {

using namespace test;  // NOLINT: the kinds and the shell stand-in
using wire::Event;
using Never = wire::QueryRun::Never;
using Saved = wire::QueryRun::Saved;

// Used as a database id that no scenario ever saves: OpenDatabase with it fails with the tables
// lookup's own error, and a table link with it fails with "Saved database not found".
constexpr const char* kUnknownId = "0190c0de-0000-7000-8000-000000000000";
// The exact error expected when the table to open is weird's first one, whose name holds a double
// quote; it is compared in full, so any change to the wording must be made here too.
constexpr const char* kUnquotable =
    "Tarvex cannot open a table whose name contains quotes, backslashes, or hidden characters";

// Declared ahead so that Check, and the Step lambdas below, can take a Scenarios& before the
// fixture itself is defined.
class Scenarios;
using Check = std::function<void(Scenarios&, const wire::ViewModel&)>;

// One step of a scenario: something done to the shell or the world, and the kinds of the requests
// the core must emit in reaction, in order.
struct Step {
  // Runs against the live fixture and returns the kinds the shell saw; check and act steps return
  // an empty list and expect one.
  std::function<Kinds(Scenarios&)> act;
  Kinds kinds;
};

// A named list of steps that run() plays in order against a single model and shell, so each step
// sees the state left by the ones before it.
struct Scenario {
  std::string name;
  // Built in scenarios() before any fixture exists, so steps look up ids and urls only when they
  // run.
  std::vector<Step> steps;
  // Replaces the standard catalogue.
  std::function<void(Scenarios&)> setup = nullptr;
};

// Lets gtest print a parameter by its name, for example "CancelQuery", instead of dumping the
// struct's bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class Scenarios : public CoreTest, public ::testing::WithParamInterface<Scenario> {
 protected:
  // The base setup has to run first, because both catalogue builders write into the data folder it
  // prepares.
  void SetUp() override {
    CoreTest::SetUp();
    // A scenario's own setup replaces the standard catalogue rather than adding to it, so
    // StartWithAnUnreadableCatalogue begins without any saved database.
    if (GetParam().setup) {
      GetParam().setup(*this);
    } else {
      standard_catalogue();
    }
  }

  // Work > Shop > shop (tables orders, people), then the top-level databases
  // empty (no tables) and weird (a table whose name cannot be quoted first),
  // and one saved query of shop.
  void standard_catalogue() {
    // A group with no parent sits at the top level. An ASSERT failure here returns only from this
    // helper, but because it happens inside SetUp, gtest then skips the test body.
    auto work = setup().add_group("Work", std::nullopt);
    ASSERT_TRUE(work.has_value());
    auto shop_group = setup().add_group("Shop", work->id);
    ASSERT_TRUE(shop_group.has_value());
    // Group ids are kept by name so that later steps can add entries under them, as
    // FirstAndSecondStart does with "Empty group" inside Work.
    groups["Work"] = work->id;
    groups["Shop"] = shop_group->id;
    // Maps each short name to its saved database id. Steps read it through operator[], which
    // inserts an empty id for a name that was never saved.
    ids["shop"] = saved_sqlite("shop",
                               "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT);"
                               "INSERT INTO people VALUES (1, 'Ada'), (2, 'Bob'), (3, NULL);"
                               "CREATE TABLE orders (id INTEGER PRIMARY KEY, total REAL);"
                               "INSERT INTO orders VALUES (10, 2.5);");
    // Moving shop into Shop is what produces the Work > Shop > shop trail that kShopTrail expects.
    ASSERT_TRUE(setup().set_database_group(ids["shop"], shop_group->id));
    // Empty SQL gives a database with no tables, which opens onto an empty, never-run query
    // instead of generating a table query.
    ids["empty"] = saved_sqlite("empty", "");
    // Two tables, one whose name holds a quote and zeta; the scenarios expect the quoted one to be
    // picked when the database is opened, and that opening to fail with kUnquotable.
    ids["weird"] = saved_sqlite("weird", "CREATE TABLE \"a\"\"b\" (x); CREATE TABLE zeta (y);");
    // A saved query of shop; its id is the target of query links, and QueryLinks deletes the row
    // again to make the link fail.
    auto saved = setup().save_query(ids["shop"], "SELECT name FROM people ORDER BY id");
    ASSERT_TRUE(saved.has_value());
    saved_query = *saved;
  }

 public:
  using CoreTest::data_dir;
  using CoreTest::metadata;
  using CoreTest::saved_sqlite;
  using CoreTest::setup;

  // Plays the parameter's steps in order. A wrong kinds list is only an EXPECT failure, so the
  // scenario goes on, but a fatal failure inside a check stops it, because later steps rely on the
  // state that check asserted.
  void run() {
    int n = 0;
    for (const Step& step : GetParam().steps) {
      // Step numbers start at 1, so a failure report names the step as it is counted in the
      // scenario's list.
      SCOPED_TRACE(::testing::Message() << "step " << ++n);
      EXPECT_EQ(step.act(*this), step.kinds);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  // The state under test. The shell wraps it, sends events into it and records the requests it
  // emits.
  Model model;
  Shell shell{model};
  // Both maps stay empty when a scenario supplies its own setup; only standard_catalogue fills
  // them.
  std::map<std::string, std::string> ids;
  std::map<std::string, std::string> groups;
  // Id of the saved query; standard_catalogue sets it only if saving succeeded.
  std::string saved_query;
};

// The same body serves every instance; only the parameter differs between them.
TEST_P(Scenarios, Run) { run(); }

// ---- Steps.

Step send(Event event, Kinds kinds) {
  // The event is moved into the lambda once, so every run of this step sends the same copy.
  return {[event = std::move(event)](Scenarios& s) { return s.shell.send(event); },
          std::move(kinds)};
}
// The database name is resolved only when the step runs, because ids are filled in SetUp, which
// runs after scenarios() has built the steps.
Step open(std::string database, Kinds kinds) {
  return {[database = std::move(database)](Scenarios& s) {
            return s.shell.send(Event::OpenDatabase{s.ids[database]});
          },
          std::move(kinds)};
}
// The url is built when the step runs, for the same reason: the database and query ids are not
// known until SetUp has run.
Step link(std::function<std::string(Scenarios&)> url, Kinds kinds) {
  return {[url = std::move(url)](Scenarios& s) { return s.shell.send(Event::OpenUrl{url(s)}); },
          std::move(kinds)};
}
// Lets the shell carry out a pending request of this kind and feed its outcome back in; the kinds
// are those the core emits in reaction. A cancelled run's answer emits none.
Step perform(Kind kind, Kinds kinds) {
  return {[kind](Scenarios& s) { return s.shell.perform(kind); }, std::move(kinds)};
}
// Like perform, but with a chosen outcome fed back in, which is how scenarios produce failures
// such as an updater that is missing or a table list that cannot be read.
Step answer(Kind kind, Answer given, Kinds kinds) {
  return {[kind, given = std::move(given)](Scenarios& s) { return s.shell.answer(kind, given); },
          std::move(kinds)};
}
// Defaults to Render alone, because editing the SQL never starts a run by itself.
Step edit_sql(std::string sql, Kinds kinds = {kRender}) {
  return send(Event::EditSql{std::move(sql)}, std::move(kinds));
}
// Reads the view as left by the previous step; the step emits nothing and expects nothing.
Step check(Check check) {
  return {[check = std::move(check)](Scenarios& s) {
            check(s, s.shell.view());
            return Kinds{};
          },
          {}};
}
// Changes things outside the core between events, such as files or metadata rows, so that a later
// event finds a changed catalogue.
Step act(std::function<void(Scenarios&)> action) {
  return {[action = std::move(action)](Scenarios& s) {
            action(s);
            return Kinds{};
          },
          {}};
}

// ---- View-model probes.

const wire::QueryScreen& query_of(const wire::ViewModel& vm) {
  // After a non-fatal EXPECT failure the check keeps reading, so it returns a default screen
  // instead of dereferencing null.
  static const wire::QueryScreen none;
  const auto* query = vm.screen.get_if<wire::Screen::Query>();
  EXPECT_NE(query, nullptr) << "not on the query screen";
  return query != nullptr ? query->screen : none;
}
const std::vector<wire::MenuEntry>& index_of(const wire::ViewModel& vm) {
  // Same fallback for the index probe: an empty list of entries.
  static const std::vector<wire::MenuEntry> none;
  const auto* index = vm.screen.get_if<wire::Screen::Index>();
  EXPECT_NE(index, nullptr) << "not on the index screen";
  return index != nullptr ? index->screen.entries : none;
}
// Joins names with spaces and puts each group's contents in brackets, recursively; the standard
// catalogue gives "Work[Shop[shop]] empty weird", and a group with nothing in it gives "Name[]".
std::string names(const std::vector<wire::MenuEntry>& entries) {
  std::string out;
  for (const wire::MenuEntry& entry : entries) {
    if (!out.empty()) out += ' ';
    out += entry.entry().name;
    if (const auto* g = entry.get_if<wire::MenuEntry::Group>()) {
      out += "[" + names(g->entries) + "]";
    }
  }
  return out;
}
// The crumbs' names, each with its siblings' names and any submenus.
std::string crumbs(const wire::ViewModel& vm) {
  std::string out;
  for (const wire::Crumb& crumb : vm.breadcrumbs) {
    if (!out.empty()) out += " > ";
    // Each crumb shows as its name with its siblings in braces, for example "shop{shop}", followed
    // by "+Name" for each of its submenus.
    out += crumb.entry.name + "{" + names(crumb.siblings) + "}";
    for (const wire::Submenu& sub : crumb.submenus) out += "+" + sub.name;
  }
  return out;
}
// The SQL the core is expected to generate when it opens a SQLite table: the name in double quotes
// and a limit of 100 rows.
std::string table_sql(const std::string& table) {
  return "SELECT * FROM \"" + table + "\" LIMIT 100";
}
// Passing std::nullopt checks that no error is shown at all.
Check error_is(std::optional<std::string> error) {
  return [error = std::move(error)](Scenarios&, const wire::ViewModel& vm) {
    EXPECT_EQ(vm.error, error);
  };
}
// Never means no run has succeeded yet; Saved holds the SQL of the last successful run, which is
// what a stopped run falls back to.
Check run_is(wire::QueryRun run) {
  return [run = std::move(run)](Scenarios&, const wire::ViewModel& vm) {
    EXPECT_EQ(query_of(vm).run, run);
  };
}
// Checks the SQL of the last query request the shell received, which can differ from the editor:
// ReloadQuery sends the saved SQL while the editor keeps its own text.
Check last_query_is(std::string sql) {
  return [sql = std::move(sql)](Scenarios& s, const wire::ViewModel&) {
    EXPECT_EQ(s.shell.last_query().sql, sql);
  };
}

// The expected index of the standard catalogue.
const std::string kIndex = "Work[Shop[shop]] empty weird";
// The trail down to shop: Work among the top-level entries, Shop within Work, shop within Shop.
const std::string kShopTrail = "Work{" + kIndex + "} > Shop{Shop[shop]} > shop{shop}";

std::vector<Scenario> scenarios() {
  // Shorthand for the kind lists the scenarios expect most often.
  const Kinds R{kRender}, RQ{kRender, kQuery}, RQT{kRender, kQuery, kTables}, none{};
  return {
      {"FirstAndSecondStart",
       {
           check([](Scenarios&, const wire::ViewModel& vm) {
             // Before Start nothing is loaded: no index entries and no crumbs.
             EXPECT_EQ(vm.app_name, "Tarvex");
             EXPECT_TRUE(index_of(vm).empty());
             EXPECT_TRUE(vm.breadcrumbs.empty());
           }),
           send(Event::Start{}, {kRender, kStartUpdater, kLinkCli}),
           check([](Scenarios&, const wire::ViewModel& vm) {
             EXPECT_EQ(names(index_of(vm)), kIndex);
             EXPECT_EQ(crumbs(vm), "Databases{" + kIndex + "}");
             EXPECT_EQ(vm.error, std::nullopt);
             EXPECT_EQ(vm.leave_warning, std::nullopt);
             // Stays false until the updater reports that it started.
             EXPECT_FALSE(vm.can_check_for_updates);
           }),
           act([](Scenarios& s) {
             // Adds a database and an empty group after the first Start, so that the second Start
             // has to read the catalogue again.
             s.saved_sqlite("later", "");
             ASSERT_TRUE(s.setup().add_group("Empty group", s.groups["Work"]));
           }),
           send(Event::Start{}, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // The second Start re-reads the index but emits only Render, because the updater and
             // the command line link are asked for only once per model.
             EXPECT_EQ(names(index_of(vm)), "Work[Empty group[] Shop[shop]] empty weird later");
           }),
       }},
      {"StartWithAnUnreadableCatalogue",
       {
           send(Event::Start{}, {kRender, kStartUpdater, kLinkCli}),
           check([](Scenarios& s, const wire::ViewModel& vm) {
             EXPECT_TRUE(index_of(vm).empty());
             EXPECT_TRUE(vm.breadcrumbs.empty());
             // The expected error is whatever opening the same folder directly reports, so the
             // test does not depend on its wording.
             auto opened = DatabaseStore::open(s.data_dir(), Caller::App);
             ASSERT_FALSE(opened.has_value());
             EXPECT_EQ(vm.error, opened.error().display());
           }),
           answer(kStartUpdater, wire::UpdaterStart::Started, R),
           answer(kLinkCli, wire::CliLink::Declined{}, none),
           send(Event::CheckForUpdates{}, {kCheckForUpdates}),
       },
       // The data folder's place is taken by a file.
       [](Scenarios& s) {
         // The data folder's parent must exist before the file can take the folder's place.
         std::filesystem::create_directories(s.data_dir().parent_path());
         std::ofstream(s.data_dir()) << "not a folder";
       }},
      {"OpenDatabaseFreshThenCached",
       {
           open("shop", RQ),
           check([](Scenarios& s, const wire::ViewModel& vm) {
             // The first opening emits Query with no Tables request; the query itself already
             // carries a non-empty table list.
             const wire::QueryScreen& q = query_of(vm);
             EXPECT_EQ(s.shell.last_query().sql, table_sql("orders"));
             EXPECT_FALSE(s.shell.last_query().tables.empty());
             EXPECT_EQ(q.sql, table_sql("orders"));
             EXPECT_TRUE(q.editor_hidden);
             EXPECT_EQ(q.table, (wire::DatabaseTable{std::nullopt, "orders"}));
             EXPECT_EQ(q.dialect, wire::Dialect::Sqlite);
             EXPECT_TRUE(q.shape.editable);
             // The warning stays set until the run's answer arrives.
             EXPECT_EQ(vm.leave_warning, wire::LeaveWarning::RunningQuery);
             EXPECT_EQ(crumbs(vm), kShopTrail + " > orders{orders people}");
           }),
           // A table opened by the database asks for no fresh list.
           perform(kQuery, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // Once the answer arrives, the run becomes Saved with the table SQL and the leave
             // warning clears.
             const wire::QueryScreen& q = query_of(vm);
             ASSERT_TRUE(q.result.has_value());
             EXPECT_EQ(q.result->columns, (std::vector<std::string>{"id", "total"}));
             EXPECT_EQ(q.result->rows.size(), 1u);
             EXPECT_EQ(q.run, (wire::QueryRun(Saved{table_sql("orders")})));
             EXPECT_EQ(vm.leave_warning, std::nullopt);
           }),
           open("shop", RQT),
           perform(kQuery, R),
           perform(kTables, R),
           check(error_is(std::nullopt)),
       }},
      {"OpenDatabaseAgainWhileItsFirstRunRuns",
       {
           open("shop", RQ),
           open("shop", {kCancel, kRender, kQuery, kTables}),
           perform(kCancel, R),
           perform(kQuery, none),  // the stopped run's answer is dropped
           perform(kQuery, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // The second run's answer is applied normally even though the first one's was
             // dropped.
             EXPECT_TRUE(query_of(vm).result.has_value());
             EXPECT_EQ(vm.error, std::nullopt);
           }),
       }},
      {"OpenDatabaseWithoutTables",
       {
           open("empty", R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // With no tables to open, the screen shows an empty editor that has never run and has
             // no table, under a "Query" crumb.
             const wire::QueryScreen& q = query_of(vm);
             EXPECT_EQ(q.sql, "");
             EXPECT_FALSE(q.editor_hidden);
             EXPECT_EQ(q.run, wire::QueryRun(Never{}));
             EXPECT_EQ(q.table, std::nullopt);
             EXPECT_EQ(vm.leave_warning, std::nullopt);
             EXPECT_EQ(crumbs(vm), "empty{" + kIndex + "} > Query{}");
           }),
           open("empty", {kRender, kTables}),
           perform(kTables, R),
       }},
      {"OpenDatabaseThatIsNotSaved",
       {
           send(Event::Start{}, {kRender, kStartUpdater, kLinkCli}),
           send(Event::OpenDatabase{kUnknownId}, R),
           check([](Scenarios& s, const wire::ViewModel& vm) {
             // The expected error is the one the catalogue's own tables lookup gives for the
             // unknown id, and the index stays on screen.
             EXPECT_EQ(vm.error, s.setup().tables(kUnknownId, QueryTimeout()).error().display());
           }),
           check([](Scenarios&, const wire::ViewModel& vm) { EXPECT_FALSE(index_of(vm).empty()); }),
       }},
      {"MalformedLinkWhileRunning",
       {
           open("shop", RQ),
           link([](Scenarios&) { return "https://example.com/"; }, {kCancel, kRender}),
           check(error_is("Not a Tarvex link")),
           check(run_is(Never{})),
           perform(kQuery, none),
           perform(kCancel, R),
           check(error_is("Not a Tarvex link")),
           // Once a run has succeeded, a stopped one returns to it.
           send(Event::RunQuery{}, RQ),
           perform(kQuery, R),
           send(Event::RunQuery{}, RQ),
           link([](Scenarios&) { return "tarvex://nowhere/x"; }, {kCancel, kRender}),
           check(error_is("Unknown Tarvex link")),
           check(run_is(Saved{table_sql("orders")})),
       }},
      {"NewQueryWhileRunning",
       {
           open("shop", RQ),
           send(Event::NewQuery{}, {kCancel, kRender}),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // NewQuery stops the run and clears the SQL but keeps the table, and with no
             // successful run the state falls back to Never.
             const wire::QueryScreen& q = query_of(vm);
             EXPECT_EQ(q.sql, "");
             EXPECT_EQ(q.run, wire::QueryRun(Never{}));
             EXPECT_EQ(q.table, (wire::DatabaseTable{std::nullopt, "orders"}));
             EXPECT_FALSE(q.editor_hidden);
             // focus_editor is a counter that the view compares, here raised once by NewQuery.
             EXPECT_EQ(q.focus_editor, 1u);
             EXPECT_EQ(vm.leave_warning, std::nullopt);
           }),
       }},
      {"CancelQuery",
       {
           open("shop", RQ),
           perform(kQuery, R),
           send(Event::CancelQuery{}, R),
           check(error_is("No query is running")),
           send(Event::RunQuery{}, RQ),
           send(Event::RunQuery{}, R),
           check(error_is("A query is already running")),
           send(Event::ReloadQuery{}, R),
           send(Event::CancelQuery{}, {kRender, kCancel}),
           check(run_is(Saved{table_sql("orders")})),
           perform(kCancel, R),
           perform(kQuery, none),
       }},
      {"EditSqlKeepsOrDropsTheFailureRange",
       {
           open("empty", R),
           edit_sql("SELECT * FROM nowhere WHERE"),
           send(Event::RunQuery{}, RQ),
           perform(kQuery, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // A run that fails leaves run at Never and gives the failure a range, which is kept
             // as long as the SQL is sent back unchanged.
             const wire::QueryScreen& q = query_of(vm);
             ASSERT_TRUE(q.failure.has_value());
             EXPECT_TRUE(q.failure->range.has_value());
             EXPECT_EQ(q.run, wire::QueryRun(Never{}));
             EXPECT_EQ(vm.leave_warning, wire::LeaveWarning::UnrunSql);
           }),
           edit_sql("SELECT * FROM nowhere WHERE"),
           check([](Scenarios&, const wire::ViewModel& vm) {
             EXPECT_TRUE(query_of(vm).failure->range.has_value());
           }),
           edit_sql("SELECT * FROM nowhere WHERE "),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // Changing the text, even by a trailing space, drops the range but keeps the
             // failure's title and error.
             const wire::QueryScreen& q = query_of(vm);
             ASSERT_TRUE(q.failure.has_value());
             EXPECT_EQ(q.failure->range, std::nullopt);
             EXPECT_FALSE(q.failure->title.empty());
             EXPECT_FALSE(q.failure->error.empty());
             EXPECT_EQ(q.sql, "SELECT * FROM nowhere WHERE ");
           }),
       }},
      {"ReloadQueryAfterAFailedAndASuccessfulRun",
       {
           open("empty", R),
           send(Event::ReloadQuery{}, R),
           check(error_is("Nothing has run yet to run again")),
           edit_sql("SELECT nope"),
           send(Event::RunQuery{}, RQ),
           perform(kQuery, R),
           send(Event::ReloadQuery{}, R),
           check(error_is("Nothing has run yet to run again")),
           edit_sql("SELECT 1 AS one"),
           send(Event::RunQuery{}, RQ),
           perform(kQuery, R),
           check(error_is(std::nullopt)),
           edit_sql("SELECT 2 AS two"),
           send(Event::ReloadQuery{}, RQ),
           check(last_query_is("SELECT 1 AS one")),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // The reload ran the last successful SQL, but the editor keeps the newer text, which
             // is why the warning below is UnrunSql.
             EXPECT_EQ(query_of(vm).sql, "SELECT 2 AS two");
           }),
           perform(kQuery, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             const wire::QueryScreen& q = query_of(vm);
             EXPECT_EQ(q.result->columns, (std::vector<std::string>{"one"}));
             EXPECT_EQ(vm.leave_warning, wire::LeaveWarning::UnrunSql);
           }),
       }},
      {"ResizeColumnTwice",
       {
           open("shop", RQ),
           send(Event::ResizeColumn{{0, 120}}, none),
           check(error_is("No result is open")),
           perform(kQuery, R),
           send(Event::ResizeColumn{{0, 120}}, none),
           send(Event::ResizeColumn{{1, 80}}, none),
           send(Event::ResizeColumn{{0, 150}}, none),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // Each resize replaces the earlier entry for its column and goes to the end: {0,120},
             // {1,80}, then {0,150} gives {1,80}, {0,150}.
             EXPECT_EQ(query_of(vm).column_widths,
                       (std::vector<wire::ColumnWidth>{{1, 80}, {0, 150}}));
             EXPECT_EQ(vm.error, std::nullopt);
           }),
           // Remembered in the catalogue: the next run of the layout has them.
           open("shop", RQT),
           perform(kQuery, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // After the widths are loaded back from the catalogue they come in column order.
             EXPECT_EQ(query_of(vm).column_widths,
                       (std::vector<wire::ColumnWidth>{{0, 150}, {1, 80}}));
           }),
           send(Event::NewQuery{}, R),
           send(Event::ResizeColumn{{0, 90}}, none),
           check(error_is("No result is open")),
       }},
      {"UpdaterAndCommandLineLink",
       {
           send(Event::CheckForUpdates{}, none),
           send(Event::Start{}, {kRender, kStartUpdater, kLinkCli}),
           send(Event::CheckForUpdates{}, none),
           answer(kStartUpdater, wire::UpdaterStart::Missing, R),
           send(Event::CheckForUpdates{}, none),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // A Missing updater leaves update checks off, so CheckForUpdates keeps emitting
             // nothing.
             EXPECT_FALSE(vm.can_check_for_updates);
           }),
           send(Event::Start{}, R),
           answer(kLinkCli, wire::CliLink::Failed{"Permission denied: /usr/local/bin"}, R),
           check(
               error_is("Could not install the tarvex command: Permission denied: /usr/local/bin")),
           send(Event::CliLinked{wire::CliLink::Linked{}}, none),
           send(Event::CliLinked{wire::CliLink::NotBundled{}}, none),
           send(Event::CliLinked{wire::CliLink::NotInApplications{}}, none),
           send(Event::CliLinked{wire::CliLink::Declined{}}, none),
           send(Event::UpdaterStarted{wire::UpdaterStart::Started}, R),
           send(Event::CheckForUpdates{}, {kCheckForUpdates}),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // Only a Started answer turns update checks on; after it, CheckForUpdates emits its
             // request.
             EXPECT_TRUE(vm.can_check_for_updates);
           }),
       }},
      {"TableWithAnUnquotableName",
       {
           send(Event::Start{}, {kRender, kStartUpdater, kLinkCli}),
           open("weird", R),
           check(error_is(kUnquotable)),
           check([](Scenarios&, const wire::ViewModel& vm) { EXPECT_FALSE(index_of(vm).empty()); }),
           // The list was kept: the second opening uses it, and fails alike.
           open("weird", R),
           check([](Scenarios& s, const wire::ViewModel&) {
             // The kept list of weird's tables starts with the table whose name holds a quote.
             EXPECT_EQ(s.model.tables.at(s.ids["weird"]).front().name, "a\\\"b");
           }),
           open("shop", RQ),
           // Its run is stopped even though the table then fails to open.
           send(Event::OpenTable{{std::nullopt, "a\\\"b"}}, {kCancel, kRender}),
           check(error_is(kUnquotable)),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // The failed OpenTable leaves the previous query's SQL in place.
             EXPECT_EQ(query_of(vm).sql, table_sql("orders"));
           }),
           send(Event::OpenTable{{std::nullopt, "people"}}, RQT),
           check(last_query_is(table_sql("people"))),
       }},
      {"TableLinkFromOutside",
       {
           link(
               [](Scenarios& s) {
                 // No schema is given, as with every SQLite table in these scenarios.
                 return deeplink::table_url(s.ids["shop"], std::nullopt, "people");
               },
               RQT),
           check([](Scenarios& s, const wire::ViewModel& vm) {
             const wire::QueryScreen& q = query_of(vm);
             EXPECT_EQ(s.shell.last_query().sql, table_sql("people"));
             EXPECT_TRUE(q.editor_hidden);
             // The link switches the screen to shop even though no query screen was open before
             // it.
             EXPECT_EQ(q.database_id, s.ids["shop"]);
             // No list is cached yet: the table crumb has no siblings.
             EXPECT_EQ(crumbs(vm), kShopTrail + " > people{}");
           }),
           perform(kQuery, R),
           perform(kTables, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // Once the Tables answer is in, the table crumb lists its siblings.
             EXPECT_EQ(crumbs(vm), kShopTrail + " > people{orders people}");
             ASSERT_TRUE(query_of(vm).result.has_value());
             EXPECT_EQ(query_of(vm).result->rows.size(), 3u);
           }),
           link([](Scenarios&) { return deeplink::table_url(kUnknownId, std::nullopt, "people"); },
                R),
           check(error_is("Saved database not found")),
           check([](Scenarios& s, const wire::ViewModel& vm) {
             // A link to an unknown database leaves the open query where it was.
             EXPECT_EQ(query_of(vm).database_id, s.ids["shop"]);
           }),
       }},
      {"QueryLinks",
       {
           link([](Scenarios& s) { return deeplink::query_url(s.saved_query); },
                {kRender, kTables}),
           check([](Scenarios& s, const wire::ViewModel& vm) {
             // A query link opens the saved SQL without running it; its run already counts as
             // Saved, so there is no leave warning.
             const wire::QueryScreen& q = query_of(vm);
             EXPECT_EQ(q.sql, "SELECT name FROM people ORDER BY id");
             EXPECT_EQ(q.run, wire::QueryRun(Saved{"SELECT name FROM people ORDER BY id"}));
             EXPECT_FALSE(q.editor_hidden);
             EXPECT_EQ(q.database_id, s.ids["shop"]);
             EXPECT_EQ(vm.leave_warning, std::nullopt);
             EXPECT_EQ(crumbs(vm), kShopTrail + " > Query{}");
           }),
           send(Event::ReloadQuery{}, RQ),
           check(last_query_is("SELECT name FROM people ORDER BY id")),
           perform(kQuery, R),
           // Deleted from the history: the link no longer leads anywhere.
           act([](Scenarios& s) {
             // The row is removed straight from the metadata database, outside the core.
             s.metadata("DELETE FROM queries WHERE id = '" + s.saved_query + "'");
           }),
           link([](Scenarios& s) { return deeplink::query_url(s.saved_query); }, R),
           check(error_is("Saved query not found")),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // The failed link changes only the error; the open query stays.
             EXPECT_EQ(query_of(vm).sql, "SELECT name FROM people ORDER BY id");
           }),
       }},
      {"EditorFocusAndSearch",
       {
           open("shop", RQ),
           perform(kQuery, R),
           send(Event::ToggleEditor{}, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // Showing the editor raises focus_editor; hiding it again leaves the counter as it
             // is.
             EXPECT_FALSE(query_of(vm).editor_hidden);
             EXPECT_EQ(query_of(vm).focus_editor, 1u);
           }),
           send(Event::ToggleEditor{}, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             EXPECT_TRUE(query_of(vm).editor_hidden);
             EXPECT_EQ(query_of(vm).focus_editor, 1u);
           }),
           send(Event::FocusEditor{}, R),
           send(Event::FocusSearch{}, R),
           send(Event::FocusSearch{}, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             EXPECT_FALSE(query_of(vm).editor_hidden);
             // FocusEditor shows the editor and raises its counter to 2; each FocusSearch raises
             // focus_search.
             EXPECT_EQ(query_of(vm).focus_editor, 2u);
             EXPECT_EQ(vm.focus_search, 2u);
           }),
           send(Event::NewQuery{}, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // NewQuery resets the shape, the result and the widths and raises focus, but keeps
             // the last successful run.
             const wire::QueryScreen& q = query_of(vm);
             EXPECT_EQ(q.sql, "");
             EXPECT_EQ(q.shape, wire::QueryShape());
             EXPECT_EQ(q.result, std::nullopt);
             EXPECT_TRUE(q.column_widths.empty());
             EXPECT_EQ(q.focus_editor, 3u);
             EXPECT_EQ(q.run, wire::QueryRun(Saved{table_sql("orders")}));
           }),
       }},
      {"EditQuerySortsAndPagesWithoutRunning",
       {
           open("shop", RQ),
           perform(kQuery, R),
           send(Event::EditQuery{wire::QueryEdit::SortBy{{1, wire::SortDirection::Descending}}}, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             const wire::QueryScreen& q = query_of(vm);
             // The expected SQL comes from the same edit function the core uses, so the test
             // checks how the edit is wired in, not the rewrite itself.
             auto expected = edit::apply_edit(table_sql("orders"), SqlDialect::Sqlite,
                                              to_engine(wire::QueryEdit(wire::QueryEdit::SortBy{
                                                  {1, wire::SortDirection::Descending}})));
             ASSERT_TRUE(expected.has_value());
             EXPECT_EQ(q.sql, *expected);
             EXPECT_EQ(q.shape.sort, (wire::ColumnSort{1, wire::SortDirection::Descending}));
             EXPECT_EQ(q.run, wire::QueryRun(Saved{table_sql("orders")}));
             EXPECT_EQ(vm.leave_warning, wire::LeaveWarning::UnrunSql);
           }),
           edit_sql("SELECT 1; SELECT 2"),
           send(Event::EditQuery{wire::QueryEdit::NextPage{}}, R),
           check([](Scenarios&, const wire::ViewModel& vm) {
             // The edit refuses SQL with two statements; the core shows that refusal's display
             // text as its error and keeps the SQL.
             auto refused =
                 edit::apply_edit("SELECT 1; SELECT 2", SqlDialect::Sqlite,
                                  to_engine(wire::QueryEdit(wire::QueryEdit::NextPage{})));
             ASSERT_FALSE(refused.has_value());
             EXPECT_EQ(vm.error, refused.error().display());
             EXPECT_EQ(query_of(vm).sql, "SELECT 1; SELECT 2");
           }),
       }},
      {"FailedAnswersBecomeTheError",
       {
           link(
               [](Scenarios& s) {
                 return deeplink::table_url(s.ids["shop"], std::nullopt, "people");
               },
               RQT),
           answer(kTables, wire::TablesOutput::Failed{"The list could not be read"}, R),
           check(error_is("The list could not be read")),
           send(Event::CancelQuery{}, {kRender, kCancel}),
           answer(kCancel, wire::CancelOutput::Failed{"Could not reach the server"}, R),
           check(error_is("Could not reach the server")),
           send(Event::CancelFinished{wire::CancelOutput::Cancelled{}}, R),
           check(error_is("Could not reach the server")),
           send(Event::TablesLoaded{"other", wire::TablesOutput::Loaded{{{std::nullopt, "t"}}}}, R),
           check([](Scenarios& s, const wire::ViewModel& vm) {
             // A list for another database goes into the cache without touching the open query.
             EXPECT_EQ(s.model.tables.at("other").size(), 1u);
             EXPECT_EQ(query_of(vm).sql, table_sql("people"));
           }),
       }},
  };
}

// The lambda names each instance after its scenario, so the names must stay valid gtest
// identifiers and unique.
INSTANTIATE_TEST_SUITE_P(Core, Scenarios, ::testing::ValuesIn(scenarios()),
                         [](const auto& test) { return test.param.name; });

// Every event that needs a query screen, sent on the index screen: only the
// error changes and a Render follows (ResizeColumn alone emits nothing).
class IndexRefusals : public CoreTest {};

// Each case checks that the whole view is unchanged apart from the error.
TEST_F(IndexRefusals, ChangeOnlyTheError) {
  // One saved database, so the index the refusals must leave alone is not empty.
  saved_sqlite("one", "CREATE TABLE t (x)");
  struct Case {
    Event event;
    std::string error;
    Kinds kinds;
  };
  const Kinds R{kRender};
  const Case cases[] = {
      {Event::OpenTable{{std::nullopt, "t"}}, "No database is open", R},
      {Event::EditSql{"SELECT 1"}, "No query is open", R},
      {Event::EditQuery{wire::QueryEdit::NextPage{}}, "No query is open", R},
      {Event::RunQuery{}, "No query is open", R},
      {Event::ReloadQuery{}, "No query is open", R},
      {Event::NewQuery{}, "No query is open", R},
      {Event::FocusEditor{}, "No query is open", R},
      {Event::ToggleEditor{}, "No query is open", R},
      {Event::CancelQuery{}, "No query is running", R},
      {Event::ResizeColumn{{0, 100}}, "No result is open", {}},
  };
  // A fresh model and shell for each case, so that no refusal carries state into the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + " for event " + std::to_string(c.event.index()));
    Model model;
    Shell shell(model);
    ASSERT_EQ(shell.send(Event::Start{}), (Kinds{kRender, kStartUpdater, kLinkCli}));
    // A non-zero value that would show up in the comparison if a refused event reset it.
    model.focus_search = 4;
    const wire::ViewModel before = shell.view();
    // Reading the counter draws an id, so the later read can be exactly one more only if the event
    // drew none in between.
    const std::uint64_t next_run = next_run_id();
    EXPECT_EQ(shell.send(c.event), c.kinds);
    wire::ViewModel after = shell.view();
    EXPECT_EQ(after.error, c.error);
    // With the error cleared, every other field must equal the view from before the event.
    after.error.reset();
    EXPECT_EQ(after, before);
    // A refused run draws no run id.
    EXPECT_EQ(next_run_id(), next_run + 1);
  }
}

}  // namespace
}  // namespace tarvex::app
