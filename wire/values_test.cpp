// Equality, hashing and the shell's additions on decoded values.
#include <gtest/gtest.h>

#include <unordered_set>

#include "wire/codec.h"
#include "wire/random_values_test_support.h"
#include "wire/shell_values.h"

namespace tarvex::wire {
namespace {

// Builds a `Table` entry whose id and name are both `name`. The schema is passed through
// untouched, so `std::nullopt` and `""` produce different entries.
Entry table_entry(const std::string& name, std::optional<std::string> schema) {
  return {.kind = EntryKind::Table, .id = name, .name = name, .schema = std::move(schema)};
}

// A query-screen view model with nested crumbs, a saved run, a one-cell result and nonzero focus
// counters. This gives equality, hashing and the codec deep values to walk. The run is
// `Saved{"SELECT 1"}`, which is what `open_run` is expected to return.
ViewModel query_view_model() {
  QueryScreen screen{.database_id = "db",
                     .trail = {},
                     .dialect = Dialect::Postgres,
                     .sql = "SELECT 1",
                     .run = QueryRun::Saved{"SELECT 1"},
                     .shape = {.editable = true},
                     .result = QueryTable{{"a"}, {{TableCell{"1", CellKind::Number}}}},
                     .column_widths = {{0, 120}},
                     .focus_editor = 2,
                     .editor_hidden = false};
  return {.app_name = "Tarvex",
          .screen = Screen::Query{std::move(screen)},
          .breadcrumbs = {Crumb{.entry = table_entry("x", "a"),
                                .siblings = {MenuEntry::Item{table_entry("y", "a")}},
                                .submenus = {{"b", {table_entry("z", "b")}}}}},
          .focus_search = 0,
          .can_check_for_updates = true};
}

// Designated initializers that leave out optional fields must leave them empty, including the
// optional fields nested inside `shape`.
TEST(WireValues, OptionalFieldsLeftOutAreAbsent) {
  const ViewModel vm{.app_name = "Tarvex", .screen = {}, .breadcrumbs = {}};
  EXPECT_FALSE(vm.error.has_value());
  EXPECT_FALSE(vm.leave_warning.has_value());
  const QueryScreen screen{};
  EXPECT_FALSE(screen.table || screen.failure || screen.result || screen.shape.sort ||
               screen.shape.page);
  EXPECT_FALSE(Entry{}.schema.has_value());
}

// Each pair looks alike but differs in one place, such as case index, optional presence, name or a
// counter, and must compare unequal.
TEST(WireValues, ValuesThatLookAlikeDiffer) {
  struct Pair {
    std::string name;
    bool equal;
  };
  const auto running = [](std::optional<std::string> saved) {
    return QueryRun(QueryRun::Running{.run_id = 1, .sql = "s", .saved = std::move(saved)});
  };
  const Entry group{.kind = EntryKind::Group, .id = "g", .name = "G"};
  ViewModel focus = query_view_model();
  // Raises `focus_search` from 0 to 1; this single change must be enough to break equality.
  focus.focus_search += 1;
  const Pair pairs[] = {
      {"running with and without saved", running(std::nullopt) == running("s")},
      {"saved and running of the same SQL",
       QueryRun(QueryRun::Saved{"s"}) == running(std::nullopt)},
      {"empty group and item of the same entry",
       MenuEntry(MenuEntry::Group{group, {}}) == MenuEntry(MenuEntry::Item{group})},
      {"schema absent and empty", table_entry("t", std::nullopt) == table_entry("t", "")},
      {"same id, other name", Entry{.kind = EntryKind::Database, .id = "1", .name = "a"} ==
                                  Entry{.kind = EntryKind::Database, .id = "1", .name = "b"}},
      {"only focus_search differs", focus == query_view_model()},
  };
  for (const auto& pair : pairs) EXPECT_FALSE(pair.equal) << pair.name;
  // The codec must also keep an absent schema apart from an empty one, so the difference survives
  // the wire.
  EXPECT_NE(encode(table_entry("t", std::nullopt)), encode(table_entry("t", "")));
}

// Two decodes of the same bytes must be equal and hash alike, since `std::hash` is defined through
// `hash_value`.
TEST(WireValues, DecodedFromTheSameBytesAreEqualWithEqualHashes) {
  const Bytes bytes = encode(query_view_model());
  auto a = decode<ViewModel>(bytes, Mode::shell());
  auto b = decode<ViewModel>(bytes, Mode::shell());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(std::hash<ViewModel>{}(*a), std::hash<ViewModel>{}(*b));

  // A fixed seed of 3 makes the 200 random entries repeatable. Duplicates collapse in the set,
  // which is harmless because only membership is checked.
  test::Rng rng(3);
  std::unordered_set<Entry> entries;
  std::vector<Entry> made;
  for (int i = 0; i < 200; ++i) {
    made.push_back(test::random_value<Entry>(rng));
    entries.insert(made.back());
  }
  for (const auto& entry : made) {
    auto copy = decode<Entry>(encode(entry), Mode::shell()).value();
    // A round-tripped copy can be found only if its hash and `==` both match the original's.
    EXPECT_TRUE(entries.contains(copy));
  }
}

TEST(WireValues, SharedPartsKeepTheWholeAlive) {
  auto vm = share(decode<ViewModel>(encode(query_view_model()), Mode::shell()).value());
  const auto* query = vm->screen.get_if<Screen::Query>();
  ASSERT_NE(query, nullptr);
  // The handle aliases the decoded result while sharing ownership of the whole view model.
  Shared<QueryTable> table = share_part(vm, *query->screen.result);
  const QueryTable* where = &*query->screen.result;
  // After this reset `table` is the last owner, so the view model and its result must still be
  // alive.
  vm.reset();
  EXPECT_EQ(table.get(), where);
  EXPECT_EQ(table->rows[0][0].text, "1");
}

TEST(WireValues, OpenRunAndMenuEntries) {
  const ViewModel vm = query_view_model();
  ASSERT_NE(open_run(vm), nullptr);
  EXPECT_EQ(*open_run(vm), QueryRun(QueryRun::Saved{"SELECT 1"}));
  // A default `ViewModel` holds `Screen::Index`, the first alternative of the screen, so there is
  // no run to return.
  EXPECT_EQ(open_run(ViewModel{}), nullptr);

  const Entry group{.kind = EntryKind::Group, .id = "g", .name = "G"};
  // For a group line, `entry()` gives the group's own entry; a nested item gives its own entry.
  const MenuEntry line = MenuEntry::Group{group, {MenuEntry::Item{table_entry("t", "")}}};
  EXPECT_EQ(line.entry(), group);
  EXPECT_EQ(std::get<MenuEntry::Group>(line.value).entries[0].entry(), table_entry("t", ""));
}

}  // namespace
}  // namespace tarvex::wire
