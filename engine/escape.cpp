/*
 * Turns arbitrary bytes into display-safe text and doubles into short text, and stores result
 * values in a 16-byte cell. append_escaped copies runs of bytes that need nothing in bulk, testing
 * eight ASCII bytes per word before going byte by byte, then escapes the byte where the run
 * stopped. ASCII bytes go by a per-rule table, multi-byte sequences are decoded and checked with
 * is_unsafe, and ill-formed bytes come out one at a time as \x{hh}. append_real lays out the
 * shortest round-trip digits from to_chars. QueryCell keeps short text inline and longer text in
 * one heap block prefixed by its length.
 */
#include "engine/escape.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

#include "util/ascii.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace tarvex {
namespace {

// Lower-case digits serve the \x{hh} escapes; upper-case digits serve escape::hex.
constexpr const char* kLowerHex = ascii::kLowerHexDigits;
constexpr const char* kUpperHex = ascii::kUpperHexDigits;

// Text also escapes quotes and backslashes; Visible escapes only control characters.
enum class Rule : std::uint8_t { Text, Visible };

// What escape::text does with each ASCII byte: 0 copies it, 1 escapes it.
// Bytes from 0x80 up start a multi-byte sequence and are handled apart.
constexpr std::array<std::uint8_t, 128> ascii_table(Rule rule) {
  // Both rules escape C0 controls and DEL. The table is built at compile time, so the byte loop
  // needs one lookup per byte.
  std::array<std::uint8_t, 128> t{};
  for (unsigned c = 0; c < 0x20; ++c) t[c] = 1;
  t[0x7F] = 1;
  if (rule == Rule::Text) {
    t['"'] = 1;
    t['\\'] = 1;
  }
  return t;
}
constexpr auto kTextAscii = ascii_table(Rule::Text);
constexpr auto kVisibleAscii = ascii_table(Rule::Visible);

// Word-at-a-time tests: whether any byte of a word is zero, or below n
// (n at most 0x80).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;
// Subtracting 1 from each byte borrows into that byte's high bit only where the byte was zero; ~v
// drops bytes whose high bit was already set. Only whether the result is non-zero is used, and
// that answer is exact for the whole word. any_below does the same with n per byte to flag bytes
// below n.
constexpr std::uint64_t any_zero(std::uint64_t v) { return (v - kOnes) & ~v & kHigh; }
constexpr std::uint64_t any_below(std::uint64_t v, std::uint64_t n) {
  return (v - kOnes * n) & ~v & kHigh;
}

// True when none of the eight bytes needs escaping under the rule.
template <Rule rule>
bool plain_ascii(std::uint64_t w) {
  // A set high bit ends the fast path because it may start a UTF-8 sequence. XOR with 0x7F in
  // every byte turns DEL into zero for any_zero, and the Text rule adds quote and backslash the
  // same way. For example, "abcdefgh" sets none of these bits and is plain.
  std::uint64_t bad = (w & kHigh) | any_below(w, 0x20) | any_zero(w ^ (kOnes * 0x7F));
  if constexpr (rule == Rule::Text) {
    bad |= any_zero(w ^ (kOnes * '"')) | any_zero(w ^ (kOnes * '\\'));
  }
  return bad == 0;
}

void append_scalar_escape(std::string& out, char32_t scalar) {
  char digits[8];
  auto [end, ec] =
      std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(scalar), 16);
  (void)ec;  // eight hex digits always fit a 32-bit value
  out += "\\u{";
  out.append(digits, end);
  out += '}';
}

// Always writes two digits: byte 0x80 becomes \x{80}, byte 0x05 becomes \x{05}.
void append_byte_escape(std::string& out, unsigned char byte) {
  const char text[] = {'\\', 'x', '{', kLowerHex[byte >> 4], kLowerHex[byte & 0xF], '}'};
  out.append(text, sizeof text);
}

// escape::text's own escapes, or nothing for other bytes.
std::string_view two_char_escape(unsigned char b) {
  switch (b) {
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    default:
      return {};
  }
}

