/*
 * Defines the two modes as constexpr statics returned by reference, together with every failure
 * text of the encoding. Each text method picks the shell's or the core's wording from the mode's
 * kind. The core gets no length or depth limit, while the shell caps lengths at 2^31 - 1 and
 * nesting at kShellDepthBudget. Texts with no core wording return the same string in either mode.
 */
#include "wire/mode.h"

#include <fmt/format.h>

#include <limits>

namespace tarvex::wire {
namespace {

// Used as both limits for the core, so no length or depth a 64-bit count can hold is ever refused
// there.
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

}  // namespace

const Mode& Mode::core() {
  static constexpr Mode kMode(Kind::Core, kUnlimited, kUnlimited);
  return kMode;
}

const Mode& Mode::shell() {
  // 2^31 - 1 = 2147483647 is the longest length the shell accepts; a length of 2^31 fails on read
  // and on write.
  static constexpr Mode kMode(Kind::Shell, (std::uint64_t{1} << 31) - 1, kShellDepthBudget);
  return kMode;
}

WireError Mode::early_end() const {
  if (kind_ == Kind::Shell) return {"Input is too small"};
  return {"io error: unexpected end of input"};
}

WireError Mode::bad_bool(std::uint8_t byte) const {
  if (kind_ == Kind::Shell) return {fmt::format("Incorrect value for boolean: {}", byte)};
  return {fmt::format("invalid u8 while decoding bool, expected 0 or 1, found {}", byte)};
}

WireError Mode::bad_option_tag(std::uint8_t byte) const {
  if (kind_ == Kind::Shell) return {fmt::format("Incorrect value for option tag: {}", byte)};
  return {fmt::format("tag for enum is not valid, found {}", byte)};
}

// The shell's text omits the offset; only the core reports where the first ill-formed sequence
// starts.
WireError Mode::bad_utf8(std::size_t position) const {
  if (kind_ == Kind::Shell) return {"Incorrect UTF8 string"};
  return {fmt::format("string is not valid utf8: invalid byte sequence at offset {}", position)};
}

// The shell's text names the type but not the count of cases, and the core's names the count but
// not the type.
WireError Mode::bad_variant(std::string_view type, std::uint32_t index, std::uint32_t count) const {
  if (kind_ == Kind::Shell) return {fmt::format("Unknown variant index for {}: {}", type, index)};
  return {
      fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index, count)};
}

// The core has no length limit, so only the shell's texts exist for these.
WireError Mode::bad_length() const { return {"Incorrect length value"}; }
WireError Mode::unwritable_length() const { return {"Invalid length value"}; }
WireError Mode::too_deep() const { return {"Exceeded maximum container depth"}; }
WireError Mode::trailing_bytes() const { return {"Some input bytes were not read"}; }

}  // namespace tarvex::wire
