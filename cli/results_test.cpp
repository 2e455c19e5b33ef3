/*
 * Checks the result printers by capturing exactly what they write, escape sequences included,
 * either to a pipe or to a terminal of a given size, and comparing it byte for byte. Each test
 * builds a Capture before printing, which routes printing through its CapturedTerminal while it
 * lives, and reads `c.term.out()` afterwards. Small helpers turn literal cells into a QueryResult
 * or into QueryRows, and `step` builds one four-column SQLite plan row. The last test runs a real
 * EXPLAIN QUERY PLAN through the engine on a temporary SQLite file and checks the tree printed
 * from it.
 */
#include "cli/results.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "cli/output_test_support.h"
#include "cli/terminal.h"
#include "engine/query.h"
#include "testing/temp_dir.h"

namespace tarvex::cli {
namespace {

using test::esc;
using test::kEsc;
using test::sgr_of;

QueryCell txt(std::string_view t) { return QueryCell::text(esc(t)); }

// The rows are sized to one column per heading, so every row passed in must have exactly
// `columns.size()` cells.
QueryResult result_of(const std::vector<const char*>& columns,
                      std::vector<std::vector<QueryCell>> rows) {
  QueryResult r;
  for (const char* c : columns) r.columns.push_back(esc(c));
  r.rows = QueryRows(columns.size());
  for (auto& row : rows) r.rows.push_row(row);
  return r;
}

QueryRows plan_rows(std::vector<std::vector<QueryCell>> rows) {
  // The width comes from the first row; an empty list falls back to four columns, the shape `step`
  // produces.
  QueryRows out(rows.empty() ? 4 : rows.front().size());
  for (auto& row : rows) out.push_row(row);
  return out;
}

std::vector<QueryCell> step(std::int64_t id, std::int64_t parent, std::string_view detail) {
  // The third integer is always 0; it fills the column the plan error message calls "notused".
  return {QueryCell::integer(id), QueryCell::integer(parent), QueryCell::integer(0), txt(detail)};
}

// `term` is declared before `scope`, so it is built first and destroyed last, and `scope` never
// outlives the terminal it refers to.
struct Capture {
  explicit Capture(CapturedTerminal t = {}) : term(std::move(t)), scope(term) {}
  CapturedTerminal term;
  ScopedTerminal scope;
};

// A default CapturedTerminal is not a terminal, so nothing is coloured. Numbers are right-aligned
// and columns fit their widest cell: "12345" makes the id column five wide, so 7 is padded to "
// 7".
TEST(PrintQuery, PipeShowsEveryColumnAndTheRowCount) {
  Capture c;
  print_query(
      result_of({"id", "name", "score", "note"},
                {{QueryCell::integer(7), txt("Ada"), QueryCell::real(1.5), QueryCell::null()},
                 {QueryCell::integer(12345), txt("Grace Hopper"), QueryCell::decimal(esc("10.25")),
                  QueryCell::boolean(true)}}));
  EXPECT_EQ(c.term.out(),
            "id    | name         | score | note\n"
            "------+--------------+-------+-----\n"
            "    7 | Ada          |   1.5 | NULL\n"
            "12345 | Grace Hopper | 10.25 | true\n"
            "2 rows\n");
}

TEST(PrintQuery, RowCountsAndHiddenColumns) {
  {
    Capture c;
    // With zero rows the heading and rule are still printed, and the count is plural; a single row
    // below says "1 row".
    print_query(result_of({"id"}, {}));
    EXPECT_EQ(c.term.out(), "id\n--\n0 rows\n");
  }
  {
    Capture c;
    print_query(result_of({"id"}, {{QueryCell::integer(1)}}));
    EXPECT_EQ(c.term.out(), "id\n--\n 1\n1 row\n");
  }
  // On a terminal 20 columns wide, id (2) plus " | " (3) plus "Ada Lovelace" (12) uses 17 columns,
  // and email (15 wide) would bring it to 35. So email and created_at are left out and named in
  // the dim footer after the row count.
  Capture c(CapturedTerminal::tty(WindowSize{24, 20}));
  print_query(result_of(
      {"id", "name", "email", "created_at"},
      {{QueryCell::integer(1), txt("Ada Lovelace"), txt("ada@example.com"), QueryCell::null()}}));
  // On a terminal the separators and rule are dim and the headings bold; the cells themselves stay
  // plain.
  const std::string sep = sgr_of("2", " | ");
  EXPECT_EQ(c.term.out(),
            sgr_of("1", "id") + sep + sgr_of("1", "name") + "\n" +
                sgr_of("2", "---+-------------") + "\n" + " 1" + sep + "Ada Lovelace\n" +
                sgr_of("2", "1 row \u00b7 2 columns hidden: email, created_at") + "\n");
}

TEST(PrintQuery, NullIsDimOnATerminal) {
  Capture c(CapturedTerminal::tty(WindowSize{24, 80}));
  print_query(result_of({"note"}, {{QueryCell::null()}}));
  EXPECT_NE(c.term.out().find("\n" + sgr_of("2", "NULL") + "\n"), std::string::npos);
}

// The result's cells drawn where they lie must give exactly the grid of their
// plain texts: NULL dim, numbers right-aligned, everything else plain.
TEST(PrintQuery, CellsOfEveryKindAsTheirPlainText) {
  // Edge values: the minimum int64, a tiny real, negative zero, wide characters, an empty blob,
  // and a decimal longer than a double can hold.
  std::vector<std::vector<QueryCell>> rows = {
      {QueryCell::integer(-9223372036854775807 - 1), QueryCell::real(1e-7), txt("a"),
       QueryCell::blob(HexBytes::from_digits("00AB")), QueryCell::boolean(false)},
      {QueryCell::integer(0), QueryCell::real(-0.0), txt("日本語のテキ"), QueryCell::null(),
       QueryCell::decimal(esc("123456789012345678901234.5"))},
      {QueryCell::null(), QueryCell::real(2.5e300), txt("é and a long text beyond inline"),
       QueryCell::blob(HexBytes::from_digits("")), QueryCell::boolean(true)},
  };
  const std::vector<const char*> columns = {"i", "r", "t", "b", "x"};
  // This builds the reference grid by hand: bold headings, then each cell's `plain()` text, styled
  // dim for NULL, right-aligned for numbers and plain otherwise.
  std::vector<Cell> headings;
  for (const char* name : columns) headings.push_back({name, CellStyle::Bold});
  std::vector<Row> cells;
  for (const auto& row : rows) {
    Row& out = cells.emplace_back();
    for (const QueryCell& v : row) {
      const CellStyle style = v.kind() == QueryCell::Kind::Null ? CellStyle::Dim
                              : v.is_number()                   ? CellStyle::RightAligned
                                                                : CellStyle::Plain;
      out.push_back({v.plain(), style});
    }
  }
  // Compared piped and on terminals 200, 40 and 12 columns wide, so column hiding must match
  // `print_grid` as well.
  for (const std::optional<WindowSize>& size :
       {std::optional<WindowSize>(), std::optional(WindowSize{24, 200}),
        std::optional(WindowSize{24, 40}), std::optional(WindowSize{24, 12})}) {
    // The trace shows the width, with 0 for the piped run.
    SCOPED_TRACE(size ? size->columns : 0);
    const CapturedTerminal term = size ? CapturedTerminal::tty(size) : CapturedTerminal();
    std::string expected;
    {
      Capture c(term);
      // The output of `print_grid` on the same terminal is the expected text.
      print_grid(headings, cells, 0, false);
      expected = c.term.out();
    }
    Capture c(term);
    print_query(result_of(columns, rows));
    // A prefix match, because `print_query` adds its row-count line after the grid.
    ASSERT_TRUE(c.term.out().starts_with(expected)) << c.term.out() << "\n" << expected;
  }
}

// Fixture with a two-column primary key (positions 1 and 2), a default, an empty type, an index
// entry that is an expression, and two unnamed foreign keys. The first of them references no
// column, which is shown as "(primary key)".
TableSchema order_items() {
  TableSchema t;
  t.table = TableRef{TableName{std::nullopt, esc("order_items")}, TableKind::Table};
  t.columns = {
      Column{esc("order_id"), esc("INTEGER"), false, std::nullopt, 1},
      Column{esc("product_id"), esc("INTEGER"), false, std::nullopt, 2},
      Column{esc("quantity"), esc("INTEGER"), true, esc("1"), std::nullopt},
      Column{esc("note"), esc(""), true, std::nullopt, std::nullopt},
  };
  t.indexes = {
      Index{
          esc("sqlite_autoindex_order_items_1"), true, true, {esc("order_id"), esc("product_id")}},
      Index{esc("order_items_note"), false, false, {std::nullopt, esc("quantity")}},
  };
  // The field order puts the on-update action before the on-delete one: NoAction then Cascade
  // prints "cascade" under on delete and "-" under on update.
  t.foreign_keys = {
      ForeignKey{std::nullopt,
                 {esc("order_id")},
                 TableName{std::nullopt, esc("orders")},
                 {std::nullopt},
                 ReferentialAction::NoAction,
                 ReferentialAction::Cascade},
      ForeignKey{std::nullopt,
                 {esc("product_id")},
                 TableName{std::nullopt, esc("products")},
                 {esc("id")},
                 ReferentialAction::SetNull,
                 ReferentialAction::NoAction},
  };
  return t;
}

// Piped output. Each section has its own rule above and below the headings. A missing default and
// a NoAction both print "-", and with no named foreign key there is no name column.
TEST(PrintTable, CompositeKeyExpressionIndexAndUnnamedForeignKeys) {
  Capture c;
  print_table(order_items());
  EXPECT_EQ(c.term.out(), R"(order_items (table)

Columns
-----------+---------+------+---------+--------------------------
name       | type    | null | default | key
-----------+---------+------+---------+--------------------------
order_id   | INTEGER | no   | -       | pk 1
product_id | INTEGER | no   | -       | pk 2
quantity   | INTEGER | yes  | 1       | -
note       |         | yes  | -       | -

Indexes
-------------------------------+------------------------+--------
name                           | columns                | unique
-------------------------------+------------------------+--------
sqlite_autoindex_order_items_1 | order_id, product_id   | primary
order_items_note               | (expression), quantity | no

Foreign keys
-----------+----------------------+-----------+------------------
columns    | references           | on delete | on update
-----------+----------------------+-----------+------------------
order_id   | orders (primary key) | cascade   | -
product_id | products (id)        | -         | set null
)");
}

// Once any foreign key has a name, a name column appears and unnamed keys show "-". A primary key
// of one column prints "pk" with no position.
TEST(PrintTable, SingleKeyNamedForeignKeysAndNoIndexes) {
  TableSchema t;
  t.table = TableRef{TableName{esc("public"), esc("accounts")}, TableKind::Table};
  t.columns = {Column{esc("id"), esc("bigint"), false, esc("nextval('accounts_id_seq')"), 1},
               Column{esc("owner"), esc("integer"), true, std::nullopt, std::nullopt}};
  t.foreign_keys = {
      ForeignKey{esc("accounts_owner_fkey"),
                 {esc("owner")},
                 TableName{esc("auth"), esc("users")},
                 {esc("id")},
                 ReferentialAction::Cascade,
                 ReferentialAction::Restrict},
      ForeignKey{std::nullopt,
                 {esc("owner")},
                 TableName{esc("public"), esc("people")},
                 {std::nullopt},
                 ReferentialAction::NoAction,
                 ReferentialAction::NoAction},
  };
  {
    Capture c;
    print_table(t);
    // There are no indexes here, so the Indexes section is left out entirely.
    EXPECT_EQ(c.term.out(), R"(public.accounts (table)

Columns
------+---------+------+----------------------------+------------------------------
name  | type    | null | default                    | key
------+---------+------+----------------------------+------------------------------
id    | bigint  | no   | nextval('accounts_id_seq') | pk
owner | integer | yes  | -                          | -

Foreign keys
--------------------+---------+-----------------------------+-----------+----------
name                | columns | references                  | on delete | on update
--------------------+---------+-----------------------------+-----------+----------
accounts_owner_fkey | owner   | auth.users (id)             | restrict  | cascade
-                   | owner   | public.people (primary key) | -         | -
)");
  }
  // On a terminal the title and section headings are bold and the kind and rules are dim. With the
  // foreign keys cleared, that section disappears too.
  Capture c(CapturedTerminal::tty(WindowSize{24, 200}));
  t.table.kind = TableKind::View;
  t.foreign_keys.clear();
  print_table(t);
  EXPECT_TRUE(c.term.out().starts_with(sgr_of("1", "public.accounts") + " " +
                                       sgr_of("2", "(view)") + "\n\n" + sgr_of("1", "Columns") +
                                       "\n" + kEsc + "[2m------+"))
      << c.term.out();
  EXPECT_EQ(c.term.out().find("Foreign keys"), std::string::npos);
}

// A parent of 0 puts a step at the top level, and children follow their parent. The last sibling
// gets the corner prefix and earlier ones the tee, and the children of a non-last step keep a
// vertical bar in their indent.
TEST(PrintQueryPlanTree, DrawsTheTreeInRowOrder) {
  Capture c;
  ASSERT_TRUE(print_query_plan_tree(plan_rows(
      {step(2, 0, "SCAN a"), step(3, 2, "SEARCH b USING INDEX b_a (a=?)"), step(4, 0, "SCAN c")})));
  EXPECT_EQ(c.term.out(),
            "QUERY PLAN\n"
            "\u251c\u2500\u2500 SCAN a\n"
            "\u2502   \u2514\u2500\u2500 SEARCH b USING INDEX b_a (a=?)\n"
            "\u2514\u2500\u2500 SCAN c\n");
}

// Traced: 2, 3 and 5 nest under one another, and the second row with id 2 is drawn under 5 but its
// children are not repeated. Step 7 is its own parent, and 8 and 9 are each other's parents, so
// none of them is reachable from 0 and they are dropped. Printing then goes on to 6.
TEST(PrintQueryPlanTree, EndsOnLoopingAndRepeatedParentIds) {
  Capture c;
  ASSERT_TRUE(print_query_plan_tree(plan_rows({
      step(2, 0, "SCAN a"),
      step(3, 2, "SEARCH b"),
      step(5, 3, "LOOP x"),
      step(2, 5, "again 2, under 5"),  // id 2 again: its children are already shown
      step(7, 7, "its own parent"),
      step(8, 9, "unreachable 8"),
      step(9, 8, "unreachable 9"),
      step(6, 0, "SCAN c"),
  })));
  EXPECT_EQ(c.term.out(),
            "QUERY PLAN\n"
            "\u251c\u2500\u2500 SCAN a\n"
            "\u2502   \u2514\u2500\u2500 SEARCH b\n"
            "\u2502       \u2514\u2500\u2500 LOOP x\n"
            "\u2502           \u2514\u2500\u2500 again 2, under 5\n"
            "\u2514\u2500\u2500 SCAN c\n");
}

// Only the tree prefix is dimmed and the detail stays plain; the title is bold.
TEST(PrintQueryPlanTree, DimsThePrefixOnATerminal) {
  Capture c(CapturedTerminal::tty(WindowSize{24, 80}));
  ASSERT_TRUE(print_query_plan_tree(plan_rows({step(2, 0, "SCAN a"), step(3, 2, "SCAN b")})));
  EXPECT_EQ(c.term.out(), sgr_of("1", "QUERY PLAN") + "\n" + sgr_of("2", "\u2514\u2500\u2500 ") +
                              "SCAN a\n" + sgr_of("2", "    \u2514\u2500\u2500 ") + "SCAN b\n");
}

TEST(PrintQueryPlanTree, RefusesRowsOfAnotherShapeBeforePrinting) {
  // Four wrong shapes: a NULL parent, an id given as text, a NULL detail, and three columns
  // instead of four.
  const std::vector<std::vector<QueryCell>> bad[] = {
      {step(2, 0, "SCAN a"),
       {QueryCell::integer(3), QueryCell::null(), QueryCell::integer(0), txt("x")}},
      {{txt("2"), QueryCell::integer(0), QueryCell::integer(0), txt("x")}},
      {{QueryCell::integer(2), QueryCell::integer(0), QueryCell::integer(0), QueryCell::null()}},
      {{QueryCell::integer(2), QueryCell::integer(0), txt("x")}},
  };
  // Each shape must fail with the same message and leave the output empty, which shows that every
  // row is checked before any line is written.
  for (const auto& rows : bad) {
    Capture c;
    auto printed = print_query_plan_tree(plan_rows(rows));
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error().display(),
              "Unexpected EXPLAIN QUERY PLAN result: expected id, parent, notused, detail");
    EXPECT_EQ(c.term.out(), "");
  }
}

// Piped, the lines pass through unchanged. On a terminal, the text from the last "(cost=" onwards
// is dimmed, which in these lines runs to the end: in "Hash (cost=1 (cost=2 rows=3)" only the
// second group is dimmed. A line without a cost group is left alone.
TEST(PrintQueryPlanText, DimsTheCostOnATerminalOnly) {
  const auto rows = plan_rows({{txt("Seq Scan on users  (cost=0.00..35.50 rows=2550 width=4)")},
                               {txt("  Filter: (id > 1)")},
                               {txt("Hash (cost=1 (cost=2 rows=3)")}});
  {
    Capture c;
    ASSERT_TRUE(print_query_plan_text(rows));
    EXPECT_EQ(c.term.out(),
              "Seq Scan on users  (cost=0.00..35.50 rows=2550 width=4)\n"
              "  Filter: (id > 1)\n"
              "Hash (cost=1 (cost=2 rows=3)\n");
  }
  Capture c(CapturedTerminal::tty(WindowSize{24, 80}));
  ASSERT_TRUE(print_query_plan_text(rows));
  EXPECT_EQ(c.term.out(),
            "Seq Scan on users  " + sgr_of("2", "(cost=0.00..35.50 rows=2550 width=4)") + "\n" +
                "  Filter: (id > 1)\n" + "Hash (cost=1 " + sgr_of("2", "(cost=2 rows=3)") + "\n");
}

TEST(PrintQueryPlanText, RefusesRowsOfAnotherShapeBeforePrinting) {
  // A non-text cell, or a row with two columns, is refused before any line of the plan is printed.
  for (const auto& rows : {plan_rows({{txt("Seq Scan")}, {QueryCell::integer(1)}}),
                           plan_rows({{txt("a"), txt("b")}})}) {
    Capture c;
    auto printed = print_query_plan_text(rows);
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error().display(),
              "Unexpected EXPLAIN result: expected one line of the plan per row");
    EXPECT_EQ(c.term.out(), "");
  }
  Capture c;
  // An empty one-column result succeeds and prints nothing.
  EXPECT_TRUE(print_query_plan_text(QueryRows(1)));
  EXPECT_EQ(c.term.out(), "");
}

