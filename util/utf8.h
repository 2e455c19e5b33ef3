// Strict UTF-8: validation (no overlong forms, no surrogates, nothing above
// U+10FFFF), decoding one scalar at a time, and UTF-16 lengths.
// Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex::utf8 {

struct Decoded {
  char32_t scalar;
  std::uint8_t length;  // bytes, 1 to 4
};

// The scalar value starting at byte `pos`, or nothing when the bytes there are
// not a complete, shortest-form encoding of a scalar value.
std::optional<Decoded> decode(std::string_view text, std::size_t pos);

// True when the whole text is well-formed UTF-8.
bool valid(std::string_view text);

// Byte offset of the first ill-formed sequence, or nothing when valid.
std::optional<std::size_t> first_invalid(std::string_view text);

// The same as a plain offset: the bytes before the first ill-formed
// sequence, the whole size when the text is valid. One pass over the text,
// ASCII sixteen bytes at a time.
std::size_t valid_prefix_length(std::string_view text);

// Number of scalar values in valid UTF-8 text.
std::size_t count_scalars(std::string_view text);

// UTF-16 code units of one scalar: 1, or 2 above U+FFFF.
constexpr unsigned utf16_length(char32_t scalar) { return scalar > 0xFFFF ? 2u : 1u; }

// UTF-16 code units of valid UTF-8 text.
std::size_t utf16_length(std::string_view text);

// Appends the UTF-8 encoding of a scalar value (U+FFFD for a surrogate or a
// value above U+10FFFF, so the output stays well-formed).
void append(std::string& out, char32_t scalar);

// The bytes as UTF-8 text, each ill-formed sequence replaced by one U+FFFD
// per maximal subpart (the longest start of a well-formed sequence, at least
// one byte), as Unicode recommends.
std::string lossy(std::string_view bytes);

// True when the byte offset is the start of a scalar (or the end) in valid
// UTF-8 text.
constexpr bool is_boundary(std::string_view text, std::size_t pos) {
  return pos == text.size() ||
         (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80);
}

// Calls f(scalar, byte_offset, byte_length) for each scalar of valid UTF-8.
template <class F>
void for_each(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto d = decode(text, pos);
    if (!d) return;
    f(d->scalar, pos, static_cast<std::size_t>(d->length));
    pos += d->length;
  }
}

}  // namespace tarvex::utf8
