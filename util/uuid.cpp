/*
 * Builds, prints and reads version-7 UUIDs. generate_bytes takes ten bytes from getrandom and the
 * wall clock in milliseconds, and make_v7 packs them as six big-endian time bytes followed by the
 * random bytes, with the version and variant bits forced into bytes 6 and 8. format and parse
 * convert between the 16 bytes and 36-character hyphenated text, and parse_lenient also accepts 32
 * bare hex digits. is_v7 requires a parse-then-format round trip to reproduce the text, so only
 * lower-case canonical text passes.
 */
#include "util/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>

#include "util/ascii.h"

namespace tarvex::uuid {
namespace {

constexpr const char* kHex = ascii::kLowerHexDigits;
// Hyphen positions in the 36-character text; they match format's hyphens before bytes 4, 6, 8 and
// 10 (8-4-4-4-12 digits).
constexpr bool is_hyphen_at(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

using ascii::hex_value;

// Loops because getrandom may return fewer bytes than asked. A call interrupted by a signal
// (EINTR) is retried, and any other error reports failure.
bool fill_random(std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

Bytes make_v7(std::uint64_t ms, const std::array<std::uint8_t, 10>& random) {
  Bytes b{};
  // Keeps the low 48 bits of ms, most significant byte first, so that byte and text order follow
  // time; for example, 0x017F22E279B0 gives 01 7F 22 E2 79 B0.
  for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  for (int i = 0; i < 10; ++i) b[6 + i] = random[i];
  // These two lines overwrite 6 of the 80 random bits; with all-ones input, byte 6 becomes 7F and
  // byte 8 becomes BF.
  b[6] = static_cast<std::uint8_t>(0x70 | (b[6] & 0x0F));  // version 7
  b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3F));  // variant 10
  return b;
}

std::expected<Bytes, Failure> generate_bytes() {
  std::array<std::uint8_t, 10> random{};
  if (!fill_random(random.data(), random.size())) return std::unexpected(Failure::NoRandomness);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // A clock reading before the epoch becomes time 0 instead of wrapping to a huge unsigned value.
  return make_v7(ms < 0 ? 0 : static_cast<std::uint64_t>(ms), random);
}

std::expected<std::string, Failure> generate() {
  auto bytes = generate_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  return format(*bytes);
}

std::string format(const Bytes& bytes) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

std::optional<Bytes> parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Bytes b{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_hyphen_at(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int v = hex_value(text[i]);
    if (v < 0) return std::nullopt;
    // nibble counts hex digits only, skipping hyphens, so digit k fills byte k/2, using the high
    // half when k is even.
    b[nibble / 2] = static_cast<std::uint8_t>(b[nibble / 2] | (nibble % 2 ? v : v << 4));
    ++nibble;
  }
  return b;
}

std::optional<Bytes> parse_lenient(std::string_view text) {
  // Any other length goes to parse, so canonical text is also accepted.
  if (text.size() != 32) return parse(text);
  Bytes b{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = hex_value(text[2 * i]);
    const int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    b[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return b;
}

bool is_v7(std::string_view text) {
  const auto b = parse(text);
  // The round trip rejects upper case; byte 6's top nibble must be 7, and byte 8's top two bits
  // must be binary 10.
  return b && format(*b) == text && (b->at(6) >> 4) == 7 && (b->at(8) >> 6) == 2;
}

std::uint64_t unix_ms(const Bytes& bytes) {
  std::uint64_t ms = 0;
  for (int i = 0; i < 6; ++i) ms = (ms << 8) | bytes[i];
  return ms;
}

}  // namespace tarvex::uuid
