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

// Asked by the parser every few thousand tokens whether it must stop; a
// parse that is told to stop ends with an Interrupted failure.
class Interrupt {
 public:
  virtual ~Interrupt() = default;
  virtual bool stop() const = 0;
};

struct ParseError {
  // RecursionLimit: the statement is larger than the parser takes (nesting,
  // or too many of something); Interrupted: the Interrupt said stop.
  enum class Kind : std::uint8_t { Tokenizer, Parser, RecursionLimit, Interrupted };
  Kind kind = Kind::Parser;
  // Parser: what was expected ("an expression"). Tokenizer: what went wrong
  // ("Unterminated string literal"). RecursionLimit: the sentence that says
  // what was too large. Interrupted: empty.
  std::string what;
  // Parser: the token found, as written; empty at the end of the text.
  std::string found;
  // Tokenizer and Parser: the bytes of the failing token in the text (both
  // the text's size at its end; a tokenizer failure's end is its begin), and
  // where it starts.
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  Location start;

  // The failure as shown: "<what> at Line: L, Column: C" for the tokenizer,
  // "Expected: <what>, found: <token as written> at Line: L, Column: C" for
  // the parser, the end of the text being "EOF" (placed just after the last
  // token); empty for RecursionLimit and Interrupted.
  std::string text() const;
  // text() without its place; the sentence of a RecursionLimit.
  std::string message() const;
  // What went wrong, in words: message() and the place, or the sentence of
  // a limit, which comes without one.
  std::string explanation() const;
};

// The sentence of a RecursionLimit failure for nesting.
inline constexpr std::string_view kNestsTooDeeply = "The statement nests too deeply";

// How deeply productions may nest (parentheses, subqueries, prefix operators,
// ...) before parsing stops with a RecursionLimit failure. Each link of a
// postfix chain (COLLATE, ::, IS ..., subscripts, fields) counts as a level
// too, since the databases recurse on those chains.
inline constexpr std::uint32_t kMaxDepth = 2048;

// How many levels a query (a subquery, a derived table, a CTE body) counts
// for: its productions take several times an expression's stack.
inline constexpr std::uint32_t kQueryLevels = 8;

// How many common table expressions one SQLite statement may define before
// parsing stops with a RecursionLimit failure. Not for their nesting: SQLite
// compares each new name with every earlier one of its WITH clause before it
// looks at its interrupt flag, so the count itself costs quadratic time.
inline constexpr std::uint32_t kMaxSqliteCtes = 2000;

// The sentence of that failure.
inline constexpr std::string_view kTooManyCtes =
    "The statement defines too many common table expressions";

// Parses every statement of `sql` in `dialect` (Sqlite or Postgres; Generic
// parses as Postgres). Empty statements between semicolons are dropped.
// The text is read once, a batch of tokens at a time; `interrupt`, when
// given, is asked every few thousand tokens whether to stop.
std::expected<Tree, ParseError> parse(std::string_view sql, Dialect dialect,
                                      const Interrupt* interrupt = nullptr);

}  // namespace tarvex::sql
