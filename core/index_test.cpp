// Menus and breadcrumbs over small node lists (nesting, empty groups, orphans,
// cycles, unknown ids), the subject crumb's siblings and schema submenus, the
// leave warning, the index read from a real catalogue, and the whole view.
#include "core/index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "core/view.h"

namespace tarvex::app {
namespace {

using wire::EntryKind;

// Names are the id with "G " or "D " in front and there is no schema, so a test can tell ids and
// names apart.
Node group(const std::string& id, std::optional<std::string> parent = std::nullopt) {
  return Node{wire::Entry{EntryKind::Group, id, "G " + id, std::nullopt}, std::move(parent)};
}
Node database(const std::string& id, std::optional<std::string> parent = std::nullopt) {
  return Node{wire::Entry{EntryKind::Database, id, "D " + id, std::nullopt}, std::move(parent)};
}

// A menu written out: groups as id[...], databases as their id.
std::string text(const std::vector<wire::MenuEntry>& entries) {
  std::string out;
  for (const wire::MenuEntry& entry : entries) {
    if (!out.empty()) out += ' ';
    out += entry.entry().id;
    // A group's own menu is written in brackets after its id, so an empty group shows as id[].
    if (const auto* g = entry.get_if<wire::MenuEntry::Group>()) out += "[" + text(g->entries) + "]";
  }
  return out;
}

// Crumbs written out: each as id{siblings}, with the names checked apart.
std::string text(const std::vector<wire::Crumb>& crumbs) {
  std::string out;
  for (const wire::Crumb& crumb : crumbs) {
    if (!out.empty()) out += " > ";
    out += crumb.entry.id + "{" + text(crumb.siblings) + "}";
    // Writing the crumbs out also checks, as a side effect, that breadcrumbs never carry submenus.
    EXPECT_TRUE(crumb.submenus.empty());
  }
  return out;
}

// Every line of the menu has the node's entry: kind, id, name, no schema.
void expect_entries_of_nodes(const std::vector<wire::MenuEntry>& entries,
                             const std::vector<Node>& nodes) {
  for (const wire::MenuEntry& entry : entries) {
    // Matches the whole entry, so a wrong kind, name or schema leaves the line unmatched.
    const auto node = std::find_if(nodes.begin(), nodes.end(),
                                   [&](const Node& n) { return n.entry == entry.entry(); });
    EXPECT_NE(node, nodes.end()) << entry.entry().id;
    if (const auto* g = entry.get_if<wire::MenuEntry::Group>()) {
      EXPECT_EQ(g->entry.kind, EntryKind::Group);
      expect_entries_of_nodes(g->entries, nodes);
    } else {
      EXPECT_EQ(entry.entry().kind, EntryKind::Database);
    }
  }
}

TEST(Menu, GroupsFirstThenDatabasesInNodeOrderEmptyGroupsKeptOrphansDropped) {
  struct Case {
    const char* label;
    std::vector<Node> nodes;
    std::optional<std::string> parent;
    std::string expected;
  };
  // In g1's menu the group g11 must come before d2, even though d2 is listed first. At the top
  // level d1 and d0 keep their list order. "lost" and "lonely" point at parents that are no nodes,
  // so they must appear in no menu.
  const std::vector<Node> tree{
      database("d1"),     group("g1"),           database("d2", "g1"),     group("g2"),
      group("g11", "g1"), database("dx", "g11"), database("lost", "gone"), group("lonely", "x"),
      database("d0"),
  };
  const Case cases[] = {
      {"no nodes", {}, std::nullopt, ""},
      {"top level: groups before databases, each in node order, orphans left out", tree,
       std::nullopt, "g1[g11[dx] d2] g2[] d1 d0"},
      {"one group's own menu", tree, "g1", "g11[dx] d2"},
      {"an empty group", tree, "g2", ""},
      {"a parent that is no node", tree, "nobody", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<wire::MenuEntry> entries = menu(c.nodes, c.parent);
    EXPECT_EQ(text(entries), c.expected);
    expect_entries_of_nodes(entries, c.nodes);
  }
}

TEST(Breadcrumbs, LeadFromTheTopGroupDownWithTheMenuOfEachLevel) {
  // "stray" points at a group that is no node. The tree has 11 nodes, so a walk caught in a cycle
  // fails once its path holds 12.
  const std::vector<Node> tree{
      group("g1"),
      group("g2"),
      group("g11", "g1"),
      group("loop", "loop"),
      group("ping", "pong"),
      group("pong", "ping"),
      database("top"),
      database("inner", "g11"),
      database("looped", "loop"),
      database("pinged", "ping"),
      database("stray", "gone"),
  };
  // The top level holds only g1, g2 and top: the looping groups have parents.
  const std::string top = "g1[g11[inner]] g2[] top";
  struct Case {
    const char* label;
    EntryKind kind;
    std::string id;
    std::string crumbs;  // empty when it fails
    std::string error;
  };
  // Trace for inner: the walk finds inner, then g11, then g1. Reversed, g1 offers the top menu,
  // g11 offers g1's menu (g11[inner]) and inner offers g11's (inner). An id looked up under the
  // wrong kind is not found, because kind and id must both match.
  const Case cases[] = {
      {"a database two groups deep", EntryKind::Database, "inner",
       "g1{" + top + "} > g11{g11[inner]} > inner{inner}", ""},
      {"a top-level database", EntryKind::Database, "top", "top{" + top + "}", ""},
      {"a group", EntryKind::Group, "g11", "g1{" + top + "} > g11{g11[inner]}", ""},
      {"a group that is its own parent", EntryKind::Database, "looped", "",
       "Saved groups contain a cycle"},
      {"two groups holding each other", EntryKind::Group, "ping", "",
       "Saved groups contain a cycle"},
      {"a database in a cycle", EntryKind::Database, "pinged", "", "Saved groups contain a cycle"},
      {"an unknown database", EntryKind::Database, "nope", "", "Saved database not found"},
      {"an unknown group", EntryKind::Group, "nope", "", "Saved group not found"},
      {"a database whose group is gone", EntryKind::Database, "stray", "", "Saved group not found"},
      {"a group id asked for as a database", EntryKind::Database, "g1", "",
       "Saved database not found"},
      {"a table", EntryKind::Table, "top", "",
       "Breadcrumbs only lead down to a group or a database"},
      {"the index", EntryKind::Index, "", "",
       "Breadcrumbs only lead down to a group or a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto crumbs = breadcrumbs(tree, c.kind, c.id);
    if (c.error.empty()) {
      ASSERT_TRUE(crumbs.has_value()) << crumbs.error();
      EXPECT_EQ(text(*crumbs), c.crumbs);
      const auto node =
          std::find_if(tree.begin(), tree.end(), [&](const Node& n) { return n.entry.id == c.id; });
      // The id alone picks the node here, since every id in the tree is different. The last crumb
      // is the requested node itself.
      EXPECT_EQ(crumbs->back().entry, node->entry);
    } else {
      // The streamed text is built only when the assertion fails, that is, when crumbs holds a
      // value, so the dereference is reached only then.
      ASSERT_FALSE(crumbs.has_value()) << text(*crumbs);
      EXPECT_EQ(crumbs.error(), c.error);
    }
  }
}

// The crumb's siblings are exactly the menu passed in, here g[d] e.
TEST(IndexCrumbs, NoneForAnEmptyIndexElseOneDatabasesCrumbOfferingIt) {
  EXPECT_TRUE(index_crumbs({}).empty());
  const std::vector<wire::MenuEntry> entries =
      menu(std::vector<Node>{group("g"), database("d", "g"), database("e")}, std::nullopt);
  const std::vector<wire::Crumb> crumbs = index_crumbs(entries);
  ASSERT_EQ(crumbs.size(), 1u);
  EXPECT_EQ(crumbs[0].entry, (wire::Entry{EntryKind::Index, "", "Databases", std::nullopt}));
  EXPECT_EQ(crumbs[0].siblings, entries);
  EXPECT_TRUE(crumbs[0].submenus.empty());
}

TEST(SubjectCrumb, SiblingsOfTheSameSchemaAndOneSubmenuPerOtherSchema) {
  using T = wire::DatabaseTable;
  // Siblings are menu lines wrapping an entry, while submenus hold bare entries, hence the two
  // forms in the cases below.
  auto item = [](const T& t) { return wire::MenuEntry(wire::MenuEntry::Item{table_entry(t)}); };
  struct Case {
    const char* label;
    std::optional<T> table;
    std::vector<T> tables;
    std::vector<wire::MenuEntry> siblings;
    std::vector<wire::Submenu> submenus;
  };
  // a, b and c have no schema, as in SQLite. users and orders share public, log and trail share
  // audit, and loose has no schema.
  const T a{std::nullopt, "a"}, b{std::nullopt, "b"}, c{std::nullopt, "c"};
  const T users{"public", "users"}, orders{"public", "orders"}, log{"audit", "log"},
      trail{"audit", "trail"}, loose{std::nullopt, "loose"};
  const T ax{"a", "x"}, ay{"a", "y"}, bz{"b", "z"};
  // In the PostgreSQL case the submenus follow the order of first appearance: log makes audit the
  // first submenu, loose makes the empty-named one second, and trail then joins audit. With no
  // cached list the crumb offers nothing, not even the open table.
  const Case cases[] = {
      {"SQLite: every table a sibling, no submenus", b, {a, b, c}, {item(a), item(b), item(c)}, {}},
      {"PostgreSQL public among audit and a table without schema",
       users,
       {log, users, loose, orders, trail},
       {item(users), item(orders)},
       {{"audit", {table_entry(log), table_entry(trail)}}, {"", {table_entry(loose)}}}},
      {"a.x among a.x, a.y and b.z",
       ax,
       {ax, ay, bz},
       {item(ax), item(ay)},
       {{"b", {table_entry(bz)}}}},
      {"the open table not in the list", c, {a, b}, {item(a), item(b)}, {}},
      {"no cached list", users, {}, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const wire::Crumb crumb = subject_crumb(k.table, k.tables);
    // Every case has a table, so the crumb's entry is always the open table's own.
    EXPECT_EQ(crumb.entry, table_entry(*k.table));
    EXPECT_EQ(crumb.siblings, k.siblings);
    EXPECT_EQ(crumb.submenus, k.submenus);
  }

  EXPECT_EQ(table_entry(ax), (wire::Entry{EntryKind::Table, "x", "x", "a"}));
  EXPECT_EQ(table_entry(a), (wire::Entry{EntryKind::Table, "a", "a", std::nullopt}));
  // Without a table the list is ignored and the crumb is the bare Query one.
  EXPECT_EQ(subject_crumb(std::nullopt, std::vector<T>{a, b}),
            (wire::Crumb{wire::Entry{EntryKind::Query, "", "Query", std::nullopt}, {}, {}}));
}

TEST(LeaveWarning, TrimsOnlyForEmptinessAndComparesExactly) {
  using wire::LeaveWarning;
  using Never = wire::QueryRun::Never;
  using Saved = wire::QueryRun::Saved;
  using Running = wire::QueryRun::Running;
  struct Case {
    const char* label;
    std::string sql;
    wire::QueryRun run;
    std::optional<LeaveWarning> expected;
  };
  // The Unicode case holds a no-break space, an ideographic space and a line separator, each of
  // which ICU counts as white space. Blank text never warns, even after a run of other SQL, yet
  // one added trailing space does warn, because only the blank test ignores white space.
  const Case cases[] = {
      {"new query, empty", "", Never{}, std::nullopt},
      {"new query, blanks and line breaks", "  \n\t\r\n ", Never{}, std::nullopt},
      {"new query, Unicode white space only", "\u00A0\u3000\u2028", Never{}, std::nullopt},
      {"new query with text", "SELECT 1", Never{}, LeaveWarning::UnrunSql},
      {"right after a run of the same text", "SELECT 1", Saved{"SELECT 1"}, std::nullopt},
      {"a trailing blank added after the run", "SELECT 1 ", Saved{"SELECT 1"},
       LeaveWarning::UnrunSql},
      {"edited after the run", "SELECT 2", Saved{"SELECT 1"}, LeaveWarning::UnrunSql},
      {"emptied after a run", " ", Saved{"SELECT 1"}, std::nullopt},
      {"running, empty editor", "", Running{7, "SELECT 1", std::nullopt},
       LeaveWarning::RunningQuery},
      {"running the same text as saved", "SELECT 1", Running{7, "SELECT 1", "SELECT 1"},
       LeaveWarning::RunningQuery},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the SQL and the run are set; the rest of the screen stays default.
    wire::QueryScreen screen;
    screen.sql = c.sql;
    screen.run = c.run;
    EXPECT_EQ(leave_warning(screen), c.expected);
  }
}

class IndexTest : public test::CoreTest {};

TEST_F(IndexTest, NodesComeFromTheCatalogueInItsOrderAndBuildTheIndex) {
  Model model;
  auto empty = nodes(model);
  ASSERT_TRUE(empty.has_value()) << empty.error().display();
  EXPECT_TRUE(empty->empty());

  // b is added before a, yet the expected nodes put a and its child inner first, because groups
  // come in path order. The databases come in the order they were saved.
  auto b = setup().add_group("b", std::nullopt);
  auto a = setup().add_group("a", std::nullopt);
  ASSERT_TRUE(a && b);
  auto inner = setup().add_group("inner", a->id);
  ASSERT_TRUE(inner);
  const std::string one = saved_sqlite("one", "");
  const std::string two = saved_sqlite("two", "");
  const std::string three = saved_sqlite("three", "");
  ASSERT_TRUE(setup().set_database_group(two, inner->id));
  ASSERT_TRUE(setup().set_database_group(three, b->id));

  auto found = nodes(model);
  ASSERT_TRUE(found.has_value()) << found.error().display();
  const std::vector<Node> expected{
      {{EntryKind::Group, a->id, "a", std::nullopt}, std::nullopt},
      {{EntryKind::Group, inner->id, "inner", std::nullopt}, a->id},
      {{EntryKind::Group, b->id, "b", std::nullopt}, std::nullopt},
      {{EntryKind::Database, one, "one", std::nullopt}, std::nullopt},
      {{EntryKind::Database, two, "two", std::nullopt}, inner->id},
      {{EntryKind::Database, three, "three", std::nullopt}, b->id},
  };
  EXPECT_EQ(*found, expected);

  // Database two lies in inner, which lies under a, so there are three crumbs: a, inner and two,
  // each offering the menu of its parent level.
  auto crumbs = trail(model, EntryKind::Database, two);
  ASSERT_TRUE(crumbs.has_value()) << crumbs.error();
  ASSERT_EQ(crumbs->size(), 3u);
  EXPECT_EQ((*crumbs)[0].siblings, menu(*found, std::nullopt));
  EXPECT_EQ((*crumbs)[1].siblings, menu(*found, a->id));
  EXPECT_EQ((*crumbs)[2].siblings, menu(*found, inner->id));
  // A well-formed id that no saved database has gives the database message.
  EXPECT_EQ(trail(model, EntryKind::Database, "0190c0de-0000-7000-8000-000000000000").error(),
            "Saved database not found");
}

TEST_F(IndexTest, TheViewFollowsTheModel) {
  Model model;
  wire::ViewModel fresh = view(model);
  EXPECT_EQ(fresh.app_name, "Tarvex");
  fresh.app_name.clear();
  // Apart from the app name, the view of a fresh model equals a default ViewModel.
  EXPECT_EQ(fresh, wire::ViewModel());

  // The index: one crumb, never a leave warning.
  const std::vector<wire::MenuEntry> entries =
      menu(std::vector<Node>{group("g"), database("d")}, std::nullopt);
  // The index screen's breadcrumbs come from its entries through index_crumbs, and the error and
  // focus_search values pass straight through.
  model.screen = wire::Screen::Index{wire::IndexScreen{entries}};
  model.error = "shown";
  model.focus_search = 3;
  wire::ViewModel index = view(model);
  EXPECT_EQ(index.screen, model.screen);
  EXPECT_EQ(index.error, "shown");
  EXPECT_EQ(index.breadcrumbs, index_crumbs(entries));
  EXPECT_EQ(index.leave_warning, std::nullopt);
  EXPECT_EQ(index.focus_search, 3u);

  // A query screen: the trail, then the subject crumb from the cached list.
  wire::QueryScreen screen;
  // The query screen's breadcrumbs are its stored trail followed by the subject crumb, built from
  // the tables cached under its database id. Nothing is cached yet, so that list is empty.
  screen.database_id = "db";
  screen.trail = {wire::Crumb{database("db").entry, {}, {}}};
  screen.table = wire::DatabaseTable{std::nullopt, "t"};
  screen.sql = "SELECT 1";
  model.screen = wire::Screen::Query{screen};
  wire::ViewModel query = view(model);
  ASSERT_EQ(query.breadcrumbs.size(), 2u);
  EXPECT_EQ(query.breadcrumbs[0], screen.trail[0]);
  EXPECT_EQ(query.breadcrumbs[1], subject_crumb(screen.table, {}));
  EXPECT_EQ(query.leave_warning, wire::LeaveWarning::UnrunSql);
  // Caching this database's tables changes the subject crumb on the next view.
  model.tables["db"] = {{std::nullopt, "s"}, {std::nullopt, "t"}};
  EXPECT_EQ(view(model).breadcrumbs[1], subject_crumb(screen.table, model.tables["db"]));

  // Only a started updater offers update checks.
  const std::pair<Updater, bool> updaters[] = {
      {Updater::Idle, false},
      {Updater::Starting, false},
      {Updater::Missing, false},
      {Updater::Started, true},
  };
  for (const auto& [state, offered] : updaters) {
    model.updater = state;
    EXPECT_EQ(view(model).can_check_for_updates, offered);
  }
}

}  // namespace
}  // namespace tarvex::app
