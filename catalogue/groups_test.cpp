// Groups through the store: paths and their order, the sibling-name rule,
// moves and the cycle guard, removal of empty groups only, and a tree damaged
// by hand.
#include "catalogue/groups.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "catalogue/store.h"
#include "testing/memory_keychain.h"
#include "testing/temp_dir.h"

namespace tarvex {
namespace {

constexpr const char* kInItself = "A group cannot be moved into itself or a group inside it";
constexpr const char* kTaken = "A group with that name already exists in the same place";
constexpr const char* kNotEmpty =
    "Only an empty group can be removed: move or remove its databases and groups first";

std::string joined(const Group& group) {
  std::string out;
  for (const auto& name : group.path) out += (out.empty() ? "" : "/") + name.as_str();
  return out;
}

class Groups : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened =
        DatabaseStore::open(temp_.path(), Caller::App, std::make_shared<test::MemoryBackend>());
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    store_.emplace(std::move(*opened));
  }
  Group add(const char* name, const std::optional<std::string>& parent = std::nullopt) {
    // A failed add records a non-fatal failure and returns a default Group, so the test goes on
    // and any later check on that group's id or path fails as well.
    auto group = store_->add_group(name, parent);
    EXPECT_TRUE(group.has_value()) << name << ": " << group.error().display();
    return group.value_or(Group{});
  }
  // Every group's joined path, in the order store_->groups() lists them; a failed listing is
  // reported and gives an empty list.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    auto all = store_->groups();
    EXPECT_TRUE(all.has_value()) << all.error().display();
    for (const auto& g : all.value_or(std::vector<Group>{})) out.push_back(joined(g));
    return out;
  }
  // Runs SQL on the store's own connection, behind the store's back, to fill or damage tables; any
  // result other than SQLITE_OK stops the test with SQLite's message.
  void exec(const std::string& sql) {
    ASSERT_EQ(
        sqlite3_exec(store_->connection_for_testing(), sql.c_str(), nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(store_->connection_for_testing());
  }
  // Gives 0 when the listing fails as well as when there are no groups.
  std::size_t count() {
    auto all = store_->groups();
    return all ? all->size() : 0;
  }

  test::TempDir temp_;
  std::optional<DatabaseStore> store_;
};

TEST_F(Groups, AddReturnsTheGroupWithItsPath) {
  const Group a = add("A");
  const Group b = add("  B ", a.id);
  EXPECT_EQ(b.name.as_str(), "B");
  EXPECT_EQ(b.parent_id, a.id);
  EXPECT_EQ(joined(b), "A/B");
  // A UUID in its 8-4-4-4-12 text form is 36 characters long, and index 14 is the first digit of
  // the third block, which holds the version.
  EXPECT_EQ(b.id.size(), 36u);
  EXPECT_EQ(b.id[14], '7') << "a version-7 UUID";
  EXPECT_EQ(a.parent_id, std::nullopt);
  // Loading by id through groups::load must give back a Group equal to the one add returned, path
  // included.
  EXPECT_EQ(groups::load(store_->connection_for_testing(), b.id).value(), b);
}

TEST_F(Groups, ListSortsByPathElementByElementInByteOrder) {
  const Group a = add("A");
  add("C");
  add("a");
  add("B", a.id);
  add("A!");
  add("\xc3\xa9");  // é sorts after every ASCII letter
  add("Z");
  // Paths are compared name by name, so "A" and its child "A/B" come before the sibling "A!"
  // because "A" is a prefix of "A!"; in byte order 'Z' (0x5A) sorts before 'a' (0x61), and 'a'
  // before the lead byte 0xC3.
  EXPECT_EQ(paths(), (std::vector<std::string>{"A", "A/B", "A!", "C", "Z", "a", "\xc3\xa9"}));
}

TEST_F(Groups, NamesAreStoredAsGivenAndShownEscaped) {
  const Group quoted = add("say \"hi\"");
  // The literal holds say \"hi\": the name and the last path element both hold the escaped form,
  // with a backslash before each quote.
  EXPECT_EQ(quoted.name.as_str(), "say \\\"hi\\\"");
  EXPECT_EQ(quoted.path.back().as_str(), "say \\\"hi\\\"");
}

TEST_F(Groups, RefusedAddsAddNothing) {
  const Group a = add("A");
  struct Case {
    const char* name;
    std::optional<std::string> parent;
    const char* message;
  };
  // " A " is refused because names are trimmed before the sibling check, and the tab in "x\ty"
  // counts as a control character.
  const Case cases[] = {
      {"New", std::string("no-such-group"), "Group not found"},
      {"A", std::nullopt, kTaken},
      {" A ", std::nullopt, kTaken},
      {"   ", std::nullopt,
       "Name must not be empty or contain control, invisible, or line-breaking characters"},
      {"x\ty", a.id,
       "Name must not be empty or contain control, invisible, or line-breaking characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto added = store_->add_group(c.name, c.parent);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), error::hide(c.message));
    // Only A remains after each case, so no refused add leaves a row behind.
    EXPECT_EQ(count(), 1u);
  }
  // The sibling-name rule holds within one parent only.
  add("A", a.id);  // the same name in another place is fine
  EXPECT_EQ(paths(), (std::vector<std::string>{"A", "A/A"}));
}

TEST_F(Groups, RenameChecksTheNameAndItsSiblings) {
  const Group a = add("A");
  const Group b = add("B");
  const Group child = add("Child", a.id);
  EXPECT_EQ(store_->rename_group(b.id, " A ").error(), error::hide(kTaken));
  EXPECT_EQ(store_->rename_group("no-such-group", "X").error(), error::hide("Group not found"));
  // Only the message is compared here, not the whole Error.
  EXPECT_EQ(store_->rename_group(b.id, "\n").error().message(),
            "Name must not be empty or contain control, invisible, or line-breaking characters");
  auto renamed = store_->rename_group(a.id, "  Alpha ");
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(joined(*renamed), "Alpha");
  // The child's stored path follows the rename, since it is read back through its parent.
  EXPECT_EQ(joined(groups::load(store_->connection_for_testing(), child.id).value()),
            "Alpha/Child");
}

TEST_F(Groups, MoveRefusesItselfAndEveryGroupInsideIt) {
  const Group a = add("A");
  const Group child = add("Child", a.id);
  const Group grandchild = add("Grandchild", child.id);
  const Group other = add("Other");
  // A, its child and its grandchild are all refused as targets for moving A.
  for (const Group* target : {&a, &child, &grandchild}) {
    SCOPED_TRACE(target->name.as_str());
    EXPECT_EQ(store_->move_group(a.id, target->id).error(), error::hide(kInItself));
  }
  EXPECT_EQ(store_->move_group("no-such-group", other.id).error(), error::hide("Group not found"));
  EXPECT_EQ(store_->move_group(a.id, std::string("no-such-group")).error(),
            error::hide("Group not found"));
  // None of the refused moves changed the tree.
  EXPECT_EQ(paths(), (std::vector<std::string>{"A", "A/Child", "A/Child/Grandchild", "Other"}));

  auto moved = store_->move_group(child.id, other.id);
  ASSERT_TRUE(moved.has_value()) << moved.error().display();
  EXPECT_EQ(joined(*moved), "Other/Child");
  moved = store_->move_group(grandchild.id, std::nullopt);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->parent_id, std::nullopt);
  moved = store_->move_group(a.id, std::nullopt);  // already at the top: passes the check
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(paths(), (std::vector<std::string>{"A", "Grandchild", "Other", "Other/Child"}));
  // Autocommit mode 1 means no transaction was left open by the refused or accepted moves.
  EXPECT_EQ(sqlite3_get_autocommit(store_->connection_for_testing()), 1)
      << "no transaction left open";
}

TEST_F(Groups, MoveIntoAPlaceWithTheSameNameIsRefused) {
  const Group a = add("A");
  add("Same", a.id);
  const Group same = add("Same");
  EXPECT_EQ(store_->move_group(same.id, a.id).error(), error::hide(kTaken));
  // The refused move left the group at the top level, and no transaction stays open.
  EXPECT_EQ(groups::load(store_->connection_for_testing(), same.id)->parent_id, std::nullopt);
  EXPECT_EQ(sqlite3_get_autocommit(store_->connection_for_testing()), 1);
}

TEST_F(Groups, OnlyAnEmptyGroupIsRemoved) {
  const Group a = add("A");
  const Group child = add("Child", a.id);
  // A is not empty while it holds Child.
  EXPECT_EQ(store_->remove_group(a.id).error(), error::hide(kNotEmpty));
  // A database row placed in Child also keeps Child from being removed.
  exec("INSERT INTO databases (id, name, type, group_id) VALUES ('d1', 'One', 'sqlite', '" +
       child.id + "')");
  EXPECT_EQ(store_->remove_group(child.id).error(), error::hide(kNotEmpty));
  exec("UPDATE databases SET group_id = NULL");
  auto removed = store_->remove_group(child.id);
  ASSERT_TRUE(removed.has_value()) << removed.error().display();
  // A successful remove returns the removed group's name.
  EXPECT_EQ(removed->as_str(), "Child");
  EXPECT_EQ(store_->remove_group(a.id).value().as_str(), "A");
  // Removing the same group a second time reports it as not found, and no groups are left.
  EXPECT_EQ(store_->remove_group(a.id).error(), error::hide("Group not found"));
  EXPECT_EQ(count(), 0u);
}

TEST_F(Groups, AHandMadeCycleFailsListingsButNotTheAncestorWalk) {
  const Group a = add("A");
  const Group b = add("B", a.id);
  const Group c = add("C");
  // Setting A's parent to its own child B makes a cycle A→B→A that add and move would refuse.
  exec("UPDATE database_groups SET parent_id = '" + b.id + "' WHERE id = '" + a.id + "'");
  const Error cycle = error::hide("Saved groups contain a cycle");
  EXPECT_EQ(store_->groups().error(), cycle);
  // C is not part of the cycle, yet loading it fails too, and so does removing it.
  EXPECT_EQ(groups::load(store_->connection_for_testing(), c.id).error(), cycle)
      << "a cycle anywhere fails every load";
  EXPECT_EQ(store_->remove_group(c.id).error(), cycle);
  // The ancestor walk from A still ends: it finds B, which is in the cycle, and does not find C.
  EXPECT_EQ(groups::within(store_->connection_for_testing(), a.id, c.id).value(), false);
  EXPECT_EQ(groups::within(store_->connection_for_testing(), a.id, b.id).value(), true);
  // A move whose result cannot be loaded is undone; one that takes a group
  // out of the cycle repairs the tree.
  EXPECT_EQ(store_->move_group(c.id, a.id).error(), cycle);
  EXPECT_EQ(groups::within(store_->connection_for_testing(), a.id, c.id).value(), false)
      << "undone";
  // Moving A to the top breaks the cycle, which leaves A, A/B and C.
  auto repaired = store_->move_group(a.id, std::nullopt);
  ASSERT_TRUE(repaired.has_value()) << repaired.error().display();
  EXPECT_EQ(paths(), (std::vector<std::string>{"A", "A/B", "C"}));
}

TEST_F(Groups, AParentThatIsGoneFailsTheListing) {
  add("A");
  // With foreign keys off, a row can name a parent id that no row has.
  exec("PRAGMA foreign_keys = OFF");
  exec("INSERT INTO database_groups (id, name, parent_id) VALUES ('orphan', 'O', 'gone')");
  EXPECT_EQ(store_->groups().error(), error::hide("Saved group's parent not found"));
}

TEST(GroupPath, StopsAfterAsManyNamesAsTheTreeHasGroups) {
  // The tree maps each id to its name and its parent. a and b name each other, so a walk from a
  // would never reach the top; it stops after three names, one for each group in the tree, and
  // reports a cycle. An id the tree lacks is reported as a missing parent.
  groups::Tree tree;
  tree["a"] = {"A", "b"};
  tree["b"] = {"B", "a"};
  tree["c"] = {"C", std::nullopt};
  EXPECT_EQ(groups::path(tree, "c").value(), std::vector<EscapedText>{escape::text("C")});
  EXPECT_EQ(groups::path(tree, "a").error(), error::hide("Saved groups contain a cycle"));
  EXPECT_EQ(groups::path(tree, "x").error(), error::hide("Saved group's parent not found"));
}

TEST(GroupSaving, OnlyTheUniqueConstraintIsASiblingClash) {
  // Only a unique-constraint failure becomes the sibling-name message; any other failure, such as
  // a foreign key one, keeps the sentence it was given and carries a detail.
  EXPECT_EQ(groups::saving("Could not save the group", SqliteFailure{SQLITE_CONSTRAINT_UNIQUE}),
            error::hide(kTaken));
  const Error other =
      groups::saving("Could not save the group", SqliteFailure{SQLITE_CONSTRAINT_FOREIGNKEY});
  EXPECT_EQ(other.message(), "Could not save the group");
  EXPECT_TRUE(other.detail().has_value());
}

}  // namespace
}  // namespace tarvex
