// A view model read again into the one held: a result whose bytes did not
// change is kept as the very table held (no cell read), one whose bytes did
// is read afresh; either way the value read is the one the bytes hold, and
// the bytes written are those of the plain table.
#include "wire/shared_table.h"

#include <gtest/gtest.h>

#include <string>

#include "wire/codec.h"
#include "wire/random_values.h"
#include "wire/shell_values.h"

namespace tarvex::wire {
namespace {

QueryTable rows(int count, const std::string& prefix) {
  QueryTable table{.columns = {"id", "name"}, .rows = {}};
  for (int row = 0; row < count; ++row) {
    table.rows.push_back(
        {{std::to_string(row), CellKind::Number}, {prefix + std::to_string(row), CellKind::Other}});
  }
  return table;
}

ViewModel showing(const std::string& sql, SharedResult result) {
  QueryScreen screen;
  screen.database_id = "db";
  screen.sql = sql;
  screen.result = std::move(result);
  ViewModel view;
  view.app_name = "Tarvex";
  view.screen = Screen::Query{std::move(screen)};
  return view;
}

const SharedResult& resultOf(const ViewModel& view) {
  return view.screen.get_if<Screen::Query>()->screen.result;
}

TEST(WireSharedTable, ReadingAgainKeepsAnUnchangedResultAndReadsAChangedOne) {
  struct Case {
    const char* name;
    SharedResult next;
    bool kept;
  };
  const Case cases[] = {
      {"the same rows", rows(50, "row "), true},
      {"one text longer", rows(50, "rows "), false},
      {"one row fewer", rows(49, "row "), false},
      {"no result", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewModel held;
    ASSERT_EQ(decode_into(held, encode(showing("SELECT 1", rows(50, "row "))), Mode::shell()),
              std::nullopt);
    const auto first = resultOf(held).shared();
    ASSERT_NE(first, nullptr);

    const ViewModel next = showing("SELECT 1 -- edited", c.next);
    ASSERT_EQ(decode_into(held, encode(next), Mode::shell()), std::nullopt);
    EXPECT_EQ(held, next);
    EXPECT_EQ(resultOf(held).shared() == first, c.kept);
  }
}

TEST(WireSharedTable, WritesThePlainTablesBytes) {
  testing::Rng rng(20261216);
  for (int i = 0; i < 50; ++i) {
    const auto table = testing::random_value<std::optional<QueryTable>>(rng);
    const SharedResult shared(table);
    // Twice: once walking the table, once from the bytes it keeps.
    EXPECT_EQ(encode(shared), encode(table));
    EXPECT_EQ(encode(shared), encode(table));
    auto read = decode<SharedResult>(encode(table), Mode::shell());
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, shared);
  }
}

}  // namespace
}  // namespace tarvex::wire
