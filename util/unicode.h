// Unicode character properties and case mapping through ICU, always with the
// root locale. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex::unicode {

// Unicode general categories (the values of ICU's UCharCategory).
enum class Category : std::int8_t {
  Cn = 0,
  Lu = 1,
  Ll = 2,
  Lt = 3,
  Lm = 4,
  Lo = 5,
  Mn = 6,
  Me = 7,
  Mc = 8,
  Nd = 9,
  Nl = 10,
  No = 11,
  Zs = 12,
  Zl = 13,
  Zp = 14,
  Cc = 15,
  Cf = 16,
  Co = 17,
  Cs = 18,
  Pd = 19,
  Ps = 20,
  Pe = 21,
  Pc = 22,
  Po = 23,
  Sm = 24,
  Sc = 25,
  Sk = 26,
  So = 27,
  Pi = 28,
  Pf = 29,
};

Category general_category(char32_t scalar);

// Full case mappings (a character may map to several), root locale.
// The input must be valid UTF-8.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
// Full lower-case mapping of one scalar, as UTF-8.
std::string lower(char32_t scalar);

// Unicode's White_Space property.
bool is_white_space(char32_t scalar);
// The text (valid UTF-8) without its leading and trailing white space.
std::string_view trim_white_space(std::string_view text);
// The text without its trailing white space; trimming stops at a byte that is
// not well-formed UTF-8.
std::string_view trim_white_space_end(std::string_view text);

}  // namespace tarvex::unicode