TEST(PrintPrivileges, ReportsWhatTheCheckFound) {
  {
    Capture c;
    // An empty list gives the single "No write privileges" sentence; a non-empty one gives a
    // heading and then one "  - " line per entry, in the order given.
    print_privileges(UserPrivileges::make(esc("app_reader"), {}), esc("Shop"));
    EXPECT_EQ(c.term.out(), "No write privileges found for app_reader on Shop.\n");
  }
  {
    Capture c;
    print_privileges(
        UserPrivileges::make(esc("app"), {"superuser", "INSERT, UPDATE on public.users"}),
        esc("Shop"));
    EXPECT_EQ(c.term.out(),
              "Write privileges found for app on Shop:\n"
              "  - superuser\n"
              "  - INSERT, UPDATE on public.users\n");
  }
  Capture c(CapturedTerminal::tty(WindowSize{24, 80}));
  print_privileges(UserPrivileges::make(esc("app_reader"), {}), esc("Shop"));
  // On a terminal only the user name is bold; the database name stays plain.
  EXPECT_EQ(c.term.out(),
            "No write privileges found for " + sgr_of("1", "app_reader") + " on Shop.\n");
}

TEST(DescribeSchema, NamesColumnsAndActions) {
  EXPECT_EQ(describe_table_name(TableName{esc("public"), esc("users")}), "public.users");
  EXPECT_EQ(describe_table_name(TableName{std::nullopt, esc("users")}), "users");
  const std::vector<EscapedText> keys = {esc("a"), esc("b")};
  EXPECT_EQ(describe_key_columns(keys), "a, b");
  const std::vector<std::optional<EscapedText>> index = {std::nullopt, esc("b")};
  EXPECT_EQ(describe_index_columns(index), "(expression), b");
  // NoAction is a dim "-", while other actions are their lower-case words, left plain.
  EXPECT_EQ(describe_action(ReferentialAction::NoAction), (Cell{"-", CellStyle::Dim}));
  EXPECT_EQ(describe_action(ReferentialAction::SetDefault),
            (Cell{"set default", CellStyle::Plain}));
}

