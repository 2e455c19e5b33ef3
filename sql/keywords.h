// The keyword table shared by both dialects: every word that SQLite or
// PostgreSQL 15 treats as a keyword, with PostgreSQL's category for it.
// Immutable; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvex::sql {

// One enumerator per keyword, named in UpperCamelCase after the word
// (CURRENT_DATE is Keyword::CurrentDate), plus None. Generated list.
enum class Keyword : std::uint16_t {
  None = 0,
  // #include "sql/keyword_list.inc"  -- generated, alphabetical
};

// PostgreSQL's keyword categories; NotPostgres for SQLite-only words.
enum class PgCategory : std::uint8_t {
  NotPostgres,
  Unreserved,
  ColName,       // unreserved, cannot be a function or type name
  TypeFuncName,  // reserved, can be a function or type name
  Reserved,
};

struct KeywordInfo {
  std::string_view word;  // upper case
  PgCategory pg;
  bool sqlite;            // SQLite treats the word as a keyword
};

// The keyword an unquoted word is (ASCII case-insensitive), or None.
Keyword lookup_keyword(std::string_view word);
const KeywordInfo& keyword_info(Keyword keyword);

}  // namespace tarvex::sql
