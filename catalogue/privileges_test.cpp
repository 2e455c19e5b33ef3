// Reading the privilege check's row: which fragments in which order, each
// cell found by its column's name, the nouns by count, refusals of rows that
// are not the check's, and the JSON form recorded.
#include "catalogue/privileges.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvex {
namespace {

// Shorthands for the three cell kinds the check's row holds; name escapes its text first, so a
// Text cell carries escaped text just as the server's would.
QueryCell b(bool v) { return QueryCell::boolean(v); }
QueryCell n(std::int64_t v) { return QueryCell::integer(v); }
QueryCell name(const char* user) { return QueryCell::text(escape::text(user)); }

// One named cell of the check's row.
struct Named {
  const char* column;
  QueryCell cell;
};

// Builds a one-row result whose columns are named in the order given, so a test can reorder, drop,
// add or rename columns and see how inspect reads them.
QueryResult row(const std::vector<Named>& cells) {
  QueryResult result;
  // The row store is sized to the column count before any row is pushed; push_row then takes
  // exactly one value per column, in the same order as the names pushed below.
  result.rows = QueryRows(cells.size());
  std::vector<QueryCell> values;
  for (const Named& named : cells) {
    result.columns.push_back(escape::text(named.column));
    values.push_back(named.cell);
  }
  result.rows.push_row(values);
  return result;
}

// Turns the escaped fragments back into plain strings, so expectations can be written as ordinary
// string literals.
std::vector<std::string> texts(const UserPrivileges& p) {
  std::vector<std::string> out;
  out.reserve(p.write_privileges.size());
  for (const auto& t : p.write_privileges) out.push_back(t.as_str());
  return out;
}

// What a row says, one member per column; the defaults are a reader's.
struct Found {
  // With every default left alone, no column yields a fragment, so the row reads as read_only.
  const char* user = "reader";
  bool superuser = false;
  bool writes_all_data = false;
  std::int64_t tables = 0;
  std::int64_t sequences = 0;
  std::int64_t schemas = 0;
  bool creates_schemas = false;
  // nullptr becomes a NULL cell; it is the one column where NULL means nothing found and not a
  // refused value.
  const char* superuser_role = nullptr;  // NULL
  bool grants_roles = false;
  bool creates_roles = false;
  bool runs_programs = false;
  bool writes_server_files = false;
  bool creates_databases = false;
  bool maintains_all = false;
  std::int64_t maintainable_tables = 0;
  std::int64_t refreshable_views = 0;
  std::int64_t trigger_tables = 0;
  std::int64_t owned_tables = 0;
  std::int64_t owned_sequences = 0;
  std::int64_t owned_schemas = 0;
  std::int64_t definer_functions = 0;
  std::int64_t foreign_servers = 0;
  bool replicates = false;
  std::int64_t large_objects = 0;
  std::int64_t owned_objects = 0;
  std::int64_t grantable_tables = 0;
};

// In the order the check selects them.
std::vector<Named> cells(const Found& f) {
  // superuser_role stands third, between is_superuser and writes_all_data; inspect emits fragments
  // in this fixed column order, so its fragment, when present, comes second.
  return {
      {"user_name", name(f.user)},
      {"is_superuser", b(f.superuser)},
      {"superuser_role", f.superuser_role == nullptr ? QueryCell::null() : name(f.superuser_role)},
      {"writes_all_data", b(f.writes_all_data)},
      {"writable_tables", n(f.tables)},
      {"writable_sequences", n(f.sequences)},
      {"creatable_schemas", n(f.schemas)},
      {"creates_in_database", b(f.creates_schemas)},
      {"grants_roles", b(f.grants_roles)},
      {"creates_roles", b(f.creates_roles)},
      {"runs_programs", b(f.runs_programs)},
      {"writes_server_files", b(f.writes_server_files)},
      {"creates_databases", b(f.creates_databases)},
      {"maintains_all", b(f.maintains_all)},
      {"maintainable_tables", n(f.maintainable_tables)},
      {"refreshable_views", n(f.refreshable_views)},
      {"trigger_tables", n(f.trigger_tables)},
      {"owned_tables", n(f.owned_tables)},
      {"owned_sequences", n(f.owned_sequences)},
      {"owned_schemas", n(f.owned_schemas)},
      {"definer_functions", n(f.definer_functions)},
      {"foreign_servers", n(f.foreign_servers)},
      {"replicates", b(f.replicates)},
      {"large_objects", n(f.large_objects)},
      {"owned_objects", n(f.owned_objects)},
      {"grantable_tables", n(f.grantable_tables)}};
}

// Every flag true and every count positive, while superuser_role stays NULL; 24 of the 26 columns
// yield a fragment, since user_name names and superuser_role is absent.
const Found everything{.user = "admin",
                       .superuser = true,
                       .writes_all_data = true,
                       .tables = 3,
                       .sequences = 2,
                       .schemas = 1,
                       .creates_schemas = true,
                       .grants_roles = true,
                       .creates_roles = true,
                       .runs_programs = true,
                       .writes_server_files = true,
                       .creates_databases = true,
                       .maintains_all = true,
                       .maintainable_tables = 4,
                       .refreshable_views = 1,
                       .trigger_tables = 5,
                       .owned_tables = 6,
                       .owned_sequences = 1,
                       .owned_schemas = 2,
                       .definer_functions = 3,
                       .foreign_servers = 1,
                       .replicates = true,
                       .large_objects = 7,
                       .owned_objects = 2,
                       .grantable_tables = 4};
// Counts of 1 take the singular noun ("1 schema", "1 materialized view") and others the plural; a
// count is written as its digits ahead of the noun.
const std::vector<std::string> everything_found = {
    "superuser, which bypasses every privilege check",
    "member of pg_write_all_data",
    "3 tables it can insert into, update, delete from, or truncate",
    "2 sequences it can advance",
    "1 schema it can create objects in",
    "can create schemas in this database",
    "can create roles and grant itself other roles",
    "can create roles, and alter or drop those it holds with ADMIN OPTION",
    "member of pg_execute_server_program, which runs programs on the server",
    "member of pg_write_server_files, which writes files on the server",
    "can create databases",
    "member of pg_maintain, which maintains every table and materialized view",
    "4 tables it can lock, vacuum, cluster, or reindex",
    "1 materialized view it can refresh",
    "5 tables it can create triggers on",
    "6 tables it owns and can drop or grant itself privileges on",
    "1 sequence it owns and can drop or grant itself privileges on",
    "2 schemas it owns and can drop with everything in it",
    "3 functions it can run with the rights of a role that can write",
    "1 foreign server it can connect through as another user",
    "can replicate and create replication slots",
    "7 large objects it can change",
    "2 other objects it owns and can alter or drop",
    "4 tables it can grant others access to"};

TEST(PrivilegesInspect, FragmentsInTheRowsOrder) {
  struct Case {
    Found row;
    std::vector<std::string> found;
  };
  // The second case shows that a negative count yields no fragment, just as zero does; only a
  // positive count is reported.
  const Case cases[] = {
      {{}, {}},
      {{.tables = -1, .owned_tables = -2}, {}},
      {everything, everything_found},
      {{.user = "w", .tables = 1, .sequences = 1, .schemas = 2},
       {"1 table it can insert into, update, delete from, or truncate", "1 sequence it can advance",
        "2 schemas it can create objects in"}},
      {{.user = "w", .creates_schemas = true}, {"can create schemas in this database"}},
      {{.user = "sm", .tables = 1, .superuser_role = "postgres"},
       {"member of the superuser role postgres, which bypasses every privilege check",
        "1 table it can insert into, update, delete from, or truncate"}},
      {{.superuser_role = "we\"ird"},
       {"member of the superuser role we\\\"ird, which bypasses every privilege check"}},
      {{.superuser_role = "{}"},
       {"member of the superuser role {}, which bypasses every privilege check"}},
      {{.grants_roles = true}, {"can create roles and grant itself other roles"}},
      {{.creates_roles = true},
       {"can create roles, and alter or drop those it holds with ADMIN OPTION"}},
      {{.runs_programs = true},
       {"member of pg_execute_server_program, which runs programs on the server"}},
      {{.writes_server_files = true},
       {"member of pg_write_server_files, which writes files on the server"}},
      {{.creates_databases = true}, {"can create databases"}},
      {{.maintains_all = true, .maintainable_tables = 1, .refreshable_views = 2},
       {"member of pg_maintain, which maintains every table and materialized view",
        "1 table it can lock, vacuum, cluster, or reindex", "2 materialized views it can refresh"}},
      {{.trigger_tables = 1}, {"1 table it can create triggers on"}},
      {{.owned_tables = 2, .owned_sequences = 3, .owned_schemas = 1},
       {"2 tables it owns and can drop or grant itself privileges on",
        "3 sequences it owns and can drop or grant itself privileges on",
        "1 schema it owns and can drop with everything in it"}},
      {{.definer_functions = 1, .foreign_servers = 2, .large_objects = 1},
       {"1 function it can run with the rights of a role that can write",
        "2 foreign servers it can connect through as another user",
        "1 large object it can change"}},
      {{.replicates = true, .owned_objects = 1, .grantable_tables = 1},
       {"can replicate and create replication slots",
        "1 other object it owns and can alter or drop", "1 table it can grant others access to"}},
  };
  // SCOPED_TRACE tags each failure with its case index, since the cases have no names.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    // The cells go through row in check order here, so this test fixes the fragment order and
    // wording, not the lookup by name.
    auto p = privileges::inspect(row(cells(c.row)));
    ASSERT_TRUE(p.has_value()) << p.error().display();
    EXPECT_EQ(texts(*p), c.found);
    // read_only is derived only from the list being empty, so it must agree with every
    // expectation, including the negative-count case.
    EXPECT_EQ(p->read_only(), c.found.empty());
  }
}

