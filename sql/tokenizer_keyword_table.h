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
inline constexpr std::array<std::string_view, kKeywordCount + 1> kWords = {{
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

// A table of keyword numbers, hashed on the first sixteen folded bytes, in
// which every keyword sits in its home slot or the one after it: a lookup
// reads both and picks with conditional moves, with no branch a word could
// mispredict. The multiplier is the first of a fixed sequence that allows
// that placement. The table is 8 KiB and a keyword's folded form sits in
// kKeys (whose entry 0, all zeros, matches no word).
inline constexpr std::size_t kSlots = 4096;
inline constexpr unsigned kShift = 52;
static_assert(kSlots == std::size_t{1} << (64 - kShift));
static_assert(kKeywordCount < 0xFFFF);

constexpr std::size_t hash(std::uint64_t w0, std::uint64_t w1, std::uint64_t multiplier) {
  return static_cast<std::size_t>(((w0 ^ (w1 * 0xC2B2AE3D27D4EB4Fu)) * multiplier) >> kShift);
}

inline constexpr std::array<Folded, kKeywordCount + 1> kKeys = [] {
  std::array<Folded, kKeywordCount + 1> keys{};
  for (std::size_t i = 1; i < kWords.size(); ++i) keys[i] = fold_constant(kWords[i]);
  return keys;
}();

// A table of keyword numbers and the multiplier of its hash.
template <std::size_t Slots>
struct Table {
  std::uint64_t multiplier = 0;
  std::array<std::uint16_t, Slots + 1> slots{};  // the last: the one after slot Slots - 1
};

// The table that holds each keyword in its home slot or the one after it,
// for the first multiplier of a fixed sequence of odd ones with well-mixed
// bits (splitmix64 from `seed`) that allows it. `home` gives a keyword's
// home slot for a multiplier, or Slots for a keyword the table leaves out.
template <std::size_t Slots, class Home>
constexpr Table<Slots> place(std::uint64_t seed, Home home) {
  std::uint64_t state = seed;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    Table<Slots> t;
    t.multiplier = (z ^ (z >> 31)) | 1;
    bool placed = true;
    for (std::size_t i = 1; i < kWords.size() && placed; ++i) {
      const std::size_t h = home(i, t.multiplier);
      if (h == Slots) continue;
      if (t.slots[h] == 0) {
        t.slots[h] = static_cast<std::uint16_t>(i);
      } else if (t.slots[h + 1] == 0) {
        t.slots[h + 1] = static_cast<std::uint16_t>(i);
      } else {
        placed = false;
      }
    }
    if (placed) return t;
  }
  return Table<Slots>{};
}

inline constexpr Table<kSlots> kTable =
    place<kSlots>(0x9E3779B97F4A7C15u, [](std::size_t i, std::uint64_t multiplier) {
      return hash(kKeys[i].w[0], kKeys[i].w[1], multiplier);
    });
static_assert(kTable.multiplier != 0, "no multiplier places every keyword");

// The keyword of folded word f, or Keyword::None; `long_word` when the word
// may be 16 bytes or longer (its third word then counts).
inline Keyword lookup_folded(const Folded& f, bool long_word) {
  const std::size_t h = hash(f.w[0], f.w[1], kTable.multiplier);
  const std::uint16_t k0 = kTable.slots[h];
  const std::uint16_t k1 = kTable.slots[h + 1];
  const Folded& a = kKeys[k0];
  const Folded& b = kKeys[k1];
  // A word of at most 15 bytes has a zero in its second word's last byte, so
  // it never equals a longer keyword's first two words.
  const bool third = !long_word;
  const bool in0 = (a.w[0] == f.w[0]) & (a.w[1] == f.w[1]) & (third | (a.w[2] == f.w[2]));
  const bool in1 = (b.w[0] == f.w[0]) & (b.w[1] == f.w[1]) & (third | (b.w[2] == f.w[2]));
  const std::uint16_t k = in0 ? k0 : (in1 ? k1 : 0);
  return static_cast<Keyword>(k);
}

// The masks that keep bytes [0, n) of the two words of a 16-byte load.
inline constexpr std::array<std::array<std::uint64_t, 2>, 17> kMasks = [] {
  std::array<std::array<std::uint64_t, 2>, 17> m{};
  for (std::size_t n = 0; n <= 16; ++n) {
    for (std::size_t i = 0; i < n; ++i) m[n][i / 8] |= std::uint64_t{0xFF} << (8 * (i % 8));
  }
  return m;
}();

// Keywords of up to eight bytes, the words SQL is mostly written in, have a
// table of their own, hashed on their one folded word: a lookup of a short
// word loads one word of the text, two slots and two keys. A longer
// keyword's entry in kShortKeys is all ones, which no word folds to.
inline constexpr std::size_t kShortSlots = 2048;
inline constexpr unsigned kShortShift = 53;
static_assert(kShortSlots == std::size_t{1} << (64 - kShortShift));

inline constexpr std::array<std::uint64_t, kKeywordCount + 1> kShortKeys = [] {
  std::array<std::uint64_t, kKeywordCount + 1> keys{};
  for (std::size_t i = 1; i < kWords.size(); ++i)
    keys[i] = kWords[i].size() <= 8 ? kKeys[i].w[0] : ~std::uint64_t{0};
  return keys;
}();

inline constexpr Table<kShortSlots> kShortTable =
    place<kShortSlots>(0x2545F4914F6CDD1Du, [](std::size_t i, std::uint64_t multiplier) {
      return kWords[i].size() > 8
                 ? kShortSlots
                 : static_cast<std::size_t>((kShortKeys[i] * multiplier) >> kShortShift);
    });
static_assert(kShortTable.multiplier != 0, "no multiplier places every short keyword");

// The keyword a word of identifier characters is, for a word of n bytes,
// 1 <= n <= 8, whose first 8 bytes are readable: one load, masked.
inline Keyword lookup_eight(const char* p, std::size_t n) {
  const std::uint64_t f = (load8(p) | 0x2020202020202020u) & kMasks[n][0];
  const std::size_t h = static_cast<std::size_t>((f * kShortTable.multiplier) >> kShortShift);
  const std::uint16_t k0 = kShortTable.slots[h];
  const std::uint16_t k1 = kShortTable.slots[h + 1];
  const std::uint16_t k = kShortKeys[k0] == f ? k0 : (kShortKeys[k1] == f ? k1 : 0);
  return static_cast<Keyword>(k);
}

// The keyword a word of identifier characters is, for a word of n bytes,
// 1 <= n <= 15, whose first 16 bytes are readable: two loads, masked.
inline Keyword lookup_short(const char* p, std::size_t n) {
  constexpr std::uint64_t kFold = 0x2020202020202020u;
  const auto& m = kMasks[n];
  Folded f;
  f.w[0] = (load8(p) | kFold) & m[0];
  f.w[1] = (load8(p + 8) | kFold) & m[1];
  return lookup_folded(f, false);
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
  return lookup_folded(f, n > 15);
}

}  // namespace tarvex::sql::keyword_table
