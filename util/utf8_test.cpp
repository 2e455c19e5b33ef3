#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex::utf8 {
namespace {

TEST(Utf8Decode, WellFormedSequencesAtEveryLength) {
  struct Case {
    std::string bytes;
    char32_t scalar;
    std::uint8_t length;
  };
  const std::vector<Case> cases = {
      {std::string("\0", 1), 0x0, 1},
      {"A", 0x41, 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xC3\xA9", 0xE9, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},  // just below the surrogates
      {"\xEE\x80\x80", 0xE000, 3},  // just above them
      {"\xEF\xBB\xBF", 0xFEFF, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.scalar));
    auto d = decode(c.bytes, 0);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->scalar, c.scalar);
    EXPECT_EQ(d->length, c.length);
    EXPECT_TRUE(valid(c.bytes));
    std::string encoded;
    append(encoded, c.scalar);
    EXPECT_EQ(encoded, c.bytes);
  }
}

TEST(Utf8Validate, IllFormedSequencesAreRefusedWhereTheyStart) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t first_invalid;
  };
  const std::vector<Case> cases = {
      {"overlong NUL", "\xC0\x80", 0},
      {"overlong slash", "ab\xC1\xBF", 2},
      {"overlong three bytes", "\xE0\x9F\xBF", 0},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0},
      {"first high surrogate", "\xED\xA0\x80", 0},
      {"last low surrogate", "x\xED\xBF\xBF", 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"lead byte F5", "\xF5\x80\x80\x80", 0},
      {"lead byte FF", "\xFF", 0},
      {"stray continuation", "a\x80", 1},
      {"continuation after a full scalar", "\xC3\xA9\xA9", 2},
      {"truncated two bytes", "abc\xC3", 3},
      {"truncated three bytes", "\xE2\x82", 0},
      {"truncated four bytes", "\xF0\x9F\x98", 0},
      {"interrupted by ASCII",
       "\xE2\x82"
       "A",
       0},
      {"invalid after a long ASCII run", std::string(37, 'a') + "\x80", 37},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(valid(c.bytes));
    EXPECT_EQ(first_invalid(c.bytes), c.first_invalid);
    EXPECT_FALSE(decode(c.bytes, c.first_invalid).has_value());
  }
}

TEST(Utf8Validate, EmptyAndMixedTextsAreValid) {
  EXPECT_TRUE(valid(""));
  EXPECT_EQ(first_invalid(""), std::nullopt);
  const std::string mixed =
      std::string(20, 'x') + "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" + std::string(9, 'y');
  EXPECT_TRUE(valid(mixed));
}

TEST(Utf8Decode, OutOfRangePositionGivesNothing) {
  EXPECT_FALSE(decode("ab", 2).has_value());
  EXPECT_FALSE(decode("", 0).has_value());
}

TEST(Utf8Length, ScalarsAndUtf16Units) {
  struct Case {
    std::string text;
    std::size_t scalars;
    std::size_t utf16;
  };
  const std::vector<Case> cases = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"\xC3\xA9t\xC3\xA9", 3, 3},
      {"\xE4\xB8\xAD\xE6\x96\x87", 2, 2},
      {"a\xF0\x9F\x98\x80"
       "b",
       3, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(count_scalars(c.text), c.scalars);
    EXPECT_EQ(utf16_length(c.text), c.utf16);
  }
  EXPECT_EQ(utf16_length(U'\U0001F600'), 2u);
  EXPECT_EQ(utf16_length(U'\uFFFF'), 1u);
}

TEST(Utf8Append, NonScalarsBecomeTheReplacementCharacter) {
  for (char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string out;
    append(out, bad);
    EXPECT_EQ(out, "\xEF\xBF\xBD");
  }
}

TEST(Utf8Walk, ForEachGivesOffsetsAndStopsAtInvalidBytes) {
  std::vector<std::tuple<char32_t, std::size_t, std::size_t>> seen;
  for_each("a\xC3\xA9\xF0\x9F\x98\x80",
           [&](char32_t s, std::size_t at, std::size_t len) { seen.emplace_back(s, at, len); });
  const std::vector<std::tuple<char32_t, std::size_t, std::size_t>> want = {
      {U'a', 0, 1}, {0xE9, 1, 2}, {0x1F600, 3, 4}};
  EXPECT_EQ(seen, want);

  std::size_t calls = 0;
  for_each(
      "a\x80"
      "b",
      [&](char32_t, std::size_t, std::size_t) { ++calls; });
  EXPECT_EQ(calls, 1u);
  EXPECT_TRUE(is_boundary("\xC3\xA9", 0));
  EXPECT_FALSE(is_boundary("\xC3\xA9", 1));
  EXPECT_TRUE(is_boundary("\xC3\xA9", 2));
}

}  // namespace
}  // namespace tarvex::utf8