// The server names the columns; where each stands in the row is no part of
// what it means.
TEST(PrivilegesInspect, CellsAreReadByTheirColumnsNames) {
  // Reversing all 26 cells still gives the same user and the same fragments in check order, so the
  // output order comes from the check's columns and not the row's.
  auto shuffled = cells(everything);
  std::reverse(shuffled.begin(), shuffled.end());
  auto p = privileges::inspect(row(shuffled));
  ASSERT_TRUE(p.has_value()) << p.error().display();
  EXPECT_EQ(p->user.as_str(), "admin");
  EXPECT_EQ(texts(*p), everything_found);

  // Starts from the reader's row, in which every count is 0.
  auto one = cells({});
  // After the swap, index 4 holds the writable_sequences entry; setting its cell to 2 must count
  // sequences, not tables, which a lookup by position would get wrong.
  std::swap(one[4], one[5]);  // tables and sequences change places
  one[4].cell = n(2);
  p = privileges::inspect(row(one));
  ASSERT_TRUE(p.has_value()) << p.error().display();
  EXPECT_EQ(texts(*p), std::vector<std::string>{"2 sequences it can advance"});
}

TEST(PrivilegesInspect, TheUserIsKeptEscapedOnce) {
  // name escapes the user once when building the cell; inspect must keep that text as it stands,
  // so the quote and newline appear escaped only once.
  auto p = privileges::inspect(row(cells({.user = "we\"ird\n"})));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->user.as_str(), "we\\\"ird\\n");
}

