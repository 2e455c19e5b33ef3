/*
 * Tests the PostgreSQL schema readers. The qualified-name parser and the catalogue-code converters
 * are checked without a server; the remaining cases run against a live one. The PostgresSchema
 * fixture creates two fresh schemas per test and fills them with tables, a view, a materialized
 * view and a partitioned table. Afterwards it drops both schemas with CASCADE, which also removes
 * the tables that single tests add to the app schema. SQL text names the two schemas through {m}
 * and {a} placeholders that replace() fills in.
 */
#include "engine/schema_postgres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/postgres_support.h"

namespace tarvex::schema {
namespace {

// Wraps escape::text in an optional, so expected defaults, index keys and referenced columns can
// be written inline.
std::optional<EscapedText> some(std::string_view text) { return escape::text(text); }

// Only a single dot splits the name. The quoted schema and the space before t are kept as written,
// so the parser neither unquotes nor trims.
TEST(ParseQualifiedName, SplitsAtOneDot) {
  EXPECT_EQ(parse_qualified_name("public.users"), (QualifiedName{"public", "users"}));
  EXPECT_EQ(parse_qualified_name("users"), (QualifiedName{std::nullopt, "users"}));
  EXPECT_EQ(parse_qualified_name("\"My Schema\". t"), (QualifiedName{"\"My Schema\"", " t"}));
  const std::string shape = "Expected a table name, or a schema-qualified schema.table";
  const std::string unsafe =
      "Table name must not be empty or contain control, invisible, or line-breaking characters";
  struct Case {
    std::string_view text;
    const std::string& message;
  };
  // Too many dots or an empty side give the shape message. Empty input and tab, line-separator or
  // zero-width characters give the unsafe message instead.
  const Case cases[] = {{"a.b.c", shape},     {".users", shape},   {"public.", shape},
                        {".", shape},         {"", unsafe},        {"a\tb", unsafe},
                        {"a\u2028b", unsafe}, {"a\u200bb", unsafe}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_qualified_name(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), error::message(c.message));
  }
}

// Integer 1 is not a flag, and i has no mapping to a table kind.
TEST(PostgresReaders, ReadCatalogueCodes) {
  auto t = [](const char* s) { return QueryCell::text(escape::text(s)); };
  EXPECT_EQ(postgres_flag(QueryCell::boolean(true)), true);
  EXPECT_EQ(postgres_flag(t("f")), false);
  EXPECT_FALSE(postgres_flag(QueryCell::integer(1)).has_value());
  EXPECT_EQ(postgres_kind(t("p")), TableKind::Table);
  EXPECT_EQ(postgres_kind(t("m")), TableKind::MaterializedView);
  EXPECT_EQ(postgres_kind(t("i")).error(), unexpected_value());
  EXPECT_EQ(postgres_action(t("n")), ReferentialAction::SetNull);
  EXPECT_EQ(postgres_action(t("d")), ReferentialAction::SetDefault);
  EXPECT_EQ(postgres_action(t("x")).error(), unexpected_value());
}

// A fixture schema pair of this test program's own.
class PostgresSchema : public ::testing::Test {
 protected:
  // Column w is dropped last, so the described table holds a dropped column between live ones. The
  // expression index with INCLUDE, the foreign key declared as (ay, ax) and the partitioned table
  // each feed one of the checks below.
  void SetUp() override {
    TARVEX_REQUIRE_POSTGRES(server);
    // server_ is set only after TARVEX_REQUIRE_POSTGRES lets SetUp go on; while server_ is null,
    // TearDown drops nothing.
    server_ = &server;
    main_ = test::unique_name("tarvex_schema");
    app_ = test::unique_name("tarvex_schema_app");
    test::admin(*server_, replace(R"sql(
      CREATE SCHEMA {m}; CREATE SCHEMA {a};
      CREATE TABLE {m}.b (id int PRIMARY KEY);
      CREATE TABLE {m}.a (
        x int NOT NULL, y text DEFAULT 'none', z numeric(10, 2), w timestamptz,
        PRIMARY KEY (y, x), UNIQUE (z));
      CREATE INDEX a_lower ON {m}.a (lower(y), x) INCLUDE (z);
      CREATE TABLE {m}.child (
        id serial, ax int, ay text, b_id int REFERENCES {m}.b ON DELETE CASCADE,
        CONSTRAINT child_a FOREIGN KEY (ay, ax) REFERENCES {m}.a (y, x) ON UPDATE SET NULL);
      CREATE VIEW {m}.v AS SELECT 1 AS one;
      CREATE MATERIALIZED VIEW {a}.m AS SELECT 1 AS one;
      CREATE TABLE {a}.p (k int) PARTITION BY RANGE (k);
      CREATE TABLE {a}.p1 PARTITION OF {a}.p FOR VALUES FROM (0) TO (10);
      ALTER TABLE {m}.a DROP COLUMN w;
    )sql"));
  }
  void TearDown() override {
    if (server_ != nullptr) {
      test::admin(*server_, replace("DROP SCHEMA {m} CASCADE; DROP SCHEMA {a} CASCADE"));
    }
  }

  // Replaces every occurrence of both placeholders. The 3 is the length of each key, and each
  // search resumes where the last replacement began.
  std::string replace(std::string text) const {
    for (auto [key, value] : {std::pair{"{m}", &main_}, std::pair{"{a}", &app_}}) {
      for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, 3, *value);
      }
    }
    return text;
  }
  std::expected<TableSchema, Error> table(const std::string& schema, std::string_view name) {
    return postgres_table(server_->url, schema, name, QueryTimeout(), test::trust_of(*server_));
  }

