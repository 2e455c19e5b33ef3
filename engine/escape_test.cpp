/*
 * Checks escaping, hex digits, float text and QueryCell against fixed tables and against
 * properties over random input. The escape table runs every input through escape::text,
 * escape::visible, EscapedText::visible and append_text, so all four stay in step. Other tests
 * place special characters at every offset to exercise the word-at-a-time scan, feed random bytes
 * and every Unicode scalar to check the safety property, and round-trip random doubles through
 * escape::real. The random generators use fixed seeds, so a failure repeats.
 */
#include "engine/escape.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "util/utf8.h"

namespace tarvex {
namespace {

// One input with its expected escape::text and escape::visible outputs.
struct EscapeCase {
  const char* name;
  std::string in;
  std::string text;     // escape::text
  std::string visible;  // escape::visible
};

// Controls, separators and format characters are escaped by both functions; safe spaces, letters,
// private-use and unassigned characters are kept. Each ill-formed byte becomes \x{hh}. In this
// table the two outputs differ only for tab, carriage return, line feed, quote and backslash.
const std::vector<EscapeCase>& escape_cases() {
  static const std::vector<EscapeCase> cases = {
      {"empty", "", "", ""},
      {"plain ASCII", "users_2024", "users_2024", "users_2024"},
      {"tab", "a\tb", "a\\tb", "a\\u{9}b"},
      {"line feed and carriage return", "a\r\nb", "a\\r\\nb", "a\\u{d}\\u{a}b"},
      {"double quote", "say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
      {"backslash then n stays apart from a line feed", "\\n", "\\\\n", "\\n"},
      {"NUL", std::string("a\0b", 3), "a\\u{0}b", "a\\u{0}b"},
      {"escape and DEL", "\x1b[31m\x7f", "\\u{1b}[31m\\u{7f}", "\\u{1b}[31m\\u{7f}"},
      {"C1 control U+0085", "\xC2\x85", "\\u{85}", "\\u{85}"},
      {"soft hyphen", "\xC2\xAD", "\\u{ad}", "\\u{ad}"},
      {"zero-width space alone", "\xE2\x80\x8B", "\\u{200b}", "\\u{200b}"},
      {"bidirectional marks", "\xE2\x80\x8E\xE2\x80\x8F", "\\u{200e}\\u{200f}",
       "\\u{200e}\\u{200f}"},
      // NOLINTNEXTLINE(misc-misleading-bidirectional): written as escapes, not as the character
      {"right-to-left override", "\xE2\x80\xAE", "\\u{202e}", "\\u{202e}"},
      {"byte-order mark", "\xEF\xBB\xBFx", "\\u{feff}x", "\\u{feff}x"},
      {"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9", "\\u{2028}\\u{2029}",
       "\\u{2028}\\u{2029}"},
      {"format character above the BMP", "\xF3\xA0\x80\x81", "\\u{e0001}", "\\u{e0001}"},
      {"safe spaces", " \xC2\xA0\xE3\x80\x80", " \xC2\xA0\xE3\x80\x80", " \xC2\xA0\xE3\x80\x80"},
      {"accents, CJK and emoji pass", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"private use passes", "\xEE\x80\x80", "\xEE\x80\x80", "\xEE\x80\x80"},
      {"unassigned passes", "\xCD\xB8", "\xCD\xB8", "\xCD\xB8"},
      {"stray continuation byte", "a\x80z", "a\\x{80}z", "a\\x{80}z"},
      {"truncated sequence, each byte apart", "\xE2\x82z", "\\x{e2}\\x{82}z", "\\x{e2}\\x{82}z"},
      {"truncated at the end", "ok\xF0\x9F\x98", "ok\\x{f0}\\x{9f}\\x{98}",
       "ok\\x{f0}\\x{9f}\\x{98}"},
      {"overlong NUL", "\xC0\x80", "\\x{c0}\\x{80}", "\\x{c0}\\x{80}"},
      {"encoded surrogate", "\xED\xA0\x80", "\\x{ed}\\x{a0}\\x{80}", "\\x{ed}\\x{a0}\\x{80}"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\x{f4}\\x{90}\\x{80}\\x{80}",
       "\\x{f4}\\x{90}\\x{80}\\x{80}"},
      {"byte FF", "\xFF", "\\x{ff}", "\\x{ff}"},
      {"C1 control as a lone byte",
       "\x9B"
       "31m",
       "\\x{9b}31m", "\\x{9b}31m"},
  };
  return cases;
}

TEST(EscapeText, Table) {
  for (const auto& c : escape_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape::text(c.in).as_str(), c.text);
    EXPECT_EQ(escape::visible(c.in).as_str(), c.visible);
    EXPECT_EQ(EscapedText::visible(c.in), escape::visible(c.in));
    // append_text must add after what the string already holds, not replace it.
    std::string appended = "prefix:";
    escape::append_text(appended, c.in);
    EXPECT_EQ(appended, "prefix:" + c.text);
  }
}

TEST(EscapeText, SpecialCharacterAtEveryPositionOfALongText) {
  // Long plain runs are scanned several bytes at a time; a character that
  // needs escaping must be found wherever it falls in such a run.
  struct Case {
    std::string ch;
    std::string text;
    std::string visible;
  };
  const std::vector<Case> cases = {
      {"\t", "\\t", "\\u{9}"},
      {"\"", "\\\"", "\""},
      {"\\", "\\\\", "\\"},
      {"\x01", "\\u{1}", "\\u{1}"},
      {"\x1f", "\\u{1f}", "\\u{1f}"},
      {"\x7f", "\\u{7f}", "\\u{7f}"},
      {"\x80", "\\x{80}", "\\x{80}"},
      {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x80\x8B", "\\u{200b}", "\\u{200b}"},
  };
  // The character sits after 0 to 20 bytes of padding, and the total is always 20 plus its length.
  // Across those offsets it lands in the first word, in the second word and in the byte-by-byte
  // tail.
  for (const auto& c : cases) {
    for (std::size_t at = 0; at <= 20; ++at) {
      SCOPED_TRACE(c.text + " at " + std::to_string(at));
      const std::string before(at, 'a');
      const std::string after(20 - at, ' ');
      const std::string in = before + c.ch + after;
      EXPECT_EQ(escape::text(in).as_str(), before + c.text + after);
      EXPECT_EQ(escape::visible(in).as_str(), before + c.visible + after);
    }
  }
}

// Escaping twice is not the same as escaping once: the first pass's backslash is escaped again on
// the second pass.
TEST(EscapeText, EscapingTwiceDoublesBackslashesAgain) {
  const std::string once = escape::text("a\nb").as_str();
  EXPECT_EQ(once, "a\\nb");
  EXPECT_EQ(escape::text(once).as_str(), "a\\\\nb");
}

// The property callers rely on: whatever the input, the output is valid UTF-8
// and holds no unsafe character.
void expect_display_safe(const std::string& out) {
  // ASSERT leaves this helper on invalid UTF-8 before the characters are walked.
  ASSERT_TRUE(utf8::valid(out)) << out;
  utf8::for_each(out, [&](char32_t s, std::size_t at, std::size_t) {
    EXPECT_FALSE(escape::is_unsafe(s))
        << "unsafe U+" << std::hex << static_cast<unsigned>(s) << " at " << std::dec << at;
  });
}

// 2000 random strings of 0 to 40 bytes. The input's hex is traced, so a failing case can be
// rebuilt.
TEST(EscapeText, RandomBytesNeverLeaveAnUnsafeCharacter) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 2000; ++round) {
    std::string in(static_cast<std::size_t>(length(rng)), '\0');
    for (char& ch : in) ch = static_cast<char>(byte(rng));
    SCOPED_TRACE(escape::hex(in).as_str());
    expect_display_safe(escape::text(in).as_str());
    expect_display_safe(escape::visible(in).as_str());
  }
}

TEST(EscapeText, EveryUnsafeScalarIsEscapedAndEverySafeOneKept) {
  for (char32_t s = 0; s <= 0x10FFFF; ++s) {
    if (s >= 0xD800 && s <= 0xDFFF) continue;
    std::string in;
    utf8::append(in, s);
    const std::string out = escape::visible(in).as_str();
    if (escape::is_unsafe(s)) {
      ASSERT_EQ(out.substr(0, 3), "\\u{") << static_cast<unsigned>(s);
    } else {
      ASSERT_EQ(out, in) << static_cast<unsigned>(s);
    }
  }
}

TEST(EscapeUnsafe, Categories) {
  struct Case {
    char32_t scalar;
    bool unsafe;
  };
  // 0x9F and 0xA0 mark the end of the range-checked C1 block; the rest exercise the category
  // lookup.
  const std::vector<Case> cases = {
      {U'\t', true},    {U'\n', true},   {U'\r', true},     {0x7F, true},    {0x85, true},
      {0x2028, true},   {0x2029, true},  {0x00AD, true},    {0x200B, true},  {0x200E, true},
      {0x200F, true},   {0xFEFF, true},  {0x061C, true},    {0x0000, true},  {0x9F, true},
      {U' ', false},    {U'a', false},   {0x00A0, false},   {0x3000, false}, {0xE000, false},
      {0x1F600, false}, {0x0378, false}, {0x10FFFF, false}, {0xA0, false},   {U'~', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.scalar));
    EXPECT_EQ(escape::is_unsafe(c.scalar), c.unsafe);
  }
}

