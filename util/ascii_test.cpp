/*
 * Checks that the ASCII helpers fold and compare only A-Z and a-z and read hex digits in either
 * case, and that JSON string literals round-trip and are refused exactly where JSON refuses them.
 */
#include "util/ascii.h"

#include <gtest/gtest.h>

#include "util/json_string.h"

namespace tarvex {
namespace {

TEST(Ascii, FoldsOnlyAsciiLetters) {
  // '@', '[', '`' and '{' lie just outside the two letter ranges, and the non-ASCII bytes must
  // pass through unchanged.
  EXPECT_EQ(ascii::lower("SELECT \xC3\x84 Ab@[`{"), "select \xC3\x84 ab@[`{");
  EXPECT_TRUE(ascii::equals_ignoring_case("%2E", "%2e"));
  EXPECT_FALSE(ascii::equals_ignoring_case("\xC3\x84", "\xC3\xA4"));
  EXPECT_FALSE(ascii::equals_ignoring_case("ab", "abc"));
  // '@' and '`' differ by the same 0x20 as a letter pair, yet are not letters, so they must not
  // match.
  EXPECT_FALSE(ascii::equals_ignoring_case("@", "`"));
}

TEST(Ascii, HexValues) {
  const std::string_view digits = "0123456789abcdefABCDEF";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The upper-case digits sit at indices 16 to 21 but have values 10 to 15, hence i - 6.
    EXPECT_EQ(ascii::hex_value(digits[i]), i < 16 ? static_cast<int>(i) : static_cast<int>(i) - 6);
  }
  for (char c : std::string_view("gG/:@`\x80 ")) EXPECT_EQ(ascii::hex_value(c), -1) << c;
}

TEST(JsonString, RoundTripsEveryByteOfValidText) {
  std::string text;
  for (int c = 1; c < 0x80; ++c) text += static_cast<char>(c);
  text += "\xE6\xBC\xA2\xF0\x9F\x98\x80";
  std::string encoded;
  json::append_string(encoded, text);
  EXPECT_EQ(json::parse_string(encoded), text);
  std::string controls;
  json::append_string(controls, std::string_view("\x01\x1f\"\\\n", 5));
  EXPECT_EQ(controls, "\"\\u0001\\u001f\\\"\\\\\\n\"");
}

TEST(JsonString, RefusesWhatJsonRefuses) {
  for (std::string_view bad : {"", "\"", "\"a", "\"a\"x", "\"\\ud800\"", "\"\\udc00\"", "\"\\x\"",
                               "\"\x01\"", "\"\xff\""}) {
    EXPECT_EQ(json::parse_string(bad), std::nullopt) << bad;
  }
  // A surrogate pair is joined into one scalar, and the escaped slash gives a plain '/'.
  EXPECT_EQ(json::parse_string("\"\\ud83d\\ude00\\/\""), "\xF0\x9F\x98\x80/");
}

}  // namespace
}  // namespace tarvex
