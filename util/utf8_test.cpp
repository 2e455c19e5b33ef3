#include "util/utf8.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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

// The check first_invalid used to make, one decode() per scalar: the
// reference its one-pass validation must agree with on every input.
std::optional<std::size_t> per_scalar(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto d = decode(text, pos);
    if (!d) return pos;
    pos += d->length;
  }
  return std::nullopt;
}

void expect_view_agrees(std::string_view view, std::string_view text, std::string_view before) {
  const auto want = per_scalar(view);
  const auto got = first_invalid(view);
  if (got != want) {
    std::string hex;
    for (unsigned char c : text) hex += fmt::format("{:02X} ", c);
    ADD_FAILURE() << "bytes " << hex << "after " << before.size() << " bytes, " << view.size()
                  << " bytes seen: got " << (got ? std::to_string(*got) : "valid") << ", want "
                  << (want ? std::to_string(*want) : "valid");
  }
  EXPECT_EQ(valid(view), !want.has_value());
  EXPECT_EQ(valid_prefix_length(view), want.value_or(view.size()));
}

// The text alone in a buffer of its own size (so that a read past its end
// is caught), then between contexts that put it at and across the 8- and
// 16-byte steps of the ASCII skip and of the block check (which starts at
// the first byte that is not ASCII, and takes texts of 32 bytes or more from
// there), each also seen cut before its last byte while that byte still
// follows in memory.
void expect_agrees(std::string_view text) {
  const std::vector<char> alone(text.begin(), text.end());
  expect_view_agrees(std::string_view(alone.data(), alone.size()), text, "");
  for (const std::string& before :
       {std::string(), std::string(15, 'a'), "\xC3\xA9" + std::string(13, 'a')}) {
    for (std::size_t after : {9u, 40u}) {
      std::string wrapped = before;
      wrapped.append(text);
      wrapped.append(after, 'b');
      const std::string_view view(wrapped);
      expect_view_agrees(view, text, before);
      expect_view_agrees(view.substr(0, before.size() + text.size()), text, before);
      if (!text.empty()) {
        expect_view_agrees(view.substr(0, before.size() + text.size() - 1), text, before);
      }
    }
  }
}

TEST(Utf8Validate, AgreesWithPerScalarDecodingOnEveryShortSequence) {
  std::string text;
  for (unsigned a = 0; a < 256; ++a) {
    text.assign(1, static_cast<char>(a));
    expect_agrees(text);
    for (unsigned b = 0; b < 256; ++b) {
      text.assign({static_cast<char>(a), static_cast<char>(b)});
      expect_agrees(text);
    }
  }
  // Three and four bytes over the bytes at the edges of every class the
  // checks tell apart (ASCII, continuation ranges, lead bytes with narrowed
  // second bytes, bytes that never occur).
  const std::vector<unsigned char> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                            0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                            0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  for (unsigned char a : edges) {
    for (unsigned char b : edges) {
      for (unsigned char c : edges) {
        text.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        expect_agrees(text);
        for (unsigned char d : edges) {
          text.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                       static_cast<char>(d)});
          expect_agrees(text);
        }
      }
    }
  }
}

TEST(Utf8Validate, AgreesWithPerScalarDecodingOnRandomTexts) {
  std::mt19937 rng(20261215);
  auto pick = [&](std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::uint32_t pieces = pick(40);
    for (std::uint32_t i = 0; i < pieces; ++i) {
      switch (pick(6)) {
        case 0:  // a run of ASCII
          text.append(pick(24), static_cast<char>('a' + pick(26)));
          break;
        case 1:  // any scalar of two bytes
          append(text, 0x80 + pick(0x800 - 0x80));
          break;
        case 2:  // any scalar of three bytes, surrogates made U+FFFD
          append(text, 0x800 + pick(0x10000 - 0x800));
          break;
        case 3:  // any scalar of four bytes
          append(text, 0x10000 + pick(0x110000 - 0x10000));
          break;
        case 4:  // any byte
          text.push_back(static_cast<char>(pick(256)));
          break;
        default:  // a scalar cut short
          if (!text.empty()) text.pop_back();
          break;
      }
    }
    // Most texts end up valid; damage a byte in a third of them.
    if (!text.empty() && pick(3) == 0)
      text[pick(static_cast<std::uint32_t>(text.size()))] ^= static_cast<char>(1u << pick(8));
    expect_agrees(text);
  }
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

TEST(Utf8Lossy, EachMaximalSubpartBecomesOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string_view bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      // Unicode's own example: a truncated 4-byte and 3-byte sequence, a
      // lone lead byte, lone continuation bytes.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      {"\xED\xA0\x80", r + r + r},          // a surrogate: no valid start past the lead
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xC0\xAF", r + r},                  // overlong
      {"\xE2\x82", r},                      // truncated at the end
  };
  for (const auto& c : cases) EXPECT_EQ(lossy(c.bytes), c.text) << testing::PrintToString(c.bytes);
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