TEST(EscapeHex, Bytes) {
  EXPECT_EQ(escape::hex("").as_str(), "");
  EXPECT_EQ(escape::hex(std::string("\x00\xAB", 2)).as_str(), "00AB");
  EXPECT_EQ(escape::hex("\xFF\x10z").as_str(), "FF107A");
}

// Covers the points where the layout switches. The double just below 1e16 is written out in full
// and the one just below 1e-4 uses an exponent. Also covered: signed zero, the smallest subnormal,
// the extremes, and NaN of either sign printing as "NaN".
TEST(EscapeReal, Texts) {
  struct Case {
    double value;
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {100.0, "100.0"},
      {123.456, "123.456"},
      {-2.5, "-2.5"},
      {1e16, "1e16"},
      {std::nextafter(1e16, 0.0), "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.7, "1234567890123456.8"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {std::nextafter(1e-4, 0.0), "9.999999999999999e-5"},
      {0.00001, "1e-5"},
      {0.000015, "1.5e-5"},
      {2.5e20, "2.5e20"},
      {-2.5e20, "-2.5e20"},
      {1e100, "1e100"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(escape::real(c.value), c.text);
    std::string appended = "x=";
    escape::append_real(appended, c.value);
    EXPECT_EQ(appended, std::string("x=") + c.text);
  }
}

// Reads a text of escape::real back; the layout is valid input for from_chars.
double read_back(const std::string& text) {
  // Fails when from_chars reports an error or stops early, so every layout escape::real writes
  // must read back in full.
  double out = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  EXPECT_EQ(ec, std::errc()) << text;
  EXPECT_EQ(ptr, text.data() + text.size()) << text;
  return out;
}

// Random bit patterns reach every exponent; non-finite ones are skipped. Each text must read back
// to the identical bits, so -0.0 and subnormals are checked too.
TEST(EscapeReal, RandomValuesRoundTripWithTheShortestDigits) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = rng();
    const auto value = std::bit_cast<double>(bits);
    if (!std::isfinite(value)) continue;
    const std::string text = escape::real(value);
    SCOPED_TRACE(text);
    const double back = read_back(text);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), bits);
    // The significant digits are exactly those of the shortest form.
    char shortest[32];
    const auto [end, ec] =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
    std::string want(shortest, end);
    want = want.substr(0, want.find('e'));
    std::string got = text.substr(0, text.find('e'));
    // Keeps only significant digits: drops the sign, the point, leading and trailing zeros. So
    // "100.0" and "1e2" both reduce to "1".
    auto strip = [](const std::string& s) {
      std::string d;
      for (char ch : s)
        if (ch >= '0' && ch <= '9') d += ch;
      const auto first = d.find_first_not_of('0');
      d = first == std::string::npos ? "" : d.substr(first);
      while (!d.empty() && d.back() == '0') d.pop_back();
      return d;
    };
    ASSERT_EQ(strip(got), strip(want));
  }
}

