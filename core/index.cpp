/*
 * Flattens the catalogue's saved groups and databases into Node records and derives from them, on
 * each call, the nested menus, the breadcrumb path to a group or database, the top-level index
 * crumb, a query screen's table crumb and the warning shown before leaving a query screen. Only
 * `nodes` and `trail` read the model's store; the rest work on the values passed in. `breadcrumbs`
 * walks parent links upward to the top, then asks `menu` for the menu of each level it passed.
 */
#include "core/index.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <utility>

#include "catalogue/databases.h"
#include "catalogue/groups.h"
#include "core/runs.h"
#include "util/utf8.h"

namespace tarvex::app {
namespace {

wire::Entry entry_of(wire::EntryKind kind, std::string id, std::string name) {
  wire::Entry entry;
  entry.kind = kind;
  entry.id = std::move(id);
  entry.name = std::move(name);
  return entry;
}

// Both absent, or the same id.
bool under(const Node& node, const std::optional<std::string>& parent) {
  return node.parent == parent;
}

// The message follows the kind of the node that was missing. While walking up, every parent is
// looked up as a Group, so a database whose group is gone reports the group message. Any other
// kind, such as Table or Index, takes the last case.
std::string_view not_found(wire::EntryKind kind) {
  switch (kind) {
    case wire::EntryKind::Group:
      return "Saved group not found";
    case wire::EntryKind::Database:
      return databases::kNotFound;
    default:
      return "Breadcrumbs only lead down to a group or a database";
  }
}

// Nothing but Unicode white space (the editor's text is valid UTF-8).
bool blank(std::string_view text) {
  // Starts true, so empty text counts as blank; a single code point that is not white space makes
  // it false.
  bool only_space = true;
  utf8::for_each(text, [&](char32_t c, std::size_t, std::size_t) {
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) only_space = false;
  });
  return only_space;
}

}  // namespace

// A failure reading the store, the groups or the databases is returned as it is, and no partial
// list is built. Ids and parent ids are moved out of the records just read.
std::expected<std::vector<Node>, Error> nodes(Model& model) {
  auto store = model.store();
  if (!store) return std::unexpected(std::move(store.error()));
  auto groups = (*store)->groups();
  if (!groups) return std::unexpected(std::move(groups.error()));
  auto databases = (*store)->list();
  if (!databases) return std::unexpected(std::move(databases.error()));

  std::vector<Node> out;
  out.reserve(groups->size() + databases->size());
  for (Group& group : *groups) {
    out.push_back(Node{entry_of(wire::EntryKind::Group, std::move(group.id), group.name.as_str()),
                       std::move(group.parent_id)});
  }
  for (Database& database : *databases) {
    std::optional<std::string> parent;
    if (database.group) parent = std::move(database.group->id);
    out.push_back(
        Node{entry_of(wire::EntryKind::Database, std::move(database.id), database.name.as_str()),
             std::move(parent)});
  }
  return out;
}

// Two passes put groups before databases, whatever their order in `nodes`. Each group recurses on
// its own id, so the recursion ends only when the groups below `parent` form no cycle. Groups in a
// cycle all have parents inside that cycle, so they are never reached from the top level or from
// any level `breadcrumbs` reaches.
std::vector<wire::MenuEntry> menu(std::span<const Node> nodes,
                                  const std::optional<std::string>& parent) {
  std::vector<wire::MenuEntry> out;
  for (const Node& node : nodes) {
    if (node.entry.kind != wire::EntryKind::Group || !under(node, parent)) continue;
    out.emplace_back(wire::MenuEntry::Group{node.entry, menu(nodes, node.entry.id)});
  }
  for (const Node& node : nodes) {
    if (node.entry.kind != wire::EntryKind::Database || !under(node, parent)) continue;
    out.emplace_back(wire::MenuEntry::Item{node.entry});
  }
  return out;
}

