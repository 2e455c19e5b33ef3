#include "sql/keywords.h"

#include <array>

namespace tarvex::sql {
namespace {

// Index 0 is Keyword::None; the table is indexed by the enumerator's value.
constexpr std::array<KeywordInfo, keyword_count + 1> kInfo = {{
    {"", PgCategory::NotPostgres, false, false},
#define TARVEX_KEYWORD(name, word, pg, pg_bare_label, sqlite) \
  {word, PgCategory::pg, pg_bare_label, sqlite},
#include "sql/keyword_list.inc"
#undef TARVEX_KEYWORD
}};

constexpr std::size_t kMaxLength = [] {
  std::size_t n = 0;
  for (const auto& k : kInfo) n = k.word.size() > n ? k.word.size() : n;
  return n;
}();

// ASCII upper case of each byte; other bytes map to themselves.
constexpr std::array<char, 256> kUpper = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return t;
}();

constexpr char upper(char c) { return kUpper[static_cast<unsigned char>(c)]; }

// Open addressing over a power-of-two table, built at compile time. The hash
// reads only the length and three characters (as SQLite's keyword hash
// does), so a lookup costs a few loads and, almost always, one comparison.
constexpr std::size_t kSlots = 2048;
static_assert(keyword_count * 3 <= kSlots);

constexpr std::uint32_t hash(std::string_view w) {
  const std::size_t n = w.size();
  const auto c = [&](std::size_t i) { return static_cast<std::uint32_t>(
                                          static_cast<unsigned char>(upper(w[i]))); };
  std::uint32_t h = static_cast<std::uint32_t>(n) * 0x9E3779B1u;
  h ^= c(0) * 0x85EBCA77u;
  h ^= c(n - 1) * 0xC2B2AE3Du;
  h ^= c(n / 2) * 0x27D4EB2Fu;
  return (h ^ (h >> 13)) & (kSlots - 1);
}

constexpr std::array<std::uint16_t, kSlots> kSlotsTable = [] {
  std::array<std::uint16_t, kSlots> slots{};
  for (std::size_t i = 1; i < kInfo.size(); ++i) {
    std::size_t s = hash(kInfo[i].word);
    while (slots[s] != 0) s = (s + 1) & (kSlots - 1);
    slots[s] = static_cast<std::uint16_t>(i);
  }
  return slots;
}();

bool equal_ignoring_case(std::string_view word, std::string_view upper_word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (upper(word[i]) != upper_word[i]) return false;
  }
  return true;
}

}  // namespace

Keyword lookup_keyword(std::string_view word) {
  if (word.empty() || word.size() > kMaxLength) return Keyword::None;
  for (std::size_t s = hash(word);; s = (s + 1) & (kSlots - 1)) {
    const std::uint16_t index = kSlotsTable[s];
    if (index == 0) return Keyword::None;
    const std::string_view k = kInfo[index].word;
    if (k.size() == word.size() && equal_ignoring_case(word, k)) {
      return static_cast<Keyword>(index);
    }
  }
}

const KeywordInfo& keyword_info(Keyword keyword) {
  return kInfo[static_cast<std::size_t>(keyword)];
}

}  // namespace tarvex::sql