TEST(PrivilegesInspect, RefusesRowsThatAreNotTheChecks) {
  // Errors are compared by their full message via error::message, so these texts must match what
  // inspect reports word for word.
  const char* unexpected = "The privilege check returned an unexpected value";
  const char* short_row = "The privilege check returned a short row";
  // The reader's row with one cell replaced.
  auto with = [](const char* column, QueryCell cell) {
    auto out = cells({});
    for (Named& named : out) {
      if (std::string_view(named.column) == column) named.cell = cell;
    }
    return row(out);
  };
  // A row missing its last column, one with an extra column, and one with a column renamed all get
  // the same short-row error; any change to the set of column names is refused, not only a shorter
  // row.
  auto shortened = cells({});
  shortened.pop_back();
  auto lengthened = cells({});
  lengthened.push_back({"extra", b(false)});
  auto renamed = cells({});
  renamed[3].column = "writes_everything";
  struct Case {
    QueryResult result;
    const char* message;
  };
  // The first case has no column names and no rows; missing rows are reported before any column is
  // looked at.
  const Case cases[] = {
      {QueryResult{{}, QueryRows(26), StatementKind::Query},
       "The privilege check returned no rows"},
      {row(shortened), short_row},
      {row(lengthened), short_row},
      {row(renamed), short_row},
      {row({{"user_name", name("u")},
            {"is_superuser", b(false)},
            {"writes_all_data", b(false)},
            {"writable_tables", n(0)},
            {"writable_sequences", n(0)},
            {"creatable_schemas", n(0)},
            {"creates_in_database", b(false)}}),
       short_row},
      {with("user_name", n(1)), unexpected},
      {with("is_superuser", n(1)), unexpected},
      {with("superuser_role", b(true)), unexpected},
      {with("writes_all_data", QueryCell::null()), unexpected},
      {with("writable_tables", b(true)), unexpected},
      {with("writable_sequences", QueryCell::real(1.0)), unexpected},
      {with("creatable_schemas", name("1")), unexpected},
      {with("creates_in_database", name("t")), unexpected},
      {with("grants_roles", QueryCell::null()), unexpected},
      {with("creates_roles", n(1)), unexpected},
      {with("runs_programs", n(1)), unexpected},
      {with("writes_server_files", name("t")), unexpected},
      {with("creates_databases", QueryCell::null()), unexpected},
      {with("maintains_all", QueryCell::null()), unexpected},
      {with("maintainable_tables", QueryCell::null()), unexpected},
      {with("refreshable_views", b(false)), unexpected},
      {with("trigger_tables", name("0")), unexpected},
      {with("owned_tables", QueryCell::null()), unexpected},
      {with("owned_sequences", b(true)), unexpected},
      {with("owned_schemas", QueryCell::real(0.0)), unexpected},
      {with("definer_functions", b(true)), unexpected},
      {with("foreign_servers", QueryCell::null()), unexpected},
      {with("replicates", n(1)), unexpected},
      {with("large_objects", name("1")), unexpected},
      {with("owned_objects", QueryCell::null()), unexpected},
      {with("grantable_tables", b(false)), unexpected},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    auto p = privileges::inspect(c.result);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error(), error::message(c.message));
  }
}

TEST(PrivilegesJson, MembersInOrderWrittenCompactly) {
  // from_escaped takes text that is already escaped; with no fragments, read_only is written as
  // true and the list as an empty array.
  EXPECT_EQ(
      privileges::to_json(UserPrivileges::make(EscapedText::from_escaped("reader"), {})).value(),
      R"({"user":"reader","read_only":true,"write_privileges":[]})");
  // The user's escaped text a\"b is escaped again as a JSON string, giving a\\\"b; fragments need
  // not come from inspect, as "x" shows, and are written in the order given.
  EXPECT_EQ(
      privileges::to_json(UserPrivileges::make(EscapedText::from_escaped("a\\\"b"),
                                               {"1 sequence it can advance", "x"}))
          .value(),
      R"({"user":"a\\\"b","read_only":false,"write_privileges":["1 sequence it can advance","x"]})");
}

}  // namespace
}  // namespace tarvex
