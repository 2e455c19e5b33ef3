// The recursive-descent parser of the SQL front end for the SQLite and
// PostgreSQL dialects: a text becomes a Tree of statements, or a failure
// whose text names what was expected, the token found and its place.
// Stateless functions; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "sql/ast.h"
#include "sql/token.h"

namespace tarvex::sql {

struct ParseError {
  enum class Kind : std::uint8_t { Tokenizer, Parser, RecursionLimit };
  Kind kind = Kind::Parser;
  // Tokenizer and Parser: what went wrong, then " at Line: L, Column: C". A
  // parser text reads "Expected: <what>, found: <token as written>", the end
  // of the text being "EOF". RecursionLimit: empty.
  std::string text;

  // What went wrong, in words: the text, or a sentence for the nesting limit,
  // which comes without one.
  std::string_view explanation() const {
    return kind == Kind::RecursionLimit ? std::string_view("The statement nests too deeply")
                                        : std::string_view(text);
  }
};

// How deeply productions may nest (parentheses, subqueries, prefix operators,
// ...) before parsing stops with a RecursionLimit failure. Each link of a
// postfix chain (COLLATE, ::, IS ..., subscripts, fields) counts as a level
// too, since the databases recurse on those chains.
inline constexpr std::uint32_t max_depth = 2048;

// How many levels a query (a subquery, a derived table, a CTE body) counts
// for: its productions take several times an expression's stack.
inline constexpr std::uint32_t query_levels = 8;

// How many common table expressions one SQLite statement may define before
// parsing stops with a RecursionLimit failure.
inline constexpr std::uint32_t max_sqlite_ctes = 250;

// Parses every statement of `sql` in `dialect` (Sqlite or Postgres; Generic
// parses as Postgres). Empty statements between semicolons are dropped.
std::expected<Tree, ParseError> parse(std::string_view sql, Dialect dialect);

}  // namespace tarvex::sql
