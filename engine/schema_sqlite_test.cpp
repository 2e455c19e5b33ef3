/*
 * Tests the SQLite schema readers against one fixture database that is built once for the suite,
 * plus a second file for generated columns and a virtual table. Each test calls sqlite_tables or
 * sqlite_table with a default timeout and compares whole expected values, so the order of tables,
 * columns, indexes and foreign keys is checked as well. The static members hold the temporary
 * folder and the path. SetUpTestSuite sets them before any test runs, and TearDownTestSuite frees
 * them. The last test opens no database: it checks how strictly the cell readers accept values and
 * the exact text of their errors.
 */
#include "engine/schema_sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "util/sqlite.h"

namespace tarvex {
namespace {

// Wraps escape::text in an optional to match the expected fields that may be absent: defaults,
// index column names and referenced columns.
std::optional<EscapedText> named(std::string_view s) { return escape::text(s); }

// One database holding every shape the reader has to describe.
class SchemaSqlite : public ::testing::Test {
 protected:
  // Opens the file read-write and creates it if needed, then runs every statement in `sql` with
  // sqlite3_exec. A failing ASSERT_EQ returns from this helper only, and SQLite's error message is
  // shown with the failure.
  static void create(const std::string& path, const char* sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    sqlite::Connection db(raw);
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db.get(), sql, nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
  }

  // AUTOINCREMENT and ANALYZE make SQLite create its own internal tables, which sqlite_tables has
  // to leave out. The quoted name with an embedded quote and a tab exercises the escaping of
  // names.
  static void SetUpTestSuite() {
    folder_ = new test::TempDir();
    db_ = new std::string((folder_->path() / "fixture.db").string());
    create(*db_, R"(
      CREATE TABLE b (id INTEGER PRIMARY KEY, label TEXT NOT NULL DEFAULT 'none', loose);
      CREATE TABLE a (b INT, a INT, note TEXT DEFAULT (lower('X')), PRIMARY KEY (b, a));
      CREATE VIEW v AS SELECT id FROM b;
      CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT);
      INSERT INTO seq DEFAULT VALUES;
      CREATE TABLE child (
        id INTEGER PRIMARY KEY,
        b_id INTEGER REFERENCES b ON DELETE SET NULL,
        pa INT, pb INT,
        x TEXT,
        FOREIGN KEY (pb, pa) REFERENCES a (b, a) ON UPDATE CASCADE ON DELETE RESTRICT,
        FOREIGN KEY (x) REFERENCES b ON DELETE SET DEFAULT ON UPDATE NO ACTION
      );
      CREATE UNIQUE INDEX child_upper ON child (upper(x), pa);
      CREATE INDEX child_b ON child (b_id);
      CREATE TABLE "we""ird	name" ("col""umn" TEXT);
      CREATE INDEX b_label ON b (label);
      ANALYZE;
    )");
  }
  static void TearDownTestSuite() {
    delete folder_;
    delete db_;
  }

  // These are heap pointers so that one folder and one path live for the whole suite and not for
  // each test.
  static test::TempDir* folder_;
  static std::string* db_;
};
test::TempDir* SchemaSqlite::folder_ = nullptr;
std::string* SchemaSqlite::db_ = nullptr;

// Names come back escaped and in ascending order, for example we"ird<tab>name as we\"ird\tname,
// and no entry carries a schema.
TEST_F(SchemaSqlite, ListsTablesAndViewsByNameWithoutSqlitesOwn) {
  auto tables = schema::sqlite_tables(*db_, QueryTimeout());
  ASSERT_TRUE(tables.has_value()) << tables.error().display();
  std::vector<std::pair<std::string, TableKind>> got;
  for (const auto& t : *tables) {
    EXPECT_FALSE(t.name.schema.has_value());
    got.emplace_back(t.name.name.as_str(), t.kind);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, TableKind>>{
                     {"a", TableKind::Table},
                     {"b", TableKind::Table},
                     {"child", TableKind::Table},
                     {"seq", TableKind::Table},
                     {"v", TableKind::View},
                     {"we\\\"ird\\tname", TableKind::Table},
                 }));
}

// In the third field only label, declared NOT NULL, is false. The untyped column loose has an
// empty type, and the default keeps its quotes as written.
TEST_F(SchemaSqlite, DescribesColumnsAndARowidKeyWithoutIndex) {
  auto b = schema::sqlite_table(*db_, "b", QueryTimeout());
  ASSERT_TRUE(b.has_value()) << b.error().display();
  EXPECT_EQ(b->table, (TableRef{TableName{std::nullopt, escape::text("b")}, TableKind::Table}));
  EXPECT_EQ(b->columns,
            (std::vector<Column>{
                {escape::text("id"), escape::text("INTEGER"), true, std::nullopt, 1},
                {escape::text("label"), escape::text("TEXT"), false, named("'none'"), std::nullopt},
                {escape::text("loose"), escape::text(""), true, std::nullopt, std::nullopt},
            }));
  // The rowid key has no index; only the user's index on label appears.
  ASSERT_EQ(b->indexes.size(), 1u);
  // The fields of Index here are name, unique and the primary-key flag; only the automatic index
  // of a composite key sets the last one.
  EXPECT_EQ(b->indexes[0], (Index{escape::text("b_label"), false, false, {named("label")}}));
  EXPECT_TRUE(b->foreign_keys.empty());
}

