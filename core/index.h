// The index tree, the menus and the breadcrumbs built from the saved groups
// and databases, the subject crumb of a query screen and the leave warning.
// Nodes, menus and crumbs are rebuilt for every call and never cached.
// Everything here runs on the core's main thread; only `nodes` and `trail`
// touch the model (its store).
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "engine/error.h"
#include "wire/view_model.h"

namespace tarvex::app {

// One saved group or saved database, flattened.
struct Node {
  wire::Entry entry;                  // kind Group or Database, no schema
  std::optional<std::string> parent;  // the group holding it
  bool operator==(const Node&) const = default;
};

// The groups (in path order) followed by the databases (oldest first).
std::expected<std::vector<Node>, Error> nodes(Model& model);

// The groups under `parent` (each with its own menu), then the databases
// under it, each in node order. A node whose parent is no saved group is in
// no menu.
std::vector<wire::MenuEntry> menu(std::span<const Node> nodes,
                                  const std::optional<std::string>& parent);

// The crumbs from the top group down to the group or database `id`, each
// offering the menu of its own level.
std::expected<std::vector<wire::Crumb>, std::string> breadcrumbs(std::span<const Node> nodes,
                                                                 wire::EntryKind kind,
                                                                 std::string_view id);

// `breadcrumbs` over the model's catalogue; its error as display text.
std::expected<std::vector<wire::Crumb>, std::string> trail(Model& model, wire::EntryKind kind,
                                                           std::string_view id);

// None for an empty index, else the one "Databases" crumb offering the index.
std::vector<wire::Crumb> index_crumbs(const std::vector<wire::MenuEntry>& entries);

// The last crumb of a query screen: "Query" without a table; with one, the
// tables of its schema as siblings and one submenu per other schema.
wire::Crumb subject_crumb(const std::optional<wire::DatabaseTable>& table,
                          std::span<const wire::DatabaseTable> tables);

// A table's entry: its name as id and name, its schema.
wire::Entry table_entry(const wire::DatabaseTable& table);

// What leaving the query screen would lose: a running run, or SQL that is
// not blank and differs exactly from the SQL that last ran successfully.
std::optional<wire::LeaveWarning> leave_warning(const wire::QueryScreen& query);

}  // namespace tarvex::app
