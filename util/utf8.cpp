#include "util/utf8.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#define TARVEX_UTF8_SSSE3 1
#endif

namespace tarvex::utf8 {
namespace {

template <class Word>
Word load_le(const unsigned char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

// Offset of the first byte at or after s + i, before s + n, that is not
// ASCII, or n: sixteen bytes at a time, then the rest in at most two
// overlapping words (bytes seen twice are already known to be ASCII).
[[gnu::always_inline]] inline std::size_t skip_ascii(const unsigned char* s, std::size_t i,
                                                     std::size_t n) {
  constexpr std::uint64_t kHigh64 = 0x8080808080808080ull;
  constexpr std::uint32_t kHigh32 = 0x80808080u;
  auto at = [](std::size_t base, auto high) {
    return base + static_cast<std::size_t>(std::countr_zero(high)) / 8;
  };
#if defined(__SSE2__)
  while (n - i >= 16) {
    // One bit per byte: its top bit.
    const auto high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
    if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
    i += 16;
  }
#else
  while (n - i >= 16) {
    const std::uint64_t a = load_le<std::uint64_t>(s + i) & kHigh64;
    const std::uint64_t b = load_le<std::uint64_t>(s + i + 8) & kHigh64;
    if ((a | b) != 0) return a != 0 ? at(i, a) : at(i + 8, b);
    i += 16;
  }
#endif
  const std::size_t left = n - i;
  if (left >= 8) {
    const std::uint64_t a = load_le<std::uint64_t>(s + i) & kHigh64;
    if (a != 0) return at(i, a);
    const std::uint64_t b = load_le<std::uint64_t>(s + n - 8) & kHigh64;
    return b != 0 ? at(n - 8, b) : n;
  }
  if (left >= 4) {
    const std::uint32_t a = load_le<std::uint32_t>(s + i) & kHigh32;
    if (a != 0) return at(i, a);
    const std::uint32_t b = load_le<std::uint32_t>(s + n - 4) & kHigh32;
    return b != 0 ? at(n - 4, b) : n;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

// Bytes of the well-formed sequence at `s`, whose `left` bytes start with one
// that is not ASCII; 0 when ill-formed. Mirrors decode() without building
// the scalar.
std::size_t sequence_length(const unsigned char* s, std::size_t left) {
  const unsigned b0 = s[0];
  if (b0 < 0xE0) {
    return b0 >= 0xC2 && left >= 2 && (s[1] & 0xC0) == 0x80 ? 2 : 0;
  }
  if (b0 < 0xF0) {
    if (left < 3) return 0;
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return s[1] >= lo && s[1] <= hi && (s[2] & 0xC0) == 0x80 ? 3 : 0;
  }
  if (b0 > 0xF4 || left < 4) return 0;
  const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
  const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
  return s[1] >= lo && s[1] <= hi && (s[2] & 0xC0) == 0x80 && (s[3] & 0xC0) == 0x80 ? 4 : 0;
}

#if defined(TARVEX_UTF8_SSSE3)
// Sixteen bytes at a time without a branch per sequence, for texts that are
// not ASCII throughout. Every byte is classified by three table lookups: the
// high and low nibbles of the byte before it and the high nibble of the byte
// itself. Each flag names one way a pair of bytes can be ill-formed; a byte is
// wrong when all three lookups agree on a flag. Second and third continuation
// bytes (after E0..FF two back or F0..FF three back) are told apart from
// stray ones by the top flag.
namespace ssse3 {

constexpr char kTooShort = 1 << 0;                     // lead byte, then no continuation
constexpr char kTooLong = 1 << 1;                      // ASCII, then a continuation
constexpr char kOverlong3 = 1 << 2;                    // E0, then 80..9F
constexpr char kTooLarge = 1 << 3;                     // F4, then 90..BF; F5..FF, then 90..BF
constexpr char kSurrogate = 1 << 4;                    // ED, then A0..BF
constexpr char kOverlong2 = 1 << 5;                    // C0 or C1, then a continuation
constexpr char kTooLarge1000 = 1 << 6;                 // F5..FF, then 80..8F
constexpr char kOverlong4 = 1 << 6;                    // F0, then 80..8F
constexpr char kTwoConts = static_cast<char>(1 << 7);  // a continuation, then another
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

[[gnu::target("ssse3")]] inline __m128i nibble_lookup(__m128i table, __m128i nibbles) {
  return _mm_shuffle_epi8(table, nibbles);
}

// The flags of `input` given the sixteen bytes before it: zero when every
// pair ending in `input` is well-formed.
[[gnu::target("ssse3")]] inline __m128i block_errors(__m128i input, __m128i previous) {
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i byte_1_high = _mm_setr_epi8(
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
      kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  const __m128i byte_1_low = _mm_setr_epi8(
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
      kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000);
  const __m128i byte_2_high = _mm_setr_epi8(
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
      kTooShort);
  const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
  const __m128i flags = _mm_and_si128(
      _mm_and_si128(nibble_lookup(byte_1_high, _mm_and_si128(_mm_srli_epi16(prev1, 4), low_nibble)),
                    nibble_lookup(byte_1_low, _mm_and_si128(prev1, low_nibble))),
      nibble_lookup(byte_2_high, _mm_and_si128(_mm_srli_epi16(input, 4), low_nibble)));
  // Top bit set where the byte must be a second or third continuation.
  const __m128i prev2 = _mm_alignr_epi8(input, previous, 14);
  const __m128i prev3 = _mm_alignr_epi8(input, previous, 13);
  const __m128i must_continue = _mm_and_si128(
      _mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80))),
                   _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)))),
      _mm_set1_epi8(kTwoConts));
  return _mm_xor_si128(must_continue, flags);
}

