// The keyword hash table, built at compile time, and the inline lookup the
// tokenizer's word rule uses. Constant data only; safe from any thread.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "sql/keywords.h"

namespace tarvex::sql::keyword_table {

// Index 0 is Keyword::None; indexed by the enumerator's value.
inline constexpr std::array<std::string_view, keyword_count + 1> kWords = {{
    "",
#define TARVEX_KEYWORD(name, word, pg, pg_bare_label, sqlite) word,
#include "sql/keyword_list.inc"
#undef TARVEX_KEYWORD
}};

inline constexpr std::size_t kMaxLength = [] {
  std::size_t n = 0;
  for (const auto w : kWords) n = w.size() > n ? w.size() : n;
  return n;
}();

static_assert(std::endian::native == std::endian::little);
static_assert(kMaxLength <= 24);

// Every keyword is upper-case letters and '_'. Setting bit 0x20 of each byte
// folds letters to lower case, turns '_' into 0x7F and leaves digits and '$'
// as they are, so on identifier characters it is a case-insensitive
// comparison that no other identifier character can pass for.
inline constexpr bool kLettersOnly = [] {
  for (const auto w : kWords) {
    for (const char c : w) {
      if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
    }
  }
  return true;
}();
static_assert(kLettersOnly);

// A word of up to 24 bytes as three little-endian integers, folded as above,
// zero-padded (no identifier character is zero, so the padding tells the
// length): comparing a word costs three comparisons.
struct Folded {
  std::uint64_t w[3] = {0, 0, 0};
  friend constexpr bool operator==(const Folded&, const Folded&) = default;
};

constexpr Folded fold_constant(std::string_view word) {
  Folded f;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<std::uint64_t>(static_cast<unsigned char>(word[i])) | 0x20;
    f.w[i / 8] |= c << (8 * (i % 8));
  }
  return f;
}

inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Open addressing over a power-of-two table of keyword numbers, hashed on the
// first sixteen folded bytes: the table is 4 KiB, so it stays cached, and at
// under a quarter full most words that are not keywords end at an empty
// slot after one probe. A keyword's folded form sits in kKeys.
inline constexpr std::size_t kSlots = 2048;
static_assert(keyword_count * 4 <= kSlots);
static_assert(keyword_count < 0xFFFF);

constexpr std::size_t hash(std::uint64_t w0, std::uint64_t w1) {
  const std::uint64_t h = (w0 ^ (w1 * 0xC2B2AE3D27D4EB4Fu)) * 0x9E3779B97F4A7C15u;
  return static_cast<std::size_t>(h >> 53);
}
static_assert(kSlots == std::size_t{1} << 11);

inline constexpr std::array<Folded, keyword_count + 1> kKeys = [] {
  std::array<Folded, keyword_count + 1> keys{};
  for (std::size_t i = 1; i < kWords.size(); ++i) keys[i] = fold_constant(kWords[i]);
  return keys;
}();

inline constexpr std::array<std::uint16_t, kSlots> kTable = [] {
  std::array<std::uint16_t, kSlots> slots{};
  for (std::size_t i = 1; i < kWords.size(); ++i) {
    const Folded f = fold_constant(kWords[i]);
    std::size_t s = hash(f.w[0], f.w[1]);
    while (slots[s] != 0) s = (s + 1) & (kSlots - 1);
    slots[s] = static_cast<std::uint16_t>(i);
  }
  return slots;
}();

// The keyword of folded word f, or Keyword::None.
inline Keyword lookup_folded(const Folded& f) {
  for (std::size_t s = hash(f.w[0], f.w[1]);; s = (s + 1) & (kSlots - 1)) {
    const std::uint16_t k = kTable[s];
    if (k == 0) return Keyword::None;
    if (kKeys[k] == f) return static_cast<Keyword>(k);
  }
}

// The masks that keep bytes [0, n) of the two words of a 16-byte load.
inline constexpr std::array<std::array<std::uint64_t, 2>, 17> kMasks = [] {
  std::array<std::array<std::uint64_t, 2>, 17> m{};
  for (std::size_t n = 0; n <= 16; ++n) {
    for (std::size_t i = 0; i < n; ++i) m[n][i / 8] |= std::uint64_t{0xFF} << (8 * (i % 8));
  }
  return m;
}();

// The keyword a word of identifier characters is, for a word of n bytes,
// 1 <= n <= 16, whose first 16 bytes are readable: two loads, masked.
inline Keyword lookup_short(const char* p, std::size_t n) {
  constexpr std::uint64_t kFold = 0x2020202020202020u;
  const auto& m = kMasks[n];
  Folded f;
  f.w[0] = (load8(p) | kFold) & m[0];
  f.w[1] = (load8(p + 8) | kFold) & m[1];
  return lookup_folded(f);
}

// The keyword the n bytes at p are (ASCII letters compared without case),
// or Keyword::None.
inline Keyword lookup(const char* p, std::size_t n) {
  if (n == 0 || n > kMaxLength) return Keyword::None;
  Folded f;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    // Keywords hold nothing else, and on these bytes the fold is exact.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return Keyword::None;
    f.w[i / 8] |= (static_cast<std::uint64_t>(static_cast<unsigned char>(c)) | 0x20)
                  << (8 * (i % 8));
  }
  return lookup_folded(f);
}

}  // namespace tarvex::sql::keyword_table
