/*
 * Formats query results, table descriptions, query plans and privilege reports for standard
 * output, through the grid and list printers and sgr_if, which colours only when stdout_colour is
 * true. print_table builds the column, index and foreign key sections, drops the empty ones and
 * prints the rest at one shared width. Each plan printer checks every row's shape first and fails
 * with a CommandError before printing anything. The describe_ helpers turn names, column lists and
 * actions into the text used in these tables.
 */
#include "cli/results.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "cli/terminal.h"

namespace tarvex::cli {
namespace {

Cell plain(std::string_view text) { return {std::string(text), CellStyle::Plain}; }
Cell dim_dash() { return {"-", CellStyle::Dim}; }

struct Section {
  std::string_view title;
  std::vector<std::string> headings;
  std::vector<Row> rows;
};

Section column_section(const TableSchema& table) {
  Section s{"Columns", {"name", "type", "null", "default", "key"}, {}};
  // The key cell is a bare "pk" when only one column is in the primary key, and "pk N" with the
  // column's primary_key value when several are; a two-column key shows "pk 1" and "pk 2".
  const auto key_size = std::count_if(table.columns.begin(), table.columns.end(),
                                      [](const Column& c) { return c.primary_key.has_value(); });
  for (const Column& c : table.columns) {
    Cell key = dim_dash();
    if (c.primary_key) key = plain(key_size > 1 ? fmt::format("pk {}", *c.primary_key) : "pk");
    s.rows.push_back(
        {plain(c.name.as_str()), plain(c.type.as_str()), plain(c.nullable ? "yes" : "no"),
         c.default_value ? plain(c.default_value->as_str()) : dim_dash(), std::move(key)});
  }
  return s;
}

Section index_section(const TableSchema& table) {
  Section s{"Indexes", {"name", "columns", "unique"}, {}};
  for (const Index& index : table.indexes) {
    s.rows.push_back({plain(index.name.as_str()), plain(describe_index_columns(index.columns)),
                      plain(index.primary  ? "primary"
                            : index.unique ? "yes"
                                           : "no")});
  }
  return s;
}

Section foreign_key_section(const TableSchema& table) {
  // The name column appears only if some key is named; unnamed keys then show a dim dash.
  const bool named = std::any_of(table.foreign_keys.begin(), table.foreign_keys.end(),
                                 [](const ForeignKey& k) { return k.name.has_value(); });
  Section s{"Foreign keys", {}, {}};
  if (named) s.headings.emplace_back("name");
  for (const char* h : {"columns", "references", "on delete", "on update"})
    s.headings.emplace_back(h);
  for (const ForeignKey& key : table.foreign_keys) {
    Row row;
    if (named) row.push_back(key.name ? plain(key.name->as_str()) : dim_dash());
    row.push_back(plain(describe_key_columns(key.columns)));
    // When no referenced column is known, the key points at the referenced table's primary key, as
    // in "customers (primary key)".
    const bool known = std::any_of(key.referenced_columns.begin(), key.referenced_columns.end(),
                                   [](const auto& c) { return c.has_value(); });
    row.push_back(plain(fmt::format(
        "{} ({})", describe_table_name(key.referenced_table),
        known ? describe_index_columns(key.referenced_columns) : std::string("primary key"))));
    row.push_back(describe_action(key.on_delete));
    row.push_back(describe_action(key.on_update));
    s.rows.push_back(std::move(row));
  }
  return s;
}

// The width a section would take at natural widths is the sum of its column widths plus three per
// " | " separator; widths 4, 7 and 3 give 14 + 6 = 20.
std::size_t line_width(const Section& s) {
  std::vector<Cell> headings;
  headings.reserve(s.headings.size());
  // Headings count as bold cells, so they weigh on the widths just as they do when printed.
  for (const std::string& h : s.headings) headings.push_back({h, CellStyle::Bold});
  const std::vector<std::size_t> widths = natural_widths(headings, s.rows);
  std::size_t sum = widths.empty() ? 0 : 3 * (widths.size() - 1);
  for (std::size_t w : widths) sum += w;
  return sum;
}

std::expected<std::vector<PlanNode>, CommandError> plan_nodes(const QueryRows& rows) {
  const auto unexpected = [] {
    return std::unexpected(CommandError::message(
        "Unexpected EXPLAIN QUERY PLAN result: expected id, parent, notused, detail"));
  };
  std::vector<PlanNode> nodes;
  nodes.reserve(rows.size());
  // Each row must be id, parent, notused, detail, with integer id and parent and a text detail;
  // the notused cell's kind is not checked.
  for (std::span<const QueryCell> row : rows) {
    if (row.size() != 4 || row[0].kind() != QueryCell::Kind::Integer ||
        row[1].kind() != QueryCell::Kind::Integer || row[3].kind() != QueryCell::Kind::Text) {
      return unexpected();
    }
    nodes.push_back({row[0].as_integer(), row[1].as_integer(), std::string(row[3].as_text())});
  }
  return nodes;
}

}  // namespace

void print_query(const QueryResult& result) {
  std::vector<Cell> headings;
  headings.reserve(result.columns.size());
  for (const EscapedText& name : result.columns) {
    headings.push_back({name.as_str(), CellStyle::Bold});
  }
  // The grid returns the headings it could not fit; they are named in the summary, as in "1 row ·
  // 2 columns hidden: ...".
  const std::vector<Cell> hidden = print_result_grid(headings, result.rows, 0, false);
  // The singular is used only for exactly one row: "0 rows", "1 row", "2 rows".
  std::string summary =
      fmt::format("{} {}", result.rows.size(), result.rows.size() == 1 ? "row" : "rows");
  if (auto note = describe_hidden(hidden)) {
    summary += " \u00b7 ";
    summary += *note;
  }
  Output(Stream::Stdout) << dimmed(summary) << "\n";
}

void print_table(const TableSchema& table) {
  const bool colour = stdout_colour();
  {
    Output out(Stream::Stdout);
    out << sgr_if(colour, "1", describe_table_name(table.table.name)) << " "
        << sgr_if(colour, "2", fmt::format("({})", as_str(table.table.kind))) << "\n";
  }
  std::vector<Section> sections;
  for (auto build : {column_section, index_section, foreign_key_section}) {
    Section s = build(table);
    if (!s.rows.empty()) sections.push_back(std::move(s));
  }
  std::size_t common = 0;
  // Every list gets the widest section's natural width as its common width.
  for (const Section& s : sections) common = std::max(common, line_width(s));
  for (const Section& s : sections) {
    Output(Stream::Stdout) << "\n" << sgr_if(colour, "1", s.title) << "\n";
    print_list(s.headings, s.rows, common, true);
  }
}

std::expected<void, CommandError> print_query_plan_tree(const QueryRows& rows) {
  auto nodes = plan_nodes(rows);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  std::unordered_map<std::int64_t, std::vector<std::size_t>> children;
  for (std::size_t i = 0; i < nodes->size(); ++i) {
    const PlanNode& node = (*nodes)[i];
    // A node whose parent is itself is attached nowhere, so it can never be its own child.
    if (node.id != node.parent) children[node.parent].push_back(i);
  }

  const bool colour = stdout_colour();
  Output out(Stream::Stdout);
  out << sgr_if(colour, "1", "QUERY PLAN") << "\n";

  // Each node is printed at most once, so parent ids that loop back or
  // repeat still give a finite tree.
  std::vector<bool> claimed(nodes->size(), false);
  struct Level {
    std::vector<std::size_t> nodes;
    std::size_t next = 0;
    std::string prefix;
  };
  auto level_of = [&](std::int64_t parent, std::string prefix) {
    Level level{{}, 0, std::move(prefix)};
    if (auto found = children.find(parent); found != children.end()) {
      for (std::size_t i : found->second) {
        if (claimed[i]) continue;
        claimed[i] = true;
        level.nodes.push_back(i);
      }
    }
    return level;
  };
  std::vector<Level> stack;
  // Top-level nodes are those with parent 0; a node whose parent chain never reaches 0 is not
  // printed.
  stack.push_back(level_of(0, ""));
  while (!stack.empty()) {
    // The stack holds one Level per depth. Each step prints the next node of the deepest level and
    // pushes that node's children, giving a depth-first, pre-order walk without recursion.
    Level& level = stack.back();
    if (level.next == level.nodes.size()) {
      stack.pop_back();
      continue;
    }
    const PlanNode& node = (*nodes)[level.nodes[level.next++]];
    // The last child gets └── and passes blank indentation down; the others get ├── and pass │, so
    // the line continues past their subtrees.
    const bool last = level.next == level.nodes.size();
    out << sgr_if(colour, "2",
                  level.prefix + (last ? "\u2514\u2500\u2500 " : "\u251c\u2500\u2500 "))
        << node.detail << "\n";
    out.line_done();
    std::string prefix = level.prefix + (last ? "    " : "\u2502   ");
    // This push can reallocate the stack, so the reference level is not used after it.
    stack.push_back(level_of(node.id, std::move(prefix)));
  }
  return {};
}

std::expected<void, CommandError> print_query_plan_text(const QueryRows& rows) {
  for (std::span<const QueryCell> row : rows) {
    if (row.size() != 1 || row[0].kind() != QueryCell::Kind::Text) {
      return std::unexpected(CommandError::message(
          "Unexpected EXPLAIN result: expected one line of the plan per row"));
    }
  }
  const bool colour = stdout_colour();
  Output out(Stream::Stdout);
  for (std::span<const QueryCell> row : rows) {
    const std::string_view line = row[0].as_text();
    // rfind picks the last "(cost=", so only the cost annotation at the end of the line is dimmed,
    // as in "Seq Scan on orders  (cost=0.00..1.03 ...)".
    const std::size_t cost = line.rfind("(cost=");
    if (cost == std::string_view::npos) {
      out << line;
    } else {
      out << line.substr(0, cost) << sgr_if(colour, "2", line.substr(cost));
    }
    out << "\n";
    out.line_done();
  }
  return {};
}

void print_privileges(const UserPrivileges& privileges, const EscapedText& database) {
  const std::string user = sgr_if(stdout_colour(), "1", privileges.user.as_str());
  Output out(Stream::Stdout);
  // A user without write privileges gets a single sentence; otherwise each privilege is listed on
  // its own line.
  if (privileges.read_only()) {
    out << "No write privileges found for " << user << " on " << database.as_str() << ".\n";
    return;
  }
  out << "Write privileges found for " << user << " on " << database.as_str() << ":\n";
  for (const EscapedText& privilege : privileges.write_privileges) {
    out << "  - " << privilege.as_str() << "\n";
  }
}

std::string describe_table_name(const TableName& name) {
  if (!name.schema) return name.name.as_str();
  return fmt::format("{}.{}", name.schema->as_str(), name.name.as_str());
}

std::string describe_key_columns(std::span<const EscapedText> columns) {
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ", ";
    out += columns[i].as_str();
  }
  return out;
}

std::string describe_index_columns(std::span<const std::optional<EscapedText>> columns) {
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ", ";
    // Columns without a name, such as index expressions, show as "(expression)".
    out += columns[i] ? std::string_view(columns[i]->as_str()) : std::string_view("(expression)");
  }
  return out;
}

Cell describe_action(ReferentialAction action) {
  // NoAction shows as a dim dash, like other absent values.
  if (action == ReferentialAction::NoAction) return dim_dash();
  return plain(as_str(action));
}

}  // namespace tarvex::cli