// A real SQLite file's plan, run through the engine like `tarvex query`.
TEST(PrintQueryPlanTree, RealSqlitePlan) {
  test::TempDir folder;
  // The file lives in a temporary folder owned by `folder`.
  const std::string path = (folder.path() / "shop.sqlite").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT);"
                         "CREATE TABLE orders(id INTEGER PRIMARY KEY, user_id INTEGER, total REAL);"
                         "CREATE INDEX orders_user ON orders(user_id);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  QueryCancel cancel;
  auto result = query::sqlite(
      path,
      "EXPLAIN QUERY PLAN SELECT name FROM users WHERE id IN (SELECT user_id FROM orders "
      "WHERE total > 10) ORDER BY name",
      QueryParameters(), QueryTimeout(), Allowed::All, cancel);
  ASSERT_TRUE(result) << result.error().display();
  // The engine tags an EXPLAIN QUERY PLAN statement with this kind, which is what selects the tree
  // printer.
  ASSERT_EQ(result->kind, StatementKind::SqliteQueryPlan);
  Capture c;
  ASSERT_TRUE(print_query_plan_tree(result->rows));
  const std::string& out = c.term.out();
  // Only fragments of the plan are checked: the top step, two siblings nested under a non-last
  // step, and the final top-level step.
  EXPECT_TRUE(out.starts_with("QUERY PLAN\n\u251c\u2500\u2500 SEARCH users")) << out;
  EXPECT_NE(out.find("\n\u2502   \u251c\u2500\u2500 SCAN orders\n"
                     "\u2502   \u2514\u2500\u2500 CREATE BLOOM FILTER\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n\u2514\u2500\u2500 USE TEMP B-TREE FOR ORDER BY\n"), std::string::npos)
      << out;
  // One line per plan row plus the title line, so every row was shown exactly once.
  EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')),
            result->rows.size() + 1);
}

}  // namespace
}  // namespace tarvex::cli
