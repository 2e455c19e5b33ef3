// Column widths and the query history through the store: layouts by column
// names, replaced widths, refused widths, one history entry per SQL text, and
// no write lock left behind by a save.
#include <gtest/gtest.h>

#include "testing/store_support.h"

namespace tarvex {
namespace {

using Names = std::vector<std::string>;

class History : public test::StoreTest {};

TEST(WidthsKey, IsTheCompactJsonArrayOfTheNames) {
  struct Case {
    Names columns;
    const char* key;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{"a", "b"}, R"(["a","b"])"},
      {{"say \"hi\""}, R"(["say \"hi\""])"},
      {{"back\\slash", "a/b"}, R"(["back\\slash","a/b"])"},
      {{"\t\n\r\b\f", std::string("\x01\x1f\x7f", 3)},
       "[\"\\t\\n\\r\\b\\f\",\"\\u0001\\u001f\x7f\"]"},
      {{"caf\xc3\xa9", ""}, "[\"caf\xc3\xa9\",\"\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(widths::key(c.columns), c.key);
  }
}

TEST_F(History, WidthsAreKeptPerLayoutAndReplaced) {
  const Database db = add_sqlite();
  const Database other = add_sqlite("other");
  const Names ab{"a", "b"};
  const Names ba{"b", "a"};
  const Names quoted{"say \"hi\"", "x"};
  // A layout that was never saved reads back as an empty list, not an error.
  EXPECT_TRUE(store->column_widths(db.id, ab).value().empty()) << "never saved";

  ASSERT_TRUE(store->set_column_width(db.id, ab, 2, 120).has_value());
  ASSERT_TRUE(store->set_column_width(db.id, ab, 2, 90).has_value());
  ASSERT_TRUE(store->set_column_width(db.id, quoted, 0, 33).has_value());
  // Saving position 2 twice replaces its width, so 120 then 90 reads back as 90.
  EXPECT_EQ(store->column_widths(db.id, ab).value(), (std::vector<widths::ColumnWidth>{{2, 90}}));
  EXPECT_TRUE(store->column_widths(db.id, ba).value().empty()) << "another order, another layout";
  EXPECT_TRUE(store->column_widths(other.id, ab).value().empty());
  EXPECT_EQ(store->column_widths(db.id, quoted).value(),
            (std::vector<widths::ColumnWidth>{{0, 33}}));
  // Three saves leave two rows, because the second save replaced the first rather than adding a
  // row.
  EXPECT_EQ(number("SELECT count(*) FROM column_widths"), 2);

  // The widest values a caller can hand in are stored and read back.
  ASSERT_TRUE(store->set_column_width(db.id, ba, UINT32_MAX, UINT32_MAX).has_value());
  // Position and width each accept the full std::uint32_t range.
  EXPECT_EQ(store->column_widths(db.id, ba).value(),
            (std::vector<widths::ColumnWidth>{{UINT32_MAX, UINT32_MAX}}));
}

TEST_F(History, WidthsOutOfRangeAreErrors) {
  const Database db = add_sqlite();
  const Names ab{"a", "b"};
  // A width of 0 is refused by a table constraint, which is reported as the error's detail.
  auto zero = store->set_column_width(db.id, ab, 0, 0);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message(), "Could not save the column width");
  EXPECT_EQ(zero.error().detail(), EscapedText::from_escaped("SQLite code ConstraintViolation"));
  // An id with no saved database fails with the same message.
  EXPECT_EQ(store->set_column_width("not saved", ab, 0, 10).error().message(),
            "Could not save the column width");

  // Stored by hand beyond what a width can hold: reading fails rather than
  // wrapping.
  for (const char* values : {"0, 4294967296", "4294967296, 10"}) {
    SCOPED_TRACE(values);
    exec("DELETE FROM column_widths");
    // The value 4294967296 is UINT32_MAX + 1, stored once as the width and once as the position.
    // Either one makes the whole read fail.
    exec("INSERT INTO column_widths (database_id, columns, position, width) VALUES ('" + db.id +
         "', '[\"a\",\"b\"]', " + values + ")");
    auto read = store->column_widths(db.id, ab);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), error::message("Could not read the saved column widths"));
  }
}

TEST_F(History, TheSameSqlKeepsItsId) {
  const Database db = add_sqlite();
  const Database other = add_sqlite("other");
  auto first = store->save_query(db.id, "SELECT 1");
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first->size(), 36u);
  // Every updated_at is set back to a fixed earlier time, so the later check can see that saving
  // again moved it forward.
  exec("UPDATE queries SET updated_at = '2000-01-01T00:00:00.000Z'");

  // The same text for the same database returns the existing id instead of adding a row.
  EXPECT_EQ(store->save_query(db.id, "SELECT 1").value(), *first);
  EXPECT_EQ(number("SELECT count(*) FROM queries"), 1);
  EXPECT_EQ(number("SELECT updated_at > '2000-01-01T00:00:00.000Z' FROM queries"), 1)
      << "only its time moves";
  // Texts match exactly and per database: a change of case, a trailing space or another database
  // each produce a new entry.
  EXPECT_NE(store->save_query(db.id, "select 1").value(), *first) << "compared exactly";
  EXPECT_NE(store->save_query(db.id, "SELECT 1 ").value(), *first);
  EXPECT_NE(store->save_query(other.id, "SELECT 1").value(), *first);

  EXPECT_EQ(store->saved_query(*first).value(), (SavedQuery{*first, db.id, "SELECT 1"}));
  // An id that was never issued reports not found, whatever its shape.
  for (const char* id : {"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", "anything at all", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(store->saved_query(id).error(), error::message("Saved query not found"));
  }
}

TEST_F(History, RefusedSavesLeaveTheTableAsItWas) {
  const Database db = add_sqlite();
  // Empty and all-blank SQL are refused.
  for (const char* sql : {"", "   "}) {
    SCOPED_TRACE(sql);
    auto saved = store->save_query(db.id, sql);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message(), "Could not save the query");
  }
  // An unknown database fails with its own message.
  EXPECT_EQ(store->save_query("not saved", "SELECT 1").error(),
            error::message("Saved database or connection details not found"));
  // A count of zero shows that none of the three refused saves left a row behind.
  EXPECT_EQ(number("SELECT count(*) FROM queries"), 0);
}

TEST_F(History, ASaveLeavesNoWriteLockHeld) {
  const Database db = add_sqlite();
  // The second save of the same text takes the path that updates the existing entry, so both paths
  // are exercised.
  ASSERT_TRUE(store->save_query(db.id, "SELECT 1").has_value());
  ASSERT_TRUE(store->save_query(db.id, "SELECT 1").has_value());
  // A second handle on the same file can take the write lock at once.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((temp.path() / "data" / "tarvex.sqlite").c_str(), &raw), SQLITE_OK);
  sqlite::Connection other(raw);
  // BEGIN IMMEDIATE on a second connection succeeds only if no connection still holds the write
  // lock.
  EXPECT_EQ(sqlite3_exec(other.get(), "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(other.get());
  // A nonzero autocommit means the store's own connection has no transaction left open.
  EXPECT_NE(sqlite3_get_autocommit(store->connection_for_testing()), 0)
      << "no transaction left open";
}

}  // namespace
}  // namespace tarvex
