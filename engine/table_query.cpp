/*
 * Builds the statement that opens a table's first page, and reads SQL texts back to the one table
 * they read. Generation wraps each name in double quotes after refusing backslashes and quotes.
 * Reading parses with statement::tree_of, keeps only a single plain SELECT over one named table,
 * then maps the parsed name to a TableName per dialect. query_table also requires that whole rows
 * are still returned; sole_table does not.
 */
#include "engine/table_query.h"

#include <memory>

#include "engine/statement.h"
#include "engine/statement_internal.h"
#include "engine/table_query_internal.h"
#include "sql/parser.h"
#include "util/ascii.h"

namespace tarvex::table_query {
namespace {

constexpr std::string_view kUnsafeName =
    "Tarvex cannot open a table whose name contains quotes, backslashes, or hidden characters";

struct PlainSelect {
  // Owns the parsed nodes that query and select point into, so the struct must stay whole while
  // either pointer is used.
  std::shared_ptr<const sql::Tree> tree;
  const sql::Query* query;
  const sql::Select* select;
};

// The text's one statement when it is a query whose body is a plain SELECT.
std::optional<PlainSelect> plain_select(std::string_view sql, SqlDialect dialect) {
  auto tree = statement::tree_of(sql, dialect);
  // A parse failure, or a text with several statements such as "SELECT * FROM users; SELECT 1",
  // gives nothing.
  if (!tree || (*tree)->statements().size() != 1) return std::nullopt;
  const sql::Statement& statement = *(*tree)->statements().front();
  if (statement.kind != sql::StatementKind::Query) return std::nullopt;
  const sql::Query* query = statement.as<sql::QueryStatement>().query;
  if (query->body == nullptr || query->body->kind != sql::SetExprKind::Select) return std::nullopt;
  const sql::Select* select = &query->body->as<sql::Select>();
  // Moving the tree into the result keeps the nodes behind the two pointers alive after this
  // function returns.
  return PlainSelect{std::move(*tree), query, select};
}

// The SELECT's single FROM item when it is a named table, not a function.
const sql::NamedTable* sole_named_table(const sql::Select& select) {
  // "FROM users, orders" has two items, and a FROM-less SELECT has none.
  if (select.from.size() != 1) return nullptr;
  const sql::TableWithJoins& item = select.from.front();
  if (!item.joins.empty() || item.relation == nullptr) return nullptr;
  if (item.relation->kind != sql::TableFactorKind::Table) return nullptr;
  const auto& table = item.relation->as<sql::NamedTable>();
  // A name followed by arguments, as in generate_series(1, 3), is a function call, not a table.
  if (table.has_args) return nullptr;
  return &table;
}

// Only the clauses that keep "the rows of one table" may differ from the
// generated statement: WHERE, an alias, ORDER BY, LIMIT and OFFSET.
bool reads_whole_rows(const sql::Query& query, const sql::Select& select,
                      const sql::NamedTable& table) {
  // A CTE, FETCH, or a row lock such as FOR UPDATE disqualifies the text.
  if (query.with != nullptr || query.fetch() != nullptr || !query.locks().empty()) return false;
  if (select.items.size() != 1 || select.items.front().kind != sql::SelectItem::Kind::Wildcard) {
    return false;
  }
  // DISTINCT ALL behaves like no DISTINCT, while plain DISTINCT or DISTINCT ON can drop rows.
  if (select.distinct != sql::Select::Distinct::None &&
      select.distinct != sql::Select::Distinct::All) {
    return false;
  }
  if (select.into() != nullptr || select.group_by() != nullptr || select.having() != nullptr ||
      !select.windows().empty()) {
    return false;
  }
  return !table.with_ordinality && table.sample == nullptr;
}

}  // namespace

std::expected<std::string, Error> quoted(const EscapedText& name) {
  const std::string& text = name.as_str();
  // Only these two characters are searched for. Line breaks and hidden characters are caught
  // because escaping has already turned them into backslash sequences.
  if (text.find_first_of("\\\"") != std::string::npos) {
    return std::unexpected(error::message(kUnsafeName));
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

std::expected<std::string, Error> table_query(const std::optional<EscapedText>& schema,
                                              const EscapedText& name) {
  std::expected<std::string, Error> table = quoted(name);
  if (!table) return std::unexpected(table.error());
  std::string out = "SELECT * FROM ";
  if (schema) {
    std::expected<std::string, Error> prefix = quoted(*schema);
    if (!prefix) return std::unexpected(prefix.error());
    out += *prefix;
    out += '.';
  }
  out += *table;
  out += " LIMIT 100";
  return out;
}

std::optional<TableName> table_name(const sql::ObjectName& name, SqlDialect dialect) {
  const auto part = [dialect](const sql::Ident& ident) {
    // Quoted parts keep their case in both dialects; only a bare Postgres part is lowered. So
    // Sales.Orders gives sales . orders, but "Sales".Orders gives Sales . orders.
    if (dialect == SqlDialect::Postgres && ident.quote == sql::QuoteStyle::None) {
      // As the server folds a bare name: ASCII letters only, so a name in
      // another script keeps its case just as the server keeps it.
      return escape::text(ascii::lower(ident.value));
    }
    return escape::text(ident.value);
  };
  const sql::List<sql::Ident> parts = name.parts;
  if (dialect == SqlDialect::Postgres) {
    // A bare Postgres name is placed in public without consulting any search path.
    if (parts.size() == 1) return TableName{escape::text("public"), part(parts[0])};
    if (parts.size() == 2) return TableName{part(parts[0]), part(parts[1])};
    return std::nullopt;
  }
  // SQLite accepts only an unqualified name, so main.users gives nothing.
  if (parts.size() == 1) return TableName{std::nullopt, part(parts[0])};
  return std::nullopt;
}

std::optional<TableName> query_table(std::string_view sql, SqlDialect dialect) {
  const std::optional<PlainSelect> parsed = plain_select(sql, dialect);
  if (!parsed) return std::nullopt;
  const sql::NamedTable* table = sole_named_table(*parsed->select);
  // This is the same walk as sole_table plus the whole-row check, so SELECT id FROM users is
  // refused here but accepted there.
  if (table == nullptr || !reads_whole_rows(*parsed->query, *parsed->select, *table)) {
    return std::nullopt;
  }
  return table_name(table->name, dialect);
}

std::optional<TableName> sole_table(std::string_view sql, SqlDialect dialect) {
  const std::optional<PlainSelect> parsed = plain_select(sql, dialect);
  if (!parsed) return std::nullopt;
  const sql::NamedTable* table = sole_named_table(*parsed->select);
  if (table == nullptr) return std::nullopt;
  return table_name(table->name, dialect);
}

}  // namespace tarvex::table_query