template <Rule rule>
void append_escaped(std::string& out, std::string_view in) {
  // Picks the table once per call; the rule is a template parameter, so the word test and the
  // two-character escapes are also fixed at compile time.
  const auto& ascii = rule == Rule::Text ? kTextAscii : kVisibleAscii;
  const char* data = in.data();
  const std::size_t size = in.size();
  std::size_t pos = 0;
  while (pos < size) {
    // Copy the longest run of bytes that need nothing done in one go,
    // testing eight ASCII bytes at a time first.
    std::size_t run = pos;
    // The word loop stops at the first word that holds any byte needing attention. The byte loop
    // then finds that byte's exact position and also handles the last fewer than eight bytes.
    // memcpy reads the word with no alignment requirement.
    while (run + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + run, sizeof word);
      if (!plain_ascii<rule>(word)) break;
      run += 8;
    }
    while (run < size) {
      const auto b = static_cast<unsigned char>(data[run]);
      if (b >= 0x80 || ascii[b]) break;
      ++run;
    }
    // A byte of 0x80 or more always ends the run, so multi-byte sequences are copied only below,
    // once decoding has shown them safe.
    out.append(data + pos, run - pos);
    pos = run;
    if (pos >= size) break;

    const auto b = static_cast<unsigned char>(data[pos]);
    if (b < 0x80) {
      if constexpr (rule == Rule::Text) {
        if (const std::string_view two = two_char_escape(b); !two.empty()) {
          out += two;
          ++pos;
          continue;
        }
      }
      append_scalar_escape(out, b);
      ++pos;
      continue;
    }
    // On a failed decode only the first byte is escaped and decoding starts again at the next
    // byte, so a truncated sequence comes out as one \x{..} per byte.
    const auto decoded = utf8::decode(in, pos);
    if (!decoded) {
      append_byte_escape(out, b);
      ++pos;
      continue;
    }
    // A well-formed sequence is copied as written unless its scalar is unsafe.
    if (escape::is_unsafe(decoded->scalar)) {
      append_scalar_escape(out, decoded->scalar);
    } else {
      out.append(data + pos, decoded->length);
    }
    pos += decoded->length;
  }
}

// Lays out the shortest round-trip digits of a finite, non-zero magnitude.
void append_finite(std::string& out, double magnitude) {
  // Scientific form without a precision gives the shortest digits that read
  // back as the same value: d[.ddd]e±XX.
  char buf[32];
  // 123.456 gives "1.23456e+02"; the mantissa keeps the point, and the exponent always has a sign.
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  (void)ec;  // 32 bytes hold any double in this form
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e_at = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_at);
  std::string digits;
  digits.reserve(17);
  digits += mantissa[0];
  // Removes the point: "1.23456" gives digits "123456". A one-digit mantissa such as "1" has no
  // point to skip.
  if (mantissa.size() > 2) digits.append(mantissa.substr(2));
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  const bool exp_negative = exp_text[0] == '-';
  exp_text.remove_prefix(1);  // the sign, always written
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  if (exp_negative) exponent = -exponent;

  // Outside [1e-4, 1e16) the result is d[.ddd]e<exp>, with no plus sign or padded exponent: 2.5e20
  // gives "2.5e20", and 0.00001 gives "1e-5".
  if (magnitude >= 1e16 || magnitude < 1e-4) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    char exp_buf[8];
    const auto [exp_end, exp_ec] = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, exponent);
    (void)exp_ec;
    out.append(exp_buf, exp_end);
    return;
  }
  // 0.00012 has digits "12" and exponent -4, so three zeros follow "0." to give "0.00012".
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  // whole is the number of digits before the point. For 123.456, whole = 3 splits "123456" into
  // "123.456". For 100.0 the digits are "1", so two zeros are padded and ".0" is added to keep it
  // a real.
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole);
  }
}

}  // namespace

EscapedText EscapedText::visible(std::string_view text) { return escape::visible(text); }

namespace escape {

// Below 0xA0 a range check covers C0 controls, DEL and C1 controls. Above that, the general
// category decides: separators, controls and format characters are unsafe, and everything else,
// including private-use and unassigned scalars, is kept.
bool is_unsafe(char32_t scalar) {
  if (scalar < 0xA0) return scalar < 0x20 || scalar >= 0x7F;  // C0, DEL and C1 controls
  switch (unicode::general_category(scalar)) {
    case unicode::Category::Zl:
    case unicode::Category::Zp:
    case unicode::Category::Cc:
    case unicode::Category::Cf:
      return true;
    default:
      return false;
  }
}

void append_text(std::string& out, std::string_view text) { append_escaped<Rule::Text>(out, text); }

EscapedText text(std::string_view text) {
  std::string out;
  // The input size is only a starting reserve; escapes make the output longer.
  out.reserve(text.size());
  append_text(out, text);
  return EscapedText::from_escaped(std::move(out));
}

EscapedText visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped<Rule::Visible>(out, text);
  return EscapedText::from_escaped(std::move(out));
}

// High nibble first, two upper-case digits per byte: bytes 0x00 0xAB give "00AB", and empty input
// gives empty digits.
HexBytes hex(std::string_view bytes) {
  std::string digits(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    digits[2 * i] = kUpperHex[b >> 4];
    digits[2 * i + 1] = kUpperHex[b & 0xF];
  }
  return HexBytes::from_digits(std::move(digits));
}

void append_real(std::string& out, double value) {
  // NaN is written as "NaN" with no sign, whatever its sign bit. Every other value, including -0.0
  // and the infinities, gets "-" from signbit.
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::signbit(value)) out += '-';
  const double magnitude = std::fabs(value);
  if (std::isinf(magnitude)) {
    out += "Infinity";
  } else if (magnitude == 0.0) {
    out += "0.0";
  } else {
    append_finite(out, magnitude);
  }
}

std::string real(double value) {
  std::string out;
  append_real(out, value);
  return out;
}

}  // namespace escape

