// The keyword table shared by both dialects: every word that SQLite 3.51.3
// (the release the programs carry) or PostgreSQL 15 to 18 treats as a
// keyword, with the least reserved category a PostgreSQL release gives it (a
// word new after 15 is unreserved: 15 reads it as a name). The list is
// generated (scripts/generate-keywords.py) into sql/keyword_list.inc.
// Immutable; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvex::sql {

// One enumerator per keyword, in alphabetical order of the words, named in
// UpperCamelCase after the word (CURRENT_DATE is Keyword::CurrentDate). The
// word NONE is Keyword::None_, because Keyword::None means "not a keyword".
enum class Keyword : std::uint16_t {
  None = 0,
#define TARVEX_KEYWORD(name, word, pg, pg_bare_label, sqlite) name,
#include "sql/keyword_list.inc"
#undef TARVEX_KEYWORD
};

// Number of keywords in the table (Keyword::None not counted).
inline constexpr std::size_t kKeywordCount = 0
// NOLINTNEXTLINE(bugprone-macro-parentheses): one term of the sum, not an expression
#define TARVEX_KEYWORD(name, word, pg, pg_bare_label, sqlite) +1
#include "sql/keyword_list.inc"
#undef TARVEX_KEYWORD
    ;

// PostgreSQL's keyword categories; NotPostgres for SQLite-only words.
enum class PgCategory : std::uint8_t {
  NotPostgres,
  Unreserved,
  ColName,       // unreserved, but cannot be a function or type name
  TypeFuncName,  // reserved, but can be a function or type name
  Reserved,
};

struct KeywordInfo {
  std::string_view word;  // upper case ASCII
  PgCategory pg;
  bool pg_bare_label;  // PostgreSQL accepts it as a column label without AS
  bool sqlite;         // SQLite treats the word as a keyword
};

// The keyword an unquoted word is (ASCII letters compared case-insensitively;
// any other byte must match exactly, so no non-ASCII word is a keyword), or
// Keyword::None.
Keyword lookup_keyword(std::string_view word);

// The table entry of a keyword; `keyword` must not be Keyword::None.
const KeywordInfo& keyword_info(Keyword keyword);

// The keyword at 0-based `index` (below kKeywordCount) in alphabetical order.
constexpr Keyword keyword_at(std::size_t index) { return static_cast<Keyword>(index + 1); }

}  // namespace tarvex::sql
