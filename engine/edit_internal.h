// The building blocks of the sort and page edits, on the syntax tree:
// shared by the edit code and its tests, not part of the engine's
// public face (it brings in the SQL front end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/edit.h"
#include "engine/error.h"
#include "sql/ast.h"

namespace tarvex::edit {

// The one query of a text, with the tree that owns it.
struct ParsedQuery {
  std::shared_ptr<const sql::Tree> tree;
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

// The text of `query` (parsed from `sql`) with its ORDER BY replaced by
// "ORDER BY <column + 1> <direction>", or removed for no sort. Never fails.
std::string sort_edit(std::string_view sql, const sql::Query& query,
                      std::optional<ColumnSort> sort);

// The text moved to the next or previous page of `query` (parsed from it), or
// the reason it cannot be.
std::expected<std::string, Error> page_edit(std::string_view sql, const sql::Query& query,
                                            const QueryEdit& edit);

// The text of `query` (parsed from `sql`) with its LIMIT/OFFSET clause
// replaced by "LIMIT <limit>" and, for an offset other than 0,
// " OFFSET <offset>". Never fails.
std::string with_page(std::string_view sql, const sql::Query& query, Page page);

// Where a clause of a query is, in bytes of the text it was parsed from. When
// the query has none, start and end are both where a new one goes: just after
// the last token (not white space nor a comment) of the clause before it.
struct ClauseSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool found = false;
  friend bool operator==(const ClauseSpan&, const ClauseSpan&) = default;
};

// The query's ORDER BY clause; without one, it goes after the body.
ClauseSpan order_by_clause(const sql::Query& query);

// The query's LIMIT/OFFSET clause (with a FETCH written among them);
// without one, it goes after the ORDER BY, or the body. A locking clause
// (FOR UPDATE ...) may stand before or after it.
ClauseSpan limit_clause(const sql::Query& query);

}  // namespace tarvex::edit
