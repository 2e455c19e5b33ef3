// Sort and page edits of SQL text: what a query text allows (its shape: one
// editable query, its sort, its page) and the rewrite of its top-level ORDER BY
// or LIMIT/OFFSET clause for one edit. A rewrite is a splice: every byte
// outside the replaced clause stays as the user wrote it.
// Stateless functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine/error.h"
#include "engine/statement.h"
#include "sql/ast.h"
#include "sql/token.h"

namespace tarvex::edit {

enum class SortDirection : std::uint8_t { Ascending, Descending };

// "ASC" or "DESC".
std::string_view as_sql(SortDirection direction);

struct ColumnSort {
  std::uint32_t column = 0;  // 0-based index of the result column
  SortDirection direction = SortDirection::Ascending;
  friend bool operator==(const ColumnSort&, const ColumnSort&) = default;
};

struct Page {
  std::uint64_t limit = 100;  // rows per page, never 0
  std::uint64_t offset = 0;   // rows skipped
  friend bool operator==(const Page&, const Page&) = default;
};

// The default shape is not editable, with no sort and no page.
struct QueryShape {
  bool editable = false;           // the text is exactly one query
  std::optional<ColumnSort> sort;  // the sort it has, when expressible here
  std::optional<Page> page;        // the page it shows, when it can be paged
  friend bool operator==(const QueryShape&, const QueryShape&) = default;
};

// One edit; the variants in the order SortBy, Unsorted, NextPage, PreviousPage.
struct SortBy {
  ColumnSort sort;
  friend bool operator==(const SortBy&, const SortBy&) = default;
};
struct Unsorted {
  friend bool operator==(const Unsorted&, const Unsorted&) = default;
};
struct NextPage {
  friend bool operator==(const NextPage&, const NextPage&) = default;
};
struct PreviousPage {
  friend bool operator==(const PreviousPage&, const PreviousPage&) = default;
};
using QueryEdit = std::variant<SortBy, Unsorted, NextPage, PreviousPage>;

// The shape of the text in `dialect`. Never fails: a text that is not exactly
// one query has the default shape.
QueryShape query_shape(std::string_view sql, SqlDialect dialect);

// The text rewritten for `edit`, or the reason it cannot be.
std::expected<std::string, Error> apply_edit(std::string_view sql, SqlDialect dialect,
                                             const QueryEdit& edit);

// ------------------------------------------------------------ building blocks

// The one query of a text, with the tree that owns it.
struct ParsedQuery {
  sql::Tree tree;
  const sql::Query* query = nullptr;
};

// The single query of the text, or "Could not parse the SQL statement" (with
// the parser's explanation), "Only one statement at a time can be changed" or
// "Only a query that returns rows can be sorted".
std::expected<ParsedQuery, Error> parse(std::string_view sql, SqlDialect dialect);

// The sort of a top-level ORDER BY of one item "n ASC" or "n DESC" with n from
// 1 to 2^32 - 1; nothing for any other ORDER BY.
std::optional<ColumnSort> sort_of(const sql::Query& query);

// The page a query shows: limit 100 and offset 0 without a LIMIT clause;
// nothing when its LIMIT or OFFSET is not a plain number, its limit is 0, or it
// uses FETCH, the comma form or a BY list.
std::optional<Page> page_of(const sql::Query& query);

// The value of a number literal written as an unsigned 64-bit decimal integer.
std::optional<std::uint64_t> number(const sql::Expr& expr);

// The text with its ORDER BY replaced by "ORDER BY <column + 1> <direction>",
// or removed for no sort. Never fails.
std::string sort_edit(std::string_view sql, SqlDialect dialect, std::optional<ColumnSort> sort);

// The text moved to the next or previous page of `query` (parsed from it), or
// the reason it cannot be.
std::expected<std::string, Error> page_edit(std::string_view sql, SqlDialect dialect,
                                            const sql::Query& query, const QueryEdit& edit);

// The text with its LIMIT/OFFSET clause replaced by "LIMIT <limit>" and, for an
// offset other than 0, " OFFSET <offset>". Never fails.
std::string with_page(std::string_view sql, SqlDialect dialect, Page page);

// Where a top-level clause is, in bytes of the text. When it was not found,
// start and end are both where a new clause goes: just after the last token
// that is neither white space nor a comment before the search stopped.
struct ClauseSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool found = false;
  friend bool operator==(const ClauseSpan&, const ClauseSpan&) = default;
};

// The top-level ORDER BY clause, up to a top-level LIMIT, OFFSET, FETCH, FOR
// or ";".
ClauseSpan order_by_clause(std::string_view sql, SqlDialect dialect);

// The top-level LIMIT/OFFSET clause (a LIMIT or OFFSET followed by a number or
// ALL), up to a top-level FOR or ";".
ClauseSpan limit_clause(std::string_view sql, SqlDialect dialect);

// Whether the next token after `index` that is not white space or a comment is
// the keyword BY.
bool follows_by(std::span<const sql::Token> tokens, std::size_t index);

// Whether the next token after `index` that is not white space or a comment is
// a number literal or the keyword ALL.
bool takes_a_count(std::span<const sql::Token> tokens, std::size_t index);

}  // namespace tarvex::edit