std::expected<std::vector<wire::Crumb>, std::string> breadcrumbs(std::span<const Node> nodes,
                                                                 wire::EntryKind kind,
                                                                 std::string_view id) {
  std::vector<const Node*> path;
  // The node still to find. It starts as the requested kind and id; after the first step it is
  // always a Group, the parent of the node just found.
  std::optional<std::pair<wire::EntryKind, std::string>> target{std::in_place, kind, id};
  // Without a cycle each node enters the path at most once, so its size stays within nodes.size().
  // With 11 nodes and a group that is its own parent, the check fires once the path holds 12.
  while (target) {
    // Longer than the whole list: the parent links go round in a circle.
    if (path.size() > nodes.size()) return std::unexpected(std::string(groups::kCycle));
    const auto found = std::find_if(nodes.begin(), nodes.end(), [&](const Node& node) {
      return node.entry.kind == target->first && node.entry.id == target->second;
    });
    if (found == nodes.end()) return std::unexpected(std::string(not_found(target->first)));
    path.push_back(&*found);
    if (found->parent) {
      target.emplace(wire::EntryKind::Group, *found->parent);
    } else {
      target.reset();
    }
  }

  std::vector<wire::Crumb> crumbs;
  crumbs.reserve(path.size());
  // The path runs from the target upward, so reversing it puts the top first. Each crumb offers
  // the menu of the level that holds it: for a database in g11 under g1, g1 gets the top menu, g11
  // gets g1's menu and the database gets g11's.
  for (const Node* node : std::views::reverse(path)) {
    crumbs.push_back(wire::Crumb{node->entry, menu(nodes, node->parent), {}});
  }
  return crumbs;
}

std::expected<std::vector<wire::Crumb>, std::string> trail(Model& model, wire::EntryKind kind,
                                                           std::string_view id) {
  auto found = nodes(model);
  // `describe` turns the catalogue error into display text, the same form `breadcrumbs` uses for
  // its own failures.
  if (!found) return std::unexpected(describe(found.error()));
  return breadcrumbs(*found, kind, id);
}

std::vector<wire::Crumb> index_crumbs(const std::vector<wire::MenuEntry>& entries) {
  if (entries.empty()) return {};
  return {wire::Crumb{entry_of(wire::EntryKind::Index, "", "Databases"), entries, {}}};
}

wire::Crumb subject_crumb(const std::optional<wire::DatabaseTable>& table,
                          std::span<const wire::DatabaseTable> tables) {
  if (!table) return wire::Crumb{entry_of(wire::EntryKind::Query, "", "Query"), {}, {}};
  wire::Crumb crumb{table_entry(*table), {}, {}};
  // Tables of the open table's schema become siblings in list order, and two tables without a
  // schema count as the same schema. Every other table goes to the submenu of its schema, created
  // the first time that schema is seen; a table with no schema goes under the empty name. The open
  // table is a sibling only if it is in `tables`.
  for (const wire::DatabaseTable& other : tables) {
    if (other.schema == table->schema) {
      crumb.siblings.emplace_back(wire::MenuEntry::Item{table_entry(other)});
      continue;
    }
    const std::string name = other.schema.value_or("");
    auto submenu = std::find_if(crumb.submenus.begin(), crumb.submenus.end(),
                                [&](const wire::Submenu& s) { return s.name == name; });
    if (submenu == crumb.submenus.end()) {
      crumb.submenus.push_back(wire::Submenu{name, {}});
      submenu = std::prev(crumb.submenus.end());
    }
    submenu->entries.push_back(table_entry(other));
  }
  return crumb;
}

wire::Entry table_entry(const wire::DatabaseTable& table) {
  wire::Entry entry = entry_of(wire::EntryKind::Table, table.name, table.name);
  entry.schema = table.schema;
  return entry;
}

std::optional<wire::LeaveWarning> leave_warning(const wire::QueryScreen& query) {
  // A running query warns whatever the editor holds, even when it is empty.
  if (query.run.is<wire::QueryRun::Running>()) return wire::LeaveWarning::RunningQuery;
  // Only the emptiness test trims; the comparison with the saved SQL is exact.
  if (!blank(query.sql) && saved_sql(query.run) != query.sql) return wire::LeaveWarning::UnrunSql;
  return std::nullopt;
}

}  // namespace tarvex::app
