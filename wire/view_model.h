// The view model: everything the shell shows, as plain values with value
// equality. Field and case order is the order on the wire (wire/schema.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wire/shared_table.h"
#include "wire/types.h"

namespace tarvex::wire {

enum class LeaveWarning : std::uint32_t { UnrunSql, RunningQuery };
enum class EntryKind : std::uint32_t { Group, Database, Table, Query, Index };

// One item of the index, of a menu or of a crumb.
struct Entry {
  EntryKind kind = EntryKind::Group;
  std::string id;                                    // what is sent back when the item is chosen
  std::string name;                                  // the text shown
  std::optional<std::string> schema = std::nullopt;  // a table's schema, if any
  bool operator==(const Entry&) const = default;
};

// One line of a menu; groups nest without limit.
struct MenuEntry {
  struct Item {
    Entry entry;
    bool operator==(const Item&) const = default;
  };
  struct Group {
    Entry entry;
    std::vector<MenuEntry> entries;
    bool operator==(const Group&) const = default;
  };
  using Value = std::variant<Item, Group>;
  TARVEX_WIRE_ENUM_BODY(MenuEntry);

  // The line's own entry: the item's, or the group's.
  const Entry& entry() const {
    if (const auto* item = std::get_if<Item>(&value)) return item->entry;
    return std::get<Group>(value).entry;
  }
};

// The tables of one other schema, under that schema's name.
struct Submenu {
  std::string name;
  std::vector<Entry> entries;
  bool operator==(const Submenu&) const = default;
};

struct Crumb {
  Entry entry;
  std::vector<MenuEntry> siblings;
  std::vector<Submenu> submenus;
  bool operator==(const Crumb&) const = default;
};

struct IndexScreen {
  std::vector<MenuEntry> entries;
  bool operator==(const IndexScreen&) const = default;
};

struct QueryRun {
  struct Never {
    bool operator==(const Never&) const = default;
  };
  struct Saved {
    std::string sql;
    bool operator==(const Saved&) const = default;
  };
  struct Running {
    std::uint64_t run_id = 0;
    std::string sql;
    std::optional<std::string> saved = std::nullopt;  // the Saved state's SQL it replaced
    bool operator==(const Running&) const = default;
  };
  using Value = std::variant<Never, Saved, Running>;
  TARVEX_WIRE_ENUM_BODY(QueryRun);
};

struct QueryScreen {
  std::string database_id;
  std::vector<Crumb> trail;
  Dialect dialect = Dialect::Sqlite;
  std::string sql;
  QueryRun run;
  std::optional<DatabaseTable> table = std::nullopt;
  std::optional<QueryFailure> failure = std::nullopt;
  QueryShape shape;
  SharedResult result;
  std::vector<ColumnWidth> column_widths;
  std::uint64_t focus_editor = 0;
  bool editor_hidden = false;
  bool operator==(const QueryScreen&) const = default;
};

struct Screen {
  struct Index {
    IndexScreen screen;
    bool operator==(const Index&) const = default;
  };
  struct Query {
    QueryScreen screen;
    bool operator==(const Query&) const = default;
  };
  using Value = std::variant<Index, Query>;
  TARVEX_WIRE_ENUM_BODY(Screen);
};

struct ViewModel {
  std::string app_name;
  Screen screen;
  std::optional<std::string> error = std::nullopt;
  std::vector<Crumb> breadcrumbs;
  std::optional<LeaveWarning> leave_warning = std::nullopt;
  std::uint64_t focus_search = 0;
  bool can_check_for_updates = false;
  bool operator==(const ViewModel&) const = default;
};

}  // namespace tarvex::wire
