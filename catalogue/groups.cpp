/*
 * Stores groups as rows of database_groups (id, name, parent id) and works out each group's path
 * of names in memory. list reads every row into a Tree, walks each id up with path, then sorts by
 * path. load, and so add, rename and move_to, which return the group they changed, all go through
 * list, so a cycle or a dangling parent anywhere makes them fail. move_to does its checks and its
 * update inside one write transaction.
 */
#include "catalogue/groups.h"

#include <algorithm>

#include "catalogue/metadata_statements.h"
#include "util/uuid.h"

namespace tarvex::groups {
namespace {

constexpr std::string_view kReadFailed = "Could not read the group";

Error not_found() { return error::hide("Group not found"); }

// Element by element in escaped-text byte order; a prefix sorts first, e.g. [A] before [A, B]
// before [B].
bool path_less(const Group& a, const Group& b) {
  return std::lexicographical_compare(
      a.path.begin(), a.path.end(), b.path.begin(), b.path.end(),
      [](const EscapedText& x, const EscapedText& y) { return x.as_str() < y.as_str(); });
}

}  // namespace

std::expected<std::vector<EscapedText>, Error> path(const Tree& tree, std::string_view id) {
  std::vector<EscapedText> names;
  std::optional<std::string_view> current = id;
  while (current) {
    // Each step adds one name, so once the names are as many as the groups, another step must
    // revisit one. With A and B each the other's parent, the walk pushes A and B, then stops with
    // kCycle.
    if (names.size() == tree.size()) return std::unexpected(error::hide(kCycle));
    auto found = tree.find(*current);
    // Also reached when the starting id itself has no row.
    if (found == tree.end()) return std::unexpected(error::hide("Saved group's parent not found"));
    names.push_back(escape::text(found->second.name));
    current = found->second.parent_id;
  }
  // Collected from the group upward, reversed to run from the top down.
  std::reverse(names.begin(), names.end());
  return names;
}

std::expected<std::vector<Group>, Error> list(sqlite3* db) {
  constexpr std::string_view kFailed = "Could not list groups";
  auto stmt = metadata::prepare(db, "SELECT id, name, parent_id FROM database_groups");
  if (!stmt) return std::unexpected(error::sqlite(kFailed, stmt.error()));
  // Two passes: a parent's row may come after its child's, so paths are walked only once the whole
  // tree is read.
  std::vector<std::string> ids;
  Tree tree;
  for (;;) {
    auto row = metadata::step(stmt->get());
    if (!row) return std::unexpected(error::sqlite(kFailed, row.error()));
    if (!*row) break;
    std::string id = metadata::text(stmt->get(), 0);
    ids.push_back(id);
    tree.insert_or_assign(std::move(id), Node{metadata::text(stmt->get(), 1),
                                              metadata::optional_text(stmt->get(), 2)});
  }
  std::vector<Group> result;
  result.reserve(ids.size());
  for (const std::string& id : ids) {
    auto names = path(tree, id);
    if (!names) return std::unexpected(names.error());
    // find cannot miss here, since path just looked this id up first.
    const Node& node = tree.find(id)->second;
    result.push_back(Group{id, escape::text(node.name), node.parent_id, std::move(*names)});
  }
  std::sort(result.begin(), result.end(), path_less);
  return result;
}

std::expected<Group, Error> load(sqlite3* db, std::string_view id) {
  // Reads and walks the whole table so the group comes back with its path; a broken tree fails
  // every load.
  auto all = list(db);
  if (!all) return std::unexpected(all.error());
  for (Group& group : *all) {
    if (group.id == id) return std::move(group);
  }
  return std::unexpected(not_found());
}

std::expected<void, Error> require(sqlite3* db, std::string_view id) {
  auto exists = metadata::single_integer(
      db, "SELECT EXISTS (SELECT 1 FROM database_groups WHERE id = ?1)", {id}, kReadFailed);
  if (!exists) return std::unexpected(exists.error());
  if (*exists == 0) return std::unexpected(not_found());
  return {};
}

std::expected<bool, Error> within(sqlite3* db, std::string_view candidate, std::string_view group) {
  // UNION, not UNION ALL: a row seen before is not walked again, so a cycle
  // ends the recursion.
  auto found = metadata::single_integer(
      db,
      "WITH RECURSIVE ancestors(id) AS ("
      " SELECT ?1"
      " UNION"
      " SELECT g.parent_id FROM database_groups g JOIN ancestors a ON g.id = a.id"
      " WHERE g.parent_id IS NOT NULL)"
      " SELECT EXISTS (SELECT 1 FROM ancestors WHERE id = ?2)",
      {candidate, group}, kReadFailed);
  if (!found) return std::unexpected(found.error());
  return *found != 0;
}

Error saving(std::string_view message, const SqliteFailure& failure) {
  // Every UNIQUE violation is reported as a sibling name clash; other failures keep their SQLite
  // detail.
  if (failure.extended_code == SQLITE_CONSTRAINT_UNIQUE) {
    return error::hide("A group with that name already exists in the same place");
  }
  return error::sqlite(message, failure);
}

std::expected<Group, Error> add(sqlite3* db, std::string_view name,
                                std::optional<std::string_view> parent_id) {
  constexpr std::string_view kFailed = "Could not save the group";
  // Checked first, so a missing parent is reported as not found before any id is generated or row
  // written.
  if (parent_id) {
    if (auto parent = require(db, *parent_id); !parent) return std::unexpected(parent.error());
  }
  auto id = uuid::generate();
  if (!id) return std::unexpected(error::hide(kFailed));
  auto inserted =
      metadata::change(db, "INSERT INTO database_groups (id, name, parent_id) VALUES (?1, ?2, ?3)",
                       {*id, name, parent_id});
  if (!inserted) return std::unexpected(saving(kFailed, inserted.error()));
  // Reloaded through list so the new group carries its path.
  return load(db, *id);
}

std::expected<Group, Error> rename(sqlite3* db, std::string_view id, std::string_view name) {
  auto changed =
      metadata::change(db, "UPDATE database_groups SET name = ?1 WHERE id = ?2", {name, id});
  if (!changed) return std::unexpected(saving("Could not rename the group", changed.error()));
  // Zero rows changed means no group has this id.
  if (*changed != 1) return std::unexpected(not_found());
  return load(db, id);
}

std::expected<Group, Error> move_to(sqlite3* db, std::string_view id,
                                    std::optional<std::string_view> parent_id) {
  constexpr std::string_view kFailed = "Could not move the group";
  // The checks and the update below all run in this transaction; any return before the commit
  // leaves it uncommitted.
  auto transaction = metadata::Transaction::write(db);
  if (!transaction) return std::unexpected(error::sqlite(kFailed, transaction.error()));
  if (auto group = require(db, id); !group) return std::unexpected(group.error());
  if (parent_id) {
    if (auto parent = require(db, *parent_id); !parent) return std::unexpected(parent.error());
    // within(parent, group) asks whether the group is the new parent or one of its ancestors. With
    // C under B under A, moving A under C walks C, B, A, finds A and is refused, and so is moving
    // A under A. Moving to the top level skips this, since that cannot close a cycle.
    auto inside = within(db, *parent_id, id);
    if (!inside) return std::unexpected(inside.error());
    if (*inside) {
      return std::unexpected(
          error::hide("A group cannot be moved into itself or a group inside it"));
    }
  }
  auto moved = metadata::change(db, "UPDATE database_groups SET parent_id = ?1 WHERE id = ?2",
                                {parent_id, id});
  if (!moved) return std::unexpected(saving(kFailed, moved.error()));
  // Loaded before the commit: when the moved group cannot be shown, the move
  // is undone rather than reported as failed yet kept.
  auto group = load(db, id);
  if (!group) return std::unexpected(group.error());
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(error::sqlite(kFailed, committed.error()));
  }
  return group;
}