// True when the `n` bytes at `s`, at least 32, which follow ASCII or
// nothing, are well-formed. The last block overlaps the one before it when
// `n` is not a multiple of 16 (checking bytes twice changes nothing), and
// the bytes after the end count as NUL, so a sequence cut short there is
// caught.
[[gnu::target("ssse3")]] bool valid(const unsigned char* s, std::size_t n) {
  auto load = [s](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
  };
  __m128i previous = _mm_setzero_si128();
  __m128i errors = _mm_setzero_si128();
  std::size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const __m128i input = load(i);
    errors = _mm_or_si128(errors, block_errors(input, previous));
    previous = input;
  }
  if (i < n) {
    previous = load(n - 16);
    errors = _mm_or_si128(errors, block_errors(previous, load(n - 32)));
  }
  errors = _mm_or_si128(errors, block_errors(_mm_setzero_si128(), previous));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) == 0xFFFF;
}

bool available() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return supported;
}

}  // namespace ssse3
#endif

// The offset of the first ill-formed sequence at or after the one at s + i,
// or n: sequence by sequence, ASCII runs by the word.
[[gnu::noinline]] std::size_t walk(const unsigned char* s, std::size_t i, std::size_t n) {
  for (; (i = skip_ascii(s, i, n)) < n;) {
    const std::size_t length = sequence_length(s + i, n - i);
    if (length == 0) break;
    i += length;
  }
  return i;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::optional<Decoded> decode(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t left = text.size() - pos;
  const unsigned char b0 = s[0];
  if (b0 < 0x80) return Decoded{b0, 1};
  // The allowed range of the second byte narrows for the lead bytes whose
  // shortest forms, surrogates or limits sit at an edge (E0, ED, F0, F4).
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  std::uint8_t length;
  char32_t scalar;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    scalar = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    scalar = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    scalar = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return std::nullopt;  // continuation byte, C0, C1 or F5..FF
  }
  if (left < length) return std::nullopt;
  if (s[1] < lo || s[1] > hi) return std::nullopt;
  scalar = (scalar << 6) | (s[1] & 0x3Fu);
  for (std::uint8_t i = 2; i < length; ++i) {
    if (!is_continuation(s[i])) return std::nullopt;
    scalar = (scalar << 6) | (s[i] & 0x3Fu);
  }
  return Decoded{scalar, length};
}

// One pass: ASCII runs are skipped by the word, each other sequence checked
// in place.
std::size_t valid_prefix_length(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t i = skip_ascii(s, 0, n);
  if (i == n) return n;
#if defined(TARVEX_UTF8_SSSE3)
  // A valid text is then known in one go; an invalid one is walked for the
  // offset.
  if (n - i >= 32 && ssse3::available() && ssse3::valid(s + i, n - i)) return n;
#endif
  return walk(s, i, n);
}

std::optional<std::size_t> first_invalid(std::string_view text) {
  const std::size_t good = valid_prefix_length(text);
  if (good == text.size()) return std::nullopt;
  return good;
}

bool valid(std::string_view text) { return valid_prefix_length(text) == text.size(); }

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += !is_continuation(static_cast<unsigned char>(c));
  return count;
}

std::size_t utf16_length(std::string_view text) {
  // Every scalar is one unit, and those encoded in four bytes one more.
  std::size_t units = 0;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    units += !is_continuation(b);
    units += b >= 0xF0;
  }
  return units;
}

void append(std::string& out, char32_t scalar) {
  auto put = [&out](unsigned v) { out.push_back(static_cast<char>(v)); };
  if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) scalar = 0xFFFD;
  if (scalar < 0x80) {
    put(scalar);
  } else if (scalar < 0x800) {
    put(0xC0 | (scalar >> 6));
    put(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    put(0xE0 | (scalar >> 12));
    put(0x80 | ((scalar >> 6) & 0x3F));
    put(0x80 | (scalar & 0x3F));
  } else {
    put(0xF0 | (scalar >> 18));
    put(0x80 | ((scalar >> 12) & 0x3F));
    put(0x80 | ((scalar >> 6) & 0x3F));
    put(0x80 | (scalar & 0x3F));
  }
}

namespace {

// How many bytes from `pos` form the longest start of a well-formed sequence
// (at least 1).
std::size_t maximal_subpart(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t taken = 1;
  while (taken < length && pos + taken < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos + taken]);
    if (byte < low || byte > high) break;
    low = 0x80;
    high = 0xBF;
    ++taken;
  }
  return taken;
}

}  // namespace

std::string lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t valid = valid_prefix_length(bytes.substr(pos));
    text.append(bytes.substr(pos, valid));
    pos += valid;
    if (pos == bytes.size()) break;
    text.append("\xEF\xBF\xBD");
    pos += maximal_subpart(bytes, pos);
  }
  return text;
}

}  // namespace tarvex::utf8