// Key positions follow the order in PRIMARY KEY (b, a), which here is also the column order. The
// expected default is the expression without its surrounding parentheses.
TEST_F(SchemaSqlite, ACompositePrimaryKeyHasPositionsAndItsAutomaticIndex) {
  auto a = schema::sqlite_table(*db_, "a", QueryTimeout());
  ASSERT_TRUE(a.has_value()) << a.error().display();
  ASSERT_EQ(a->columns.size(), 3u);
  EXPECT_EQ(a->columns[0].primary_key, 1);  // b
  EXPECT_EQ(a->columns[1].primary_key, 2);  // a
  EXPECT_EQ(a->columns[2].primary_key, std::nullopt);
  EXPECT_EQ(a->columns[2].default_value, named("lower('X')"));
  EXPECT_EQ(a->indexes,
            (std::vector<Index>{
                {escape::text("sqlite_autoindex_a_1"), true, true, {named("b"), named("a")}}}));
}

// Indexes are expected in order of name. The expression upper(x) has no column name, so it becomes
// nullopt. Foreign keys are expected in reverse of their declaration order. The fifth field holds
// the ON UPDATE action and the sixth the ON DELETE action, and a missing action reads as NoAction.
// REFERENCES b without a column list gives nullopt for the referenced column.
TEST_F(SchemaSqlite, GroupsIndexesAndForeignKeys) {
  auto child = schema::sqlite_table(*db_, "child", QueryTimeout());
  ASSERT_TRUE(child.has_value()) << child.error().display();
  EXPECT_EQ(child->indexes,
            (std::vector<Index>{
                {escape::text("child_b"), false, false, {named("b_id")}},
                {escape::text("child_upper"), true, false, {std::nullopt, named("pa")}},
            }));
  const TableName b{std::nullopt, escape::text("b")};
  const TableName a{std::nullopt, escape::text("a")};
  EXPECT_EQ(child->foreign_keys, (std::vector<ForeignKey>{
                                     {std::nullopt,
                                      {escape::text("x")},
                                      b,
                                      {std::nullopt},
                                      ReferentialAction::NoAction,
                                      ReferentialAction::SetDefault},
                                     {std::nullopt,
                                      {escape::text("pb"), escape::text("pa")},
                                      a,
                                      {named("b"), named("a")},
                                      ReferentialAction::Cascade,
                                      ReferentialAction::Restrict},
                                     {std::nullopt,
                                      {escape::text("b_id")},
                                      b,
                                      {std::nullopt},
                                      ReferentialAction::NoAction,
                                      ReferentialAction::SetNull},
                                 }));
}

TEST_F(SchemaSqlite, DescribesViewsAndEscapesNames) {
  auto v = schema::sqlite_table(*db_, "v", QueryTimeout());
  ASSERT_TRUE(v.has_value()) << v.error().display();
  EXPECT_EQ(v->table.kind, TableKind::View);
  ASSERT_EQ(v->columns.size(), 1u);
  EXPECT_EQ(v->columns[0].name.as_str(), "id");

  // The lookup takes the raw name with its quote and tab, while the result carries the escaped
  // form. The column name "col""umn" comes back as col\"umn.
  auto weird = schema::sqlite_table(*db_, "we\"ird\tname", QueryTimeout());
  ASSERT_TRUE(weird.has_value()) << weird.error().display();
  EXPECT_EQ(weird->table.name.name.as_str(), "we\\\"ird\\tname");
  ASSERT_EQ(weird->columns.size(), 1u);
  EXPECT_EQ(weird->columns[0].name.as_str(), "col\\\"umn");
}

TEST_F(SchemaSqlite, ListsGeneratedColumnsButNoHiddenColumnOfAVirtualTable) {
  // This uses its own file in the shared folder, so the main fixture stays unchanged; the file is
  // removed along with the folder.
  const std::string path = (folder_->path() / "generated.db").string();
  create(path, R"(
    CREATE TABLE gen (
      a INT DEFAULT 1,
      v INT GENERATED ALWAYS AS (a * 2) VIRTUAL,
      s TEXT AS (upper(a)) STORED NOT NULL,
      bare AS (a + 1),
      z);
    CREATE VIRTUAL TABLE doc USING fts5(body);
  )");
  auto gen = schema::sqlite_table(path, "gen", QueryTimeout());
  ASSERT_TRUE(gen.has_value()) << gen.error().display();
  // Generated columns are listed, but their expressions are not reported as defaults. The stored
  // column s is NOT NULL and so reads false, and bare, which has no type, reads as empty.
  EXPECT_EQ(gen->columns,
            (std::vector<Column>{
                {escape::text("a"), escape::text("INT"), true, named("1"), std::nullopt},
                {escape::text("v"), escape::text("INT"), true, std::nullopt, std::nullopt},
                {escape::text("s"), escape::text("TEXT"), false, std::nullopt, std::nullopt},
                {escape::text("bare"), escape::text(""), true, std::nullopt, std::nullopt},
                {escape::text("z"), escape::text(""), true, std::nullopt, std::nullopt},
            }));
  // The module's own columns (the table-named one and rank) are hidden.
  auto doc = schema::sqlite_table(path, "doc", QueryTimeout());
  ASSERT_TRUE(doc.has_value()) << doc.error().display();
  EXPECT_EQ(doc->columns, (std::vector<Column>{{escape::text("body"), escape::text(""), true,
                                                std::nullopt, std::nullopt}}));
}