// A heap block holds the text's length (a std::size_t) and then its bytes.
QueryCell::QueryCell(Kind k, std::string_view text) {
  // clear zeroes all 16 bytes, so the unused inline bytes stay zero.
  clear(k);
  // Up to 14 bytes live from byte 2, with the length in byte 1. A 20-byte text goes instead to a
  // block of sizeof(size_t)+20 bytes whose address sits at byte 8, and byte 1 holds kOnHeap, which
  // no inline length up to 14 can equal.
  if (text.size() <= kInlineCapacity) {
    raw_[kSizeByte] = static_cast<unsigned char>(text.size());
    if (!text.empty()) std::memcpy(raw_ + kInlineByte, text.data(), text.size());
    return;
  }
  auto* block = static_cast<char*>(::operator new(sizeof(std::size_t) + text.size()));
  const std::size_t size = text.size();
  std::memcpy(block, &size, sizeof size);
  std::memcpy(block + sizeof size, text.data(), size);
  raw_[kSizeByte] = kOnHeap;
  store(block);
}

// Same layout as the text constructor, but the bytes are left for the fill function to write.
QueryCell::QueryCell(Kind k, Sized sized) {
  clear(k);
  if (sized.size <= kInlineCapacity) {
    raw_[kSizeByte] = static_cast<unsigned char>(sized.size);
    return;
  }
  auto* block = static_cast<char*>(::operator new(sizeof(std::size_t) + sized.size));
  std::memcpy(block, &sized.size, sizeof sized.size);
  raw_[kSizeByte] = kOnHeap;
  store(block);
}

char* QueryCell::writable_bytes() {
  // Skips the length prefix so the caller writes only the value's bytes.
  if (on_heap()) return load<char*>() + sizeof(std::size_t);
  return reinterpret_cast<char*>(raw_ + kInlineByte);
}

// Delegating to the default constructor makes *this Null first, so the move assignment below has
// no block to release. A heap cell gets its own new block; other cells are a plain byte copy.
QueryCell::QueryCell(const QueryCell& other) : QueryCell() {
  if (other.on_heap()) {
    *this = QueryCell(other.kind(), other.as_text());
  } else {
    std::memcpy(raw_, other.raw_, sizeof raw_);
  }
}

QueryCell& QueryCell::operator=(const QueryCell& other) {
  if (this != &other) {
    // The copy is made before anything is released, so if its allocation throws, *this is
    // unchanged.
    QueryCell copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Frees the whole block, including the length prefix.
void QueryCell::free_heap() noexcept { ::operator delete(load<char*>()); }

std::string_view QueryCell::as_text() const {
  // Non-text kinds return an empty view without reading the size byte or the pointer.
  switch (kind()) {
    case Kind::Decimal:
    case Kind::Text:
    case Kind::Blob:
      break;
    default:
      return {};
  }
  if (on_heap()) {
    const char* block = load<const char*>();
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    return std::string_view(block + sizeof size, size);
  }
  return std::string_view(reinterpret_cast<const char*>(raw_ + kInlineByte), raw_[kSizeByte]);
}

bool operator==(const QueryCell& a, const QueryCell& b) {
  // Kinds must match, so Integer 1 and Real 1.0 differ, as do Text and Decimal with the same text.
  // Reals compare as doubles, so 0.0 equals -0.0.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case QueryCell::Kind::Null:
      return true;
    case QueryCell::Kind::Integer:
      return a.as_integer() == b.as_integer();
    case QueryCell::Kind::Real:
      return a.as_real() == b.as_real();
    case QueryCell::Kind::Boolean:
      return a.as_boolean() == b.as_boolean();
    default:
      return a.as_text() == b.as_text();
  }
}

std::string QueryCell::plain() const {
  if (kind() == Kind::Text) return std::string(as_text());
  return display();
}

std::string QueryCell::display() const {
  switch (kind()) {
    case Kind::Null:
      return "NULL";
    case Kind::Integer: {
      char buf[24];
      const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, as_integer());
      (void)ec;  // 24 bytes hold any 64-bit integer
      return std::string(buf, end);
    }
    case Kind::Real:
      return escape::real(as_real());
    case Kind::Decimal:
      return std::string(as_text());
    case Kind::Boolean:
      return as_boolean() ? "true" : "false";
    case Kind::Text: {
      // The text is stored already escaped, so an inner quote shows as \" and the outer quotes
      // stay unambiguous.
      const std::string_view t = as_text();
      std::string out;
      out.reserve(t.size() + 2);
      out += '"';
      out += t;
      out += '"';
      return out;
    }
    case Kind::Blob: {
      // A Blob holds hex digits, so bytes 0x00 0xAB display as X'00AB'.
      const std::string_view d = as_text();
      std::string out;
      out.reserve(d.size() + 3);
      out += "X'";
      out += d;
      out += '\'';
      return out;
    }
  }
  // Reached only for a kind byte outside the enum.
  return {};
}

}  // namespace tarvex