TEST(QueryCellText, DisplayAndPlain) {
  struct Case {
    const char* name;
    QueryCell cell;
    const char* display;
    const char* plain;
    bool number;
  };
  // plain differs from display only for Text, which loses its quotes. Decimal is never quoted, and
  // Boolean is not a number.
  const std::vector<Case> cases = {
      {"null", QueryCell::null(), "NULL", "NULL", false},
      {"integer", QueryCell::integer(42), "42", "42", true},
      {"negative integer", QueryCell::integer(-7), "-7", "-7", true},
      {"smallest integer", QueryCell::integer(std::numeric_limits<std::int64_t>::min()),
       "-9223372036854775808", "-9223372036854775808", true},
      {"real", QueryCell::real(1.5), "1.5", "1.5", true},
      {"whole real", QueryCell::real(3.0), "3.0", "3.0", true},
      {"decimal never quoted", QueryCell::decimal(escape::text("3.14")), "3.14", "3.14", true},
      {"true", QueryCell::boolean(true), "true", "true", false},
      {"false", QueryCell::boolean(false), "false", "false", false},
      {"text", QueryCell::text(escape::text("text")), "\"text\"", "text", false},
      {"empty text", QueryCell::text(escape::text("")), "\"\"", "", false},
      {"text NULL", QueryCell::text(escape::text("NULL")), "\"NULL\"", "NULL", false},
      {"escaped text", QueryCell::text(escape::text("a\"b\n")), "\"a\\\"b\\n\"", "a\\\"b\\n",
       false},
      {"blob", QueryCell::blob(escape::hex(std::string("\x00\xAB", 2))), "X'00AB'", "X'00AB'",
       false},
      {"empty blob", QueryCell::blob(escape::hex("")), "X''", "X''", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cell.display(), c.display);
    EXPECT_EQ(c.cell.plain(), c.plain);
    EXPECT_EQ(c.cell.is_number(), c.number);
  }
}

