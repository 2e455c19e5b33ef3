/*
 * Tests tarvex::unicode against known results: general categories, full case mappings whose output
 * length differs from the input, independence from ICU's default locale, and lowering of one
 * scalar. Each test runs a table of cases in a loop and traces every input, so a failure names the
 * case.
 */
#include "util/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <string>
#include <vector>

namespace tarvex::unicode {
namespace {

TEST(UnicodeCategory, KnownCharacters) {
  struct Case {
    char32_t scalar;
    Category category;
  };
  // The table includes a surrogate and an unassigned code point, which still get a category (Cs
  // and Cn), and format characters that are kept apart from other controls.
  const std::vector<Case> cases = {
      {U'A', Category::Lu},   {U'a', Category::Ll},    {0x01C5, Category::Lt},
      {U'5', Category::Nd},   {U' ', Category::Zs},    {0x00A0, Category::Zs},
      {0x3000, Category::Zs}, {U'\t', Category::Cc},   {0x7F, Category::Cc},
      {0x85, Category::Cc},   {0x00AD, Category::Cf},  {0x200B, Category::Cf},
      {0x200E, Category::Cf}, {0xFEFF, Category::Cf},  {0x2028, Category::Zl},
      {0x2029, Category::Zp}, {0xE000, Category::Co},  {0xD800, Category::Cs},
      {0x0378, Category::Cn}, {0x1F600, Category::So}, {U'-', Category::Pd},
      {U'(', Category::Ps},   {U'+', Category::Sm},    {U'$', Category::Sc},
      {0x0301, Category::Mn}, {0x4E2D, Category::Lo},  {0x00AB, Category::Pi},
  };
  for (const auto& c : cases) {
    // The scalar is traced as a number, because a char32_t may not print readably.
    SCOPED_TRACE(static_cast<unsigned>(c.scalar));
    EXPECT_EQ(general_category(c.scalar), c.category);
  }
}

TEST(UnicodeCase, FullMappingsInTheRootLocale) {
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
  };
  // The empty text maps to the empty text without any call into ICU, since the loop in map never
  // runs for it.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"abc XYZ 123", "ABC XYZ 123", "abc xyz 123"},
      {"stra\xC3\x9F"
       "e",
       "STRASSE",
       "stra\xC3\x9F"
       "e"},                                   // ß grows to SS
      {"\xEF\xAC\x81", "FI", "\xEF\xAC\x81"},  // ﬁ ligature
      {"i", "I", "i"},                         // no Turkish dotted I
      {"I", "I", "i"},
      {"\xC4\xB0", "\xC4\xB0", "i\xCC\x87"},  // İ lowers to i + dot
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_upper(c.text), c.upper);
    EXPECT_EQ(to_lower(c.text), c.lower);
  }
}

TEST(UnicodeCase, DefaultLocaleDoesNotChangeTheMapping) {
  // With a Turkish default locale, i would upper-case to a dotted capital I
  // if the mapping followed the process's locale.
  const std::string saved = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(to_upper("i"), "I");
  EXPECT_EQ(to_lower("I"), "i");
  status = U_ZERO_ERROR;
  // ICU's default locale is process-wide, so it is restored for the tests that follow.
  uloc_setDefault(saved.c_str(), &status);
}

TEST(UnicodeCase, LowerOfOneScalar) {
  EXPECT_EQ(lower(U'A'), "a");
  EXPECT_EQ(lower(0x130), "i\xCC\x87");
  EXPECT_EQ(lower(0x3A3), "\xCF\x83");  // capital sigma alone: medial sigma
  EXPECT_EQ(lower(U'1'), "1");
}

}  // namespace
}  // namespace tarvex::unicode