TEST_F(SchemaSqlite, AMissingTableOrOtherLetterCaseIsNotFound) {
  // The match is exact and case-sensitive, so "B" and "Child" fail even though b and child exist.
  // The empty name and a trailing space fail too.
  for (std::string name : {"missing", "B", "Child", "sqlite_sequence_x", "", "v "}) {
    SCOPED_TRACE(name);
    auto got = schema::sqlite_table(*db_, name, QueryTimeout());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().display(), "Table not found");
  }
}

TEST_F(SchemaSqlite, ExecutionFailuresPassThrough) {
  // A relative path and an absolute path to a file that does not exist both fail before any query
  // runs. The readers pass the error through unchanged.
  auto tables = schema::sqlite_tables("relative.db", QueryTimeout());
  ASSERT_FALSE(tables.has_value());
  EXPECT_EQ(tables.error().display(), "Saved SQLite path must be an existing absolute file path");
  auto table = schema::sqlite_table((folder_->path() / "none.db").string(), "a", QueryTimeout());
  ASSERT_FALSE(table.has_value());
  EXPECT_EQ(table.error().display(), "Saved SQLite path must be an existing absolute file path");
}

// The readers do not convert between types. A flag accepts only the integers 0 and 1, a kind
// accepts only lower-case "table" or "view", and an action accepts only the upper-case names.
// Anything else gives the same unexpected-value error.
TEST(SchemaReaders, ReadCellsStrictly) {
  const std::string kUnexpected = "The schema query returned an unexpected value";
  const QueryCell one = QueryCell::integer(1);
  const QueryCell two = QueryCell::integer(2);
  const QueryCell word = QueryCell::text(escape::text("table"));
  const QueryCell null = QueryCell::null();

  EXPECT_EQ(*schema::sqlite_flag(QueryCell::integer(0)), false);
  EXPECT_EQ(*schema::sqlite_flag(one), true);
  for (const QueryCell* bad : {&two, &word, &null}) {
    EXPECT_EQ(schema::sqlite_flag(*bad).error().display(), kUnexpected);
  }
  EXPECT_EQ(*schema::sqlite_kind(word), TableKind::Table);
  EXPECT_EQ(*schema::sqlite_kind(QueryCell::text(escape::text("view"))), TableKind::View);
  for (std::string bad : {"index", "TABLE", "trigger"}) {
    EXPECT_EQ(schema::sqlite_kind(QueryCell::text(escape::text(bad))).error().display(),
              kUnexpected);
  }
  struct Case {
    std::string text;
    ReferentialAction action;
  };
  for (const Case& c : std::vector<Case>{{"NO ACTION", ReferentialAction::NoAction},
                                         {"RESTRICT", ReferentialAction::Restrict},
                                         {"CASCADE", ReferentialAction::Cascade},
                                         {"SET NULL", ReferentialAction::SetNull},
                                         {"SET DEFAULT", ReferentialAction::SetDefault}}) {
    EXPECT_EQ(*schema::sqlite_action(QueryCell::text(escape::text(c.text))), c.action);
  }
  EXPECT_FALSE(schema::sqlite_action(QueryCell::text(escape::text("cascade"))).has_value());

  EXPECT_EQ(schema::text(one).error().display(), kUnexpected);
  EXPECT_EQ(schema::integer(word).error().display(), kUnexpected);
  // The optional readers map NULL to nullopt but still refuse a cell of the wrong type, as
  // optional_text(two) shows.
  EXPECT_EQ(*schema::optional_text(null), std::nullopt);
  EXPECT_EQ(*schema::optional_integer(null), std::nullopt);
  EXPECT_EQ(*schema::optional_integer(two), 2);
  EXPECT_EQ(schema::optional_text(two).error().display(), kUnexpected);

  std::vector<QueryCell> row = {one, two};
  // cells checks for an exact width: a row of two cells asked for three fails with the width
  // error.
  EXPECT_TRUE(schema::cells(row, 2).has_value());
  EXPECT_EQ(schema::cells(row, 3).error().display(),
            "The schema query returned a row of unexpected width");
  EXPECT_EQ(schema::not_found().display(), "Table not found");

  // as_str spells enum values in lower case, with spaces between words.
  EXPECT_EQ(as_str(TableKind::MaterializedView), "materialized view");
  EXPECT_EQ(as_str(ReferentialAction::SetDefault), "set default");
}

}  // namespace
}  // namespace tarvex