TEST(QueryCellText, AccessorsAndEquality) {
  EXPECT_EQ(QueryCell::text(escape::text("a\tb")).as_text(), "a\\tb");
  EXPECT_EQ(QueryCell::blob(escape::hex("\x01")).as_text(), "01");
  EXPECT_EQ(QueryCell::decimal(escape::text("1.50")).as_text(), "1.50");
  // A non-text kind gives an empty view.
  EXPECT_EQ(QueryCell::integer(5).as_text(), "");
  EXPECT_EQ(QueryCell::integer(5), QueryCell::integer(5));
  // Equal-looking values of different kinds are unequal.
  EXPECT_NE(QueryCell::integer(1), QueryCell::real(1.0));
  EXPECT_NE(QueryCell::text(escape::text("1")), QueryCell::decimal(escape::text("1")));
  EXPECT_EQ(QueryCell(), QueryCell::null());
}

TEST(EscapedTextFormat, WritesTheEscapedTextAsIs) {
  // The formatters write the stored text as it is, with no second escaping.
  EXPECT_EQ(fmt::format("[{}]", escape::text("a\"b")), "[a\\\"b]");
  EXPECT_EQ(fmt::format("[{}]", escape::hex("\xAB")), "[AB]");
}

}  // namespace
}  // namespace tarvex
