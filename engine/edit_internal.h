// The building blocks of the sort and page edits, on the syntax tree and the
// tokens: shared by the edit code and its tests, not part of the engine's
// public face (it brings in the SQL front end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/edit.h"
#include "engine/error.h"
#include "engine/statement_internal.h"
#include "sql/ast.h"
#include "sql/token.h"

namespace tarvex::edit {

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
