// Saved groups: a tree in the metadata table database_groups, listed with
// each group's path of names, and the operations that add, rename, move and
// remove groups while keeping the tree free of cycles.
// Functions take the caller's connection and run on the caller's thread.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.h"
#include "engine/escape.h"

struct sqlite3;

namespace tarvex {

struct Group {
  std::string id;  // version-7 UUID, lower-case text
  EscapedText name;
  std::optional<std::string> parent_id;  // none at the top level
  std::vector<EscapedText> path;         // names from the top-level group down to this one

  friend bool operator==(const Group&, const Group&) = default;
};

namespace groups {

// One stored group as the path walk needs it.
struct Node {
  std::string name;
  std::optional<std::string> parent_id;
};
using Tree = std::map<std::string, Node, std::less<>>;

// Every group, sorted by path element by element in byte order (a path
// before the paths it is a prefix of).
std::expected<std::vector<Group>, Error> list(sqlite3* db);
// One group, found through the full listing (a cycle anywhere fails it).
std::expected<Group, Error> load(sqlite3* db, std::string_view id);
inline constexpr std::string_view kCycle = "Saved groups contain a cycle";

// The names from the top down to the group; a walk longer than the tree has
// groups is following a cycle and fails (kCycle).
std::expected<std::vector<EscapedText>, Error> path(const Tree& tree, std::string_view id);
// Nothing when the group exists, else "Group not found".
std::expected<void, Error> require(sqlite3* db, std::string_view id);
// True when `group` is `candidate` or one of its ancestors. Ends on a cycle.
std::expected<bool, Error> within(sqlite3* db, std::string_view candidate, std::string_view group);
// Adds a group (top level without a parent) and returns it.
std::expected<Group, Error> add(sqlite3* db, std::string_view name,
                                std::optional<std::string_view> parent_id);
std::expected<Group, Error> rename(sqlite3* db, std::string_view id, std::string_view name);
// Moves a group under a new parent (none: the top level). The cycle check and
// the move are one immediate transaction, so concurrent moves by another
// handle or process cannot build a cycle between them.
std::expected<Group, Error> move_to(sqlite3* db, std::string_view id,
                                    std::optional<std::string_view> parent_id);
// Removes an empty group; returns its name.
std::expected<EscapedText, Error> remove(sqlite3* db, std::string_view id);
// A clash with a sibling's name as its own message, any other failure as
// `message` with the SQLite code.
Error saving(std::string_view message, const SqliteFailure& failure);

}  // namespace groups
}  // namespace tarvex
