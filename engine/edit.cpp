// The tree-level half of the sort and page edits: which texts can be edited,
// the sort and page a query already has, and the checked page arithmetic.
#include "engine/edit.h"

#include <limits>

#include "engine/edit_internal.h"
#include "engine/statement.h"
#include "engine/statement_internal.h"
#include "sql/parser.h"

namespace tarvex::edit {
namespace {

// These texts reach the user as they stand; the tests repeat the same strings, so changing a
// wording here means changing it there too.
constexpr std::string_view kNotOne = "Only one statement at a time can be changed";
constexpr std::string_view kNotQuery = "Only a query that returns rows can be sorted";
constexpr std::string_view kNotPageable =
    "Only a query whose LIMIT and OFFSET are plain numbers, or absent, can be paged";
constexpr std::string_view kNoNextPage = "There is no page after this one";
constexpr std::string_view kNoPreviousPage = "There is no page before the first one";
constexpr std::string_view kNotPageEdit = "Only a page edit moves the page";
constexpr std::string_view kEndsInValues =
    "SQLite takes no ORDER BY or LIMIT after VALUES; select from the VALUES to sort or page it";

// The rows per page a query shows when it has no LIMIT clause or a LIMIT without a count (LIMIT
// ALL, OFFSET alone); NextPage on "SELECT * FROM t" writes "LIMIT 100 OFFSET 100".
constexpr std::uint64_t kDefaultLimit = 100;

// The parser's explanation goes into the error's cause, so the message stays the fixed "not
// parsed" text while the detail carries where parsing stopped.
Error parse_failure(const sql::ParseError& failure) {
  return error::statement(statement::kNotParsed, StatementCause{failure.explanation(), {}});
}

}  // namespace

namespace {

// The one query of a parsed text, or why it cannot be edited.
std::expected<const sql::Query*, Error> query_of(sql::List<const sql::Statement*> statements,
                                                 SqlDialect dialect) {
  // An empty text, one of only comments or two queries all end here, so they share the same
  // refusal.
  if (statements.size() != 1) return std::unexpected(error::message(kNotOne));
  const sql::Statement& statement = *statements.front();
  if (statement.kind != sql::StatementKind::Query) {
    return std::unexpected(error::message(kNotQuery));
  }
  const sql::Query* query = statement.as<sql::QueryStatement>().query;
  // SQLite's ORDER BY and LIMIT belong to a final SELECT: a query that ends
  // in VALUES has no edit that SQLite would take.
  const sql::SetExpr* last = query->body;
  while (last->kind == sql::SetExprKind::SetOperation) last = last->as<sql::SetOperation>().right;
  // The loop above follows right operands to the last body of a chain: "SELECT 1 UNION VALUES (2)"
  // ends in VALUES and is refused on SQLite, while "VALUES (1) UNION SELECT 2" ends in a SELECT
  // and is kept. PostgreSQL texts never take this refusal.
  if (dialect == SqlDialect::Sqlite && last->kind == sql::SetExprKind::Values) {
    return std::unexpected(error::message(kEndsInValues));
  }
  return query;
}

}  // namespace

// The tree is kept with the query pointer because the pointer points into that tree; dropping the
// shared_ptr would leave the query dangling.
std::expected<ParsedQuery, Error> parse(std::string_view sql, SqlDialect dialect) {
  auto tree = statement::tree_of(sql, dialect);
  if (!tree) return std::unexpected(parse_failure(tree.error()));
  auto query = query_of((*tree)->statements(), dialect);
  if (!query) return std::unexpected(std::move(query.error()));
  return ParsedQuery{std::move(*tree), *query};
}

// Only Integer and Number literals are read, and only when every character is a digit or '_'; a
// dot, an exponent, a hex prefix or a sign makes it nothing.
std::optional<std::uint64_t> number(const sql::Expr& expr) {
  if (expr.kind != sql::ExprKind::Literal) return std::nullopt;
  const auto& literal = expr.as<sql::Literal>();
  if (literal.literal != sql::LiteralKind::Integer && literal.literal != sql::LiteralKind::Number) {
    return std::nullopt;
  }
  // Digits, with the separators both dialects allow between them.
  const std::string_view text = literal.text;
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Overflow is caught before the multiply: for "18446744073709551616" the last step has value
    // 1844674407370955161 and digit 6, and (max - 6) / 10 is 1844674407370955160, so it fails;
    // with digit 5 the bound is 1844674407370955161 and max itself is returned.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Only one ORDER BY item with an explicit ASC or DESC and a 1-based position counts; "ORDER BY 2
// DESC" gives column 1 descending, while "ORDER BY 2", "ORDER BY b" or two items give nothing.
std::optional<ColumnSort> sort_of(const sql::Query& query) {
  if (query.order_by().size() != 1) return std::nullopt;
  const sql::OrderItem& item = query.order_by().front();
  SortDirection direction;
  switch (item.direction) {
    case sql::OrderItem::Direction::Asc:
      direction = SortDirection::Ascending;
      break;
    case sql::OrderItem::Direction::Desc:
      direction = SortDirection::Descending;
      break;
    default:
      return std::nullopt;
  }
  if (item.expr == nullptr) return std::nullopt;
  const std::optional<std::uint64_t> n = number(*item.expr);
  // Position 0 means no column, and n above 2^32 - 1 would not fit once 1 is taken off; 4294967295
  // becomes column 4294967294.
  if (!n || *n == 0 || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return ColumnSort{static_cast<std::uint32_t>(*n - 1), direction};
}

std::optional<Page> page_of(const sql::Query& query) {
  // A FETCH clause is never paged, even next to LIMIT or OFFSET.
  if (query.fetch() != nullptr) return std::nullopt;
  if (query.limit() == nullptr) return Page{kDefaultLimit, 0};
  const sql::Limit& clause = *query.limit();
  if (clause.comma_form || !clause.by.empty()) return std::nullopt;
  Page page{kDefaultLimit, 0};
  if (clause.limit != nullptr) {
    const std::optional<std::uint64_t> limit = number(*clause.limit);
    // A zero limit is refused, keeping Page's rule that the limit is never 0; with it NextPage
    // would leave the offset where it is.
    if (!limit || *limit == 0) return std::nullopt;
    page.limit = *limit;
  }
  if (clause.offset != nullptr) {
    const std::optional<std::uint64_t> offset = number(*clause.offset);
    if (!offset) return std::nullopt;
    page.offset = *offset;
  }
  return page;
}

// Checks are made on the page read from the query before the whole clause is rewritten by
// with_page, so a clause written as "OFFSET 5 ROWS LIMIT 10" comes out as "LIMIT 10 OFFSET 15".
std::expected<std::string, Error> page_edit(std::string_view sql, const sql::Query& query,
                                            const QueryEdit& edit) {
  const std::optional<Page> page = page_of(query);
  if (!page) return std::unexpected(error::message(kNotPageable));
  Page moved = *page;
  if (std::holds_alternative<NextPage>(edit)) {
    // Refused when offset + limit would pass 2^64 - 1: LIMIT 5 OFFSET 18446744073709551610 moves
    // to exactly the maximum, while LIMIT 10 from the same offset is refused.
    if (page->offset > std::numeric_limits<std::uint64_t>::max() - page->limit) {
      return std::unexpected(error::message(kNoNextPage));
    }
    moved.offset = page->offset + page->limit;
  } else if (std::holds_alternative<PreviousPage>(edit)) {
    if (page->offset == 0) return std::unexpected(error::message(kNoPreviousPage));
    // A partial step back clamps at 0: LIMIT 50 OFFSET 30 goes to offset 0, and with_page then
    // writes no OFFSET; from 120 it goes to 70.
    moved.offset = page->offset < page->limit ? 0 : page->offset - page->limit;
  } else {
    // edited sends SortBy and Unsorted elsewhere first, so only a direct caller passing a sort
    // edit gets here.
    return std::unexpected(error::message(kNotPageEdit));
  }
  return with_page(sql, query, moved);
}

namespace {

std::expected<std::string, Error> edited(std::string_view sql, const sql::Query& query,
                                         const QueryEdit& edit) {
  // Sort edits never fail once the query is parsed, so they need none of page_of's checks: a text
  // that cannot be paged can still be sorted.
  if (const auto* by = std::get_if<SortBy>(&edit)) return sort_edit(sql, query, by->sort);
  if (std::holds_alternative<Unsorted>(edit)) return sort_edit(sql, query, std::nullopt);
  return page_edit(sql, query, edit);
}

// Uses the tree and dialect the check already made, so the text is not parsed a second time.
std::expected<const sql::Query*, Error> query_of(const statement::Checked& checked) {
  return query_of(checked.tree().statements(), checked.dialect());
}

}  // namespace

// Any refusal from parse yields the default shape; an editable shape may still have no sort, no
// page, or neither.
QueryShape query_shape(std::string_view sql, SqlDialect dialect) {
  const std::expected<ParsedQuery, Error> parsed = parse(sql, dialect);
  if (!parsed) return QueryShape{};
  return QueryShape{true, sort_of(*parsed->query), page_of(*parsed->query)};
}

QueryShape query_shape(const statement::Checked& checked) {
  const auto query = query_of(checked);
  if (!query) return QueryShape{};
  return QueryShape{true, sort_of(**query), page_of(**query)};
}

std::expected<std::string, Error> apply_edit(std::string_view sql, SqlDialect dialect,
                                             const QueryEdit& edit) {
  const std::expected<ParsedQuery, Error> parsed = parse(sql, dialect);
  if (!parsed) return std::unexpected(parsed.error());
  return edited(sql, *parsed->query, edit);
}

// The splice uses checked.sql(), the text the tree was parsed from, so the clause byte offsets in
// the tree match the text being rewritten.
std::expected<std::string, Error> apply_edit(const statement::Checked& checked,
                                             const QueryEdit& edit) {
  const auto query = query_of(checked);
  if (!query) return std::unexpected(query.error());
  return edited(checked.sql(), **query, edit);
}

}  // namespace tarvex::edit