  const test::PostgresServer* server_ = nullptr;
  std::string main_, app_;
};

// Other schemas on the server are listed too, so only the two fixture schemas are kept and shown
// as main and app to give a fixed expected list. The partition p1 appears as a table of its own.
// The expected order puts main before app, which holds only while main_ sorts before app_.
TEST_F(PostgresSchema, ListsTablesViewsAndMaterializedViewsBySchemaAndName) {
  auto tables = postgres_tables(server_->url, QueryTimeout(), test::trust_of(*server_));
  ASSERT_TRUE(tables.has_value()) << tables.error().display();
  std::vector<std::string> ours;
  for (const TableRef& t : *tables) {
    ASSERT_TRUE(t.name.schema.has_value());
    const std::string& s = t.name.schema->as_str();
    EXPECT_NE(s, "information_schema");
    EXPECT_FALSE(s.starts_with("pg_"));
    if (s == main_ || s == app_) {
      ours.push_back(
          fmt::format("{}.{} {}", s == main_ ? "main" : "app", t.name.name, as_str(t.kind)));
    }
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"main.a table", "main.b table", "main.child table",
                                            "main.v view", "app.m materialized view", "app.p table",
                                            "app.p1 table"}));
}

// Table a declares x before y but has the primary key (y, x), so the key positions 2 and 1 follow
// the key's order, not the column order. The default comes back in the server's deparsed form,
// with its cast.
TEST_F(PostgresSchema, DescribesColumnsKeysAndIndexes) {
  auto a = table(main_, "a");
  ASSERT_TRUE(a.has_value()) << a.error().display();
  EXPECT_EQ(a->table,
            (TableRef{TableName{escape::text(main_), escape::text("a")}, TableKind::Table}));
  // The dropped column is gone; the composite key numbers its members.
  const std::vector<Column> columns = {
      {escape::text("x"), escape::text("integer"), false, std::nullopt, 2},
      {escape::text("y"), escape::text("text"), false, some("'none'::text"), 1},
      {escape::text("z"), escape::text("numeric(10,2)"), true, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(a->columns, columns);
  // Indexes arrive in name order. a_lower lists lower(y) then x, and leaves out its INCLUDE column
  // z.
  const std::vector<Index> indexes = {
      {escape::text("a_lower"), false, false, {some("lower(y)"), some("x")}},
      {escape::text("a_pkey"), true, true, {some("y"), some("x")}},
      {escape::text("a_z_key"), true, false, {some("z")}},
  };
  EXPECT_EQ(a->indexes, indexes);
  EXPECT_TRUE(a->foreign_keys.empty());
}

// child_a sorts before child_b_id_fkey. Its columns keep the constraint's (ay, ax) order, and
// actions left undeclared read as NoAction. The serial id's default names its sequence qualified
// with the fixture schema, and id is no key member.
TEST_F(PostgresSchema, DescribesForeignKeysWithTheirActions) {
  auto child = table(main_, "child");
  ASSERT_TRUE(child.has_value()) << child.error().display();
  ASSERT_EQ(child->columns.size(), 4u);
  EXPECT_EQ(child->columns[0].default_value,
            some(fmt::format("nextval('{}.child_id_seq'::regclass)", main_)));
  EXPECT_EQ(child->columns[0].primary_key, std::nullopt);
  ASSERT_EQ(child->foreign_keys.size(), 2u);
  const ForeignKey& pair = child->foreign_keys[0];
  EXPECT_EQ(pair.name, some("child_a"));
  EXPECT_EQ(pair.columns, (std::vector<EscapedText>{escape::text("ay"), escape::text("ax")}));
  EXPECT_EQ(pair.referenced_table, (TableName{escape::text(main_), escape::text("a")}));
  EXPECT_EQ(pair.referenced_columns,
            (std::vector<std::optional<EscapedText>>{some("y"), some("x")}));
  EXPECT_EQ(pair.on_update, ReferentialAction::SetNull);
  EXPECT_EQ(pair.on_delete, ReferentialAction::NoAction);
  const ForeignKey& single = child->foreign_keys[1];
  EXPECT_EQ(single.name, some("child_b_id_fkey"));
  EXPECT_EQ(single.referenced_columns, (std::vector<std::optional<EscapedText>>{some("id")}));
  EXPECT_EQ(single.on_delete, ReferentialAction::Cascade);
  EXPECT_EQ(single.on_update, ReferentialAction::NoAction);
}

// Views and materialized views are described like tables. The partitioned p reports Table.
TEST_F(PostgresSchema, DescribesViewsAndPartitionedTables) {
  auto v = table(main_, "v");
  ASSERT_TRUE(v.has_value()) << v.error().display();
  EXPECT_EQ(v->table.kind, TableKind::View);
  ASSERT_EQ(v->columns.size(), 1u);
  auto m = table(app_, "m");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->table.kind, TableKind::MaterializedView);
  auto p = table(app_, "p");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->table.kind, TableKind::Table);
}

