/*
 * Checks and trims a name for a saved database or group. Text that is not UTF-8 is refused.
 * Leading and trailing Unicode white space is cut off, and what remains is refused when it is
 * empty or holds any character escape::is_unsafe flags. Every refusal gives the same message.
 */
#include "catalogue/names.h"

#include <cstddef>

#include "engine/escape.h"
#include "util/utf8.h"

namespace tarvex::databases {
namespace {

// The characters with the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::expected<std::string, Error> parse_name(std::string_view text) {
  auto refused = [] {
    return std::unexpected(error::hide(
        "Name must not be empty or contain control, invisible, or line-breaking characters"));
  };
  if (!utf8::valid(text)) return refused();
  // begin starts at the text's size to mean nothing has been found yet.
  std::size_t begin = text.size();
  std::size_t end = 0;
  // The first non-white character sets begin, and each one moves end past itself. For example, "
  // Sales  " gives begin 2 and end 7, so the name is "Sales"; white space between words stays.
  utf8::for_each(text, [&](char32_t c, std::size_t offset, std::size_t length) {
    if (is_white_space(c)) return;
    if (begin == text.size()) begin = offset;
    end = offset + length;
  });
  // Empty or all-white text leaves end at 0, so begin is not below end.
  if (begin >= end) return refused();
  const std::string_view name = text.substr(begin, end - begin);
  bool unsafe = false;
  // Only the trimmed part is checked, so a tab at either edge is cut away while a tab inside, as
  // in "Sa\tles", is refused.
  utf8::for_each(name, [&](char32_t c, std::size_t, std::size_t) {
    if (escape::is_unsafe(c)) unsafe = true;
  });
  if (unsafe) return refused();
  return std::string(name);
}

}  // namespace tarvex::databases
