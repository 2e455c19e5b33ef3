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

TEST(PrivilegesInspect, FragmentsInTheRowsOrder) {
  struct Case {
    std::vector<QueryCell> cells;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {{name("reader"), b(false), b(false), n(0), n(0), n(0), b(false)}, {}},
      {{name("reader"), b(false), b(false), n(-1), n(0), n(0), b(false)}, {}},
      {{name("admin"), b(true), b(true), n(3), n(2), n(1), b(true)},
       {"superuser, which bypasses every privilege check", "member of pg_write_all_data",
        "3 tables it can insert into, update, delete from, or truncate",
        "2 sequences it can advance", "1 schema it can create objects in",
        "can create schemas in this database"}},
      {{name("w"), b(false), b(false), n(1), n(1), n(2), b(false)},
       {"1 table it can insert into, update, delete from, or truncate", "1 sequence it can advance",
        "2 schemas it can create objects in"}},
      {{name("w"), b(false), b(false), n(0), n(0), n(0), b(true)},
       {"can create schemas in this database"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found.size());
    auto p = privileges::inspect(row(c.cells));
    ASSERT_TRUE(p.has_value()) << p.error().display();
    EXPECT_EQ(texts(*p), c.found);
    EXPECT_EQ(p->read_only, c.found.empty());
  }
}

TEST(PrivilegesInspect, TheUserIsKeptEscapedOnce) {
  auto p =
      privileges::inspect(row({name("we\"ird\n"), b(false), b(false), n(0), n(0), n(0), b(false)}));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->user.as_str(), "we\\\"ird\\n");
}

TEST(PrivilegesInspect, RefusesRowsThatAreNotTheChecks) {
  const char* unexpected = "The privilege check returned an unexpected value";
  struct Case {
    QueryResult result;
    const char* message;
  };
  const Case cases[] = {
      {QueryResult{{}, QueryRows(7), StatementKind::Query}, "The privilege check returned no rows"},
      {row({name("u"), b(false), b(false), n(0), n(0), n(0)}),
       "The privilege check returned a short row"},
      {row({name("u"), b(false), b(false), n(0), n(0), n(0), b(false), b(false)}),
       "The privilege check returned a short row"},
      {row({n(1), b(false), b(false), n(0), n(0), n(0), b(false)}), unexpected},
      {row({name("u"), n(1), b(false), n(0), n(0), n(0), b(false)}), unexpected},
      {row({name("u"), b(false), QueryCell::null(), n(0), n(0), n(0), b(false)}), unexpected},
      {row({name("u"), b(false), b(false), b(true), n(0), n(0), b(false)}), unexpected},
      {row({name("u"), b(false), b(false), n(0), QueryCell::real(1.0), n(0), b(false)}),
       unexpected},
      {row({name("u"), b(false), b(false), n(0), n(0), name("1"), b(false)}), unexpected},
      {row({name("u"), b(false), b(false), n(0), n(0), n(0), name("t")}), unexpected},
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