TEST_F(PostgresSchema, ListsOnlyTheForeignKeysATableDeclaresOrInherits) {
  // The server clones fk's key for pk's partition pk1, on fk itself; fk1
  // inherits fk's key as a key of its own.
  test::admin(*server_, replace(R"sql(
    CREATE TABLE {a}.pk (a int PRIMARY KEY) PARTITION BY RANGE (a);
    CREATE TABLE {a}.pk1 PARTITION OF {a}.pk FOR VALUES FROM (0) TO (10);
    CREATE TABLE {a}.fk (a int REFERENCES {a}.pk) PARTITION BY RANGE (a);
    CREATE TABLE {a}.fk1 PARTITION OF {a}.fk FOR VALUES FROM (0) TO (10);
  )sql"));
  // Both the partitioned fk and its partition fk1 must report exactly this key under its declared
  // name, without the clone made for pk1.
  const ForeignKey declared{some("fk_a_fkey"),
                            {escape::text("a")},
                            TableName{escape::text(app_), escape::text("pk")},
                            {some("a")},
                            ReferentialAction::NoAction,
                            ReferentialAction::NoAction};
  for (std::string_view name : {"fk", "fk1"}) {
    SCOPED_TRACE(name);
    auto t = table(app_, name);
    ASSERT_TRUE(t.has_value()) << t.error().display();
    EXPECT_EQ(t->foreign_keys, std::vector<ForeignKey>{declared});
  }
}

// The stored expression of twice shows as no default, while DEFAULT 3 reads back as "3". All three
// columns are nullable.
TEST_F(PostgresSchema, AGeneratedColumnHasNoDefault) {
  test::admin(*server_, replace(R"sql(
    CREATE TABLE {a}.g (
      a int DEFAULT 3, twice int GENERATED ALWAYS AS (a * 2) STORED, n int);
  )sql"));
  auto g = table(app_, "g");
  ASSERT_TRUE(g.has_value()) << g.error().display();
  const std::vector<Column> columns = {
      {escape::text("a"), escape::text("integer"), true, some("3"), std::nullopt},
      {escape::text("twice"), escape::text("integer"), true, std::nullopt, std::nullopt},
      {escape::text("n"), escape::text("integer"), true, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(g->columns, columns);
}

// From 18 a NOT NULL constraint can be added NOT VALID over rows that break
// it: the column holds NULLs until the constraint is validated. Earlier
// releases have no such form; there SET NOT NULL checks the rows at once.
TEST_F(PostgresSchema, AColumnIsNotNullOnlyOnceItsConstraintIsValidated) {
  // k is the primary key and never nullable. The NULL row in n keeps any checked NOT NULL off n
  // until the UPDATE below clears it.
  test::admin(*server_, replace("CREATE TABLE {a}.nv (n int, k int PRIMARY KEY);"
                                "INSERT INTO {a}.nv VALUES (NULL, 1)"));
  // Gives each column's nullable flag, n then k. A failed read records a test failure and yields
  // an empty vector through value_or.
  auto nullable = [&] {
    auto t = table(app_, "nv");
    EXPECT_TRUE(t.has_value()) << t.error().display();
    std::vector<bool> out;
    for (const Column& column : t.value_or(TableSchema{}).columns) out.push_back(column.nullable);
    return out;
  };
  // The outcome is compared as text: it is empty on the accepting branch and holds a syntax error
  // on the other.
  const std::string refused = test::attempt(
      server_->url, replace("ALTER TABLE {a}.nv ADD CONSTRAINT nv_n NOT NULL n NOT VALID"));
  if (test::server_version(*server_) >= 180000) {
    EXPECT_EQ(refused, "");
    EXPECT_EQ(nullable(), (std::vector<bool>{true, false})) << "a row holds NULL in n";
    test::admin(*server_,
                replace("UPDATE {a}.nv SET n = 0; ALTER TABLE {a}.nv VALIDATE CONSTRAINT nv_n"));
  } else {
    EXPECT_NE(refused.find("syntax error"), std::string::npos) << refused;
    EXPECT_EQ(nullable(), (std::vector<bool>{true, false}));
    test::admin(*server_,
                replace("UPDATE {a}.nv SET n = 0; ALTER TABLE {a}.nv ALTER n SET NOT NULL"));
  }
  // After either branch n holds no NULL and has a checked NOT NULL, so both flags are false.
  EXPECT_EQ(nullable(), (std::vector<bool>{false, false}));
}

// Each pair misses for its own reason: a differing case, no such relation, the wrong schema, or a
// sequence whose relkind kKind excludes. All four give not_found and no other error.
TEST_F(PostgresSchema, MatchesNamesExactly) {
  for (auto [schema, name] :
       {std::pair{main_, "A"}, std::pair{main_, "missing"}, std::pair{std::string("public"), "a"},
        std::pair{main_, "child_id_seq"}}) {
    SCOPED_TRACE(name);
    auto t = table(schema, name);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), not_found());
  }
}

// A URL without its CA, used with default TLS settings, fails to connect, and the reader hands
// back the connection error unchanged instead of not_found.
TEST_F(PostgresSchema, ServerFailuresPassThrough) {
  auto t = postgres_table(test::url_without_ca(*server_), main_, "a", QueryTimeout(),
                          postgres::TlsSettings{});
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), error::message("Could not connect to PostgreSQL"));
}

}  // namespace
}  // namespace tarvex::schema
