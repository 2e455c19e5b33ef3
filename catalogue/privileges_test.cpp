// Reading the privilege check's row: which fragments in which order, the
// nouns by count, refusals of rows that are not the check's, and the JSON
// form recorded.
#include "catalogue/privileges.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

QueryCell b(bool v) { return QueryCell::boolean(v); }
QueryCell n(std::int64_t v) { return QueryCell::integer(v); }
QueryCell name(const char* user) { return QueryCell::text(escape::text(user)); }

QueryResult row(std::vector<QueryCell> cells) {
  QueryResult result;
  const std::size_t width = cells.size();
  result.rows = QueryRows(width);
  result.rows.push_row(cells);
  return result;
}

std::vector<std::string> texts(const UserPrivileges& p) {
  std::vector<std::string> out;
  out.reserve(p.write_privileges.size());
  for (const auto& t : p.write_privileges) out.push_back(t.as_str());
  return out;
}

// What a row says, one member per cell; the defaults are a reader's.
struct Found {
  const char* user = "reader";
  bool superuser = false;
  bool writes_all_data = false;
  std::int64_t tables = 0;
  std::int64_t sequences = 0;
  std::int64_t schemas = 0;
  bool creates_schemas = false;
  const char* superuser_role = nullptr;  // NULL
  bool grants_roles = false;
  bool runs_programs = false;
  bool writes_server_files = false;
  bool creates_databases = false;
};

std::vector<QueryCell> cells(const Found& f) {
  return {name(f.user),
          b(f.superuser),
          b(f.writes_all_data),
          n(f.tables),
          n(f.sequences),
          n(f.schemas),
          b(f.creates_schemas),
          f.superuser_role == nullptr ? QueryCell::null() : name(f.superuser_role),
          b(f.grants_roles),
          b(f.runs_programs),
          b(f.writes_server_files),
          b(f.creates_databases)};
}

TEST(PrivilegesInspect, FragmentsInTheRowsOrder) {
  struct Case {
    Found row;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {{}, {}},
      {{.tables = -1}, {}},
      {{.user = "admin",
        .superuser = true,
        .writes_all_data = true,
        .tables = 3,
        .sequences = 2,
        .schemas = 1,
        .creates_schemas = true,
        .superuser_role = "postgres",
        .grants_roles = true,
        .runs_programs = true,
        .writes_server_files = true,
        .creates_databases = true},
       {"superuser, which bypasses every privilege check", "member of pg_write_all_data",
        "3 tables it can insert into, update, delete from, or truncate",
        "2 sequences it can advance", "1 schema it can create objects in",
        "can create schemas in this database", "can create roles and grant itself other roles",
        "member of pg_execute_server_program, which runs programs on the server",
        "member of pg_write_server_files, which writes files on the server",
        "can create databases"}},
      {{.user = "w", .tables = 1, .sequences = 1, .schemas = 2},
       {"1 table it can insert into, update, delete from, or truncate", "1 sequence it can advance",
        "2 schemas it can create objects in"}},
      {{.user = "w", .creates_schemas = true}, {"can create schemas in this database"}},
      {{.user = "sm", .tables = 1, .superuser_role = "postgres"},
       {"member of the superuser role postgres, which bypasses every privilege check",
        "1 table it can insert into, update, delete from, or truncate"}},
      {{.superuser_role = "we\"ird"},
       {"member of the superuser role we\\\"ird, which bypasses every privilege check"}},
      {{.grants_roles = true}, {"can create roles and grant itself other roles"}},
      {{.runs_programs = true},
       {"member of pg_execute_server_program, which runs programs on the server"}},
      {{.writes_server_files = true},
       {"member of pg_write_server_files, which writes files on the server"}},
      {{.creates_databases = true}, {"can create databases"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    auto p = privileges::inspect(row(cells(c.row)));
    ASSERT_TRUE(p.has_value()) << p.error().display();
    EXPECT_EQ(texts(*p), c.found);
    EXPECT_EQ(p->read_only, c.found.empty());
  }
}

TEST(PrivilegesInspect, TheUserIsKeptEscapedOnce) {
  auto p = privileges::inspect(row(cells({.user = "we\"ird\n"})));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->user.as_str(), "we\\\"ird\\n");
}

TEST(PrivilegesInspect, RefusesRowsThatAreNotTheChecks) {
  const char* unexpected = "The privilege check returned an unexpected value";
  const char* short_row = "The privilege check returned a short row";
  // The reader's row with one cell replaced.
  auto with = [](std::size_t index, QueryCell cell) {
    auto out = cells({});
    out[index] = std::move(cell);
    return row(out);
  };
  auto shortened = cells({});
  shortened.pop_back();
  auto lengthened = cells({});
  lengthened.push_back(b(false));
  struct Case {
    QueryResult result;
    const char* message;
  };
  const Case cases[] = {
      {QueryResult{{}, QueryRows(12), StatementKind::Query},
       "The privilege check returned no rows"},
      {row(shortened), short_row},
      {row(lengthened), short_row},
      {row({name("u"), b(false), b(false), n(0), n(0), n(0), b(false)}), short_row},
      {with(0, n(1)), unexpected},
      {with(1, n(1)), unexpected},
      {with(2, QueryCell::null()), unexpected},
      {with(3, b(true)), unexpected},
      {with(4, QueryCell::real(1.0)), unexpected},
      {with(5, name("1")), unexpected},
      {with(6, name("t")), unexpected},
      {with(7, b(true)), unexpected},
      {with(8, QueryCell::null()), unexpected},
      {with(9, n(1)), unexpected},
      {with(10, name("t")), unexpected},
      {with(11, QueryCell::null()), unexpected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto p = privileges::inspect(c.result);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error(), error::message(c.message));
  }
}

TEST(PrivilegesJson, MembersInOrderWrittenCompactly) {
  EXPECT_EQ(
      privileges::to_json(UserPrivileges::make(EscapedText::from_escaped("reader"), {})).value(),
      R"({"user":"reader","read_only":true,"write_privileges":[]})");
  EXPECT_EQ(
      privileges::to_json(UserPrivileges::make(EscapedText::from_escaped("a\\\"b"),
                                               {"1 sequence it can advance", "x"}))
          .value(),
      R"({"user":"a\\\"b","read_only":false,"write_privileges":["1 sequence it can advance","x"]})");
}

}  // namespace
}  // namespace tarvex
