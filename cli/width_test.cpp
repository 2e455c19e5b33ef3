/*
 * Table-driven tests for display_width, truncate, capitalize and trim_white_space_end. Each case
 * carries a name or its inputs, so a failure shows which case broke.
 */
#include "cli/width.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/grid.h"

namespace tarvex::cli {
namespace {

struct WidthCase {
  const char* name;
  std::string text;
  std::size_t width;
};

TEST(DisplayWidth, CountsColumnsByUnicodeProperties) {
  // Heart plus variation selector: the heart takes 1 and U+FE0F is a nonspacing mark taking 0, so
  // the total is 1. Hangul jamo: the leading jamo takes 2 and the medial and final take 0. For
  // "a\xff", 'a' takes 1 and the ill-formed byte takes 1.
  const WidthCase cases[] = {
      {"empty", "", 0},
      {"ascii", "users", 5},
      {"cjk ideographs", "\u6f22\u5b57", 4},
      {"hiragana", "\u3072\u3089\u304c\u306a", 8},
      {"full-width latin", "\uff21\uff22", 4},
      {"hangul syllable", "\ud55c", 2},
      {"hangul jamo: leading wide, medial and final none", "\u1112\u1161\u11ab", 2},
      {"combining acute", "e\u0301", 1},
      {"enclosing keycap", "1\u20e3", 1},
      {"emoji", "\U0001f600", 2},
      {"emoji with variation selector", "\u2764\ufe0f", 1},
      {"zero width space", "a\u200bb", 2},
      {"zero width joiner", "\u200d", 0},
      {"soft hyphen (format)", "\u00ad", 0},
      {"tab and newline", "\t\n", 0},
      {"escape and DEL", "\x1b\x7f", 0},
      {"C1 control", "\u0085", 0},
      {"ambiguous counts narrow", "\u00b1\u2026", 2},
      {"ill-formed byte counts one", "a\xff", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_width(c.text), c.width) << c.name;
  }
}

TEST(Truncate, CutsToTheWidthWithAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string expected;
  };
  // Four wide characters cut to 5 keep two of them (4) plus the ellipsis (1); a third would need
  // 7. Cut to 4, only one fits (2+1=3), since two would need 5. The emoji case keeps one emoji
  // (2+1=3 of 4).
  const Case cases[] = {
      {"customers", 9, "customers"},
      {"customers", 5, "cust\u2026"},
      {"customers", 1, "\u2026"},
      {"\u6f22\u5b57\u6f22\u5b57", 5, "\u6f22\u5b57\u2026"},  // a wide char never half shown
      {"\u6f22\u5b57\u6f22\u5b57", 4, "\u6f22\u2026"},
      {"e\u0301e\u0301e\u0301", 2, "e\u0301\u2026"},  // the mark rides with its letter
      {"\U0001f600\U0001f600x", 4, "\U0001f600\u2026"},
  };
  for (const auto& c : cases) {
    const std::string cut = truncate(c.text, c.width);
    EXPECT_EQ(cut, c.expected) << c.text << " to " << c.width;
    // Checks the width bound on its own, apart from the exact string.
    EXPECT_LE(display_width(cut), c.width);
  }
}

TEST(Capitalize, UsesTheFullRootLocaleMapping) {
  EXPECT_EQ(capitalize(""), "");
  EXPECT_EQ(capitalize("table not found"), "Table not found");
  // ß takes the full uppercase mapping to two letters, SS.
  EXPECT_EQ(capitalize("\u00dfe"), "SSe");
  EXPECT_EQ(capitalize("istanbul"), "Istanbul");  // no Turkish dotted I
  EXPECT_EQ(capitalize("\u00e9t\u00e9"), "\u00c9t\u00e9");
  // When the first character is not a letter, the text is unchanged.
  EXPECT_EQ(capitalize("1 row"), "1 row");
}

TEST(TrimWhiteSpaceEnd, RemovesOnlyTrailingWhiteSpace) {
  EXPECT_EQ(trim_white_space_end("a b  \n\t"), "a b");
  // Trims the ideographic space U+3000 and the no-break space U+00A0 as well.
  EXPECT_EQ(trim_white_space_end("x\u3000\u00a0"), "x");
  EXPECT_EQ(trim_white_space_end("   "), "");
  EXPECT_EQ(trim_white_space_end("\u6f22"), "\u6f22");
}

}  // namespace
}  // namespace tarvex::cli
