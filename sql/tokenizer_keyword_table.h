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

// A word of up to 24 bytes as three little-endian integers, zero-padded,
// ASCII letters in lower case: comparing a word costs three comparisons.
struct Folded {
  std::uint64_t w[3] = {0, 0, 0};
  friend constexpr bool operator==(const Folded&, const Folded&) = default;
};

constexpr Folded fold_constant(std::string_view word) {
  Folded f;
  for (std::size_t i = 0; i < word.size(); ++i) {
    auto c = static_cast<std::uint64_t>(static_cast<unsigned char>(word[i]));
    if (c >= 'A' && c <= 'Z') c |= 0x20;
    f.w[i / 8] |= c << (8 * (i % 8));
  }
  return f;
}

inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline std::uint64_t load4(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Bytes [0, n) of p, 1 <= n <= 8, reading none past them.
inline std::uint64_t load_short(const char* p, std::size_t n) {
  if (n == 8) return load8(p);
  if (n >= 4) return load4(p) | (load4(p + n - 4) << (8 * (n - 4)));
  const auto b = [p](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  };
  return b(0) | b(n / 2) | b(n - 1);
}

// Bytes [8, n) of p, 8 < n <= 16.
inline std::uint64_t load_tail(const char* p, std::size_t n) {
  return load8(p + n - 8) >> (8 * (16 - n));
}

// Eight bytes at once: every byte in 'A'..'Z' gets 0x20 added.
inline std::uint64_t lower(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = kOnes * 0x80;
  const std::uint64_t low7 = x & ~kHighs;
  const std::uint64_t at_least_a = low7 + kOnes * (0x80 - 'A');
  const std::uint64_t above_z = low7 + kOnes * (0x80 - 'Z' - 1);
  return x | (((at_least_a & ~above_z & ~x) & kHighs) >> 2);
}

inline Folded fold(const char* p, std::size_t n) {
  Folded f;
  if (n <= 8) {
    f.w[0] = lower(load_short(p, n));
  } else if (n <= 16) {
    f.w[0] = lower(load8(p));
    f.w[1] = lower(load_tail(p, n));
  } else [[unlikely]] {
    f.w[0] = lower(load8(p));
    f.w[1] = lower(load8(p + 8));
    f.w[2] = lower(load_tail(p + 8, n - 8));
  }
  return f;
}

// Open addressing over a power-of-two table hashed on the first sixteen
// folded bytes and the length; a lookup almost always makes one probe.
inline constexpr std::size_t kSlots = 2048;
static_assert(keyword_count * 3 <= kSlots);

constexpr std::size_t hash(const Folded& f, std::size_t n) {
  const std::uint64_t h = (f.w[0] ^ (f.w[1] * 0xC2B2AE3D27D4EB4Fu) ^ n) * 0x9E3779B97F4A7C15u;
  return static_cast<std::size_t>(h >> 53) & (kSlots - 1);
}

struct Slot {
  Folded key;
  std::uint16_t keyword = 0;  // 0: an empty slot
  std::uint16_t size = 0;
};

inline constexpr std::array<Slot, kSlots> kTable = [] {
  std::array<Slot, kSlots> slots{};
  for (std::size_t i = 1; i < kWords.size(); ++i) {
    const Folded f = fold_constant(kWords[i]);
    std::size_t s = hash(f, kWords[i].size());
    while (slots[s].keyword != 0) s = (s + 1) & (kSlots - 1);
    slots[s] = Slot{f, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(kWords[i].size())};
  }
  return slots;
}();

// The keyword the n bytes at p are (ASCII letters compared without case),
// or Keyword::None.
inline Keyword lookup(const char* p, std::size_t n) {
  if (n == 0 || n > kMaxLength) return Keyword::None;
  const Folded f = fold(p, n);
  for (std::size_t s = hash(f, n);; s = (s + 1) & (kSlots - 1)) {
    const Slot& slot = kTable[s];
    if (slot.keyword == 0) return Keyword::None;
    if (slot.size == n && slot.key == f) return static_cast<Keyword>(slot.keyword);
  }
}

}  // namespace tarvex::sql::keyword_table
