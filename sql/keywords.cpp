#include "sql/keywords.h"

#include <array>

#include "sql/tokenizer_keyword_table.h"

namespace tarvex::sql {
namespace {

// Index 0 is Keyword::None; the table is indexed by the enumerator's value.
constexpr std::array<KeywordInfo, kKeywordCount + 1> kInfo = {{
    {"", PgCategory::NotPostgres, false, false},
#define TARVEX_KEYWORD(name, word, pg, pg_bare_label, sqlite) \
  {word, PgCategory::pg, pg_bare_label, sqlite},
#include "sql/keyword_list.inc"
#undef TARVEX_KEYWORD
}};

}  // namespace

Keyword lookup_keyword(std::string_view word) {
  return keyword_table::lookup(word.data(), word.size());
}

const KeywordInfo& keyword_info(Keyword keyword) {
  return kInfo[static_cast<std::size_t>(keyword)];
}

}  // namespace tarvex::sql