std::expected<EscapedText, Error> remove(sqlite3* db, std::string_view id) {
  auto group = load(db, id);
  if (!group) return std::unexpected(group.error());
  auto counts =
      metadata::statement(db,
                          "SELECT (SELECT count(*) FROM database_groups WHERE parent_id = ?1),"
                          " (SELECT count(*) FROM databases WHERE group_id = ?1)",
                          {id}, kReadFailed);
  if (!counts) return std::unexpected(counts.error());
  auto row = metadata::step(counts->get());
  if (!row) return std::unexpected(error::sqlite(kReadFailed, row.error()));
  // A SELECT of two scalars should return a row; none is treated as a read failure.
  if (!*row) return std::unexpected(error::hide(kReadFailed));
  // Child groups and databases are counted separately; any of either refuses the removal.
  if (sqlite3_column_int64(counts->get(), 0) > 0 || sqlite3_column_int64(counts->get(), 1) > 0) {
    return std::unexpected(error::hide(
        "Only an empty group can be removed: move or remove its databases and groups first"));
  }
  // Finish the read before writing: a handle still reading holds a shared
  // lock, and SQLite would not wait for the write lock then.
  *counts = nullptr;
  // The name returned after the delete comes from the load done at the start.
  auto deleted = metadata::change(db, "DELETE FROM database_groups WHERE id = ?1", {id},
                                  "Could not remove the group");
  if (!deleted) return std::unexpected(deleted.error());
  return std::move(group->name);
}

}  // namespace tarvex::groups
