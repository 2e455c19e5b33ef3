/*
 * A table-driven test of parse_name. Accepted inputs must give exactly the trimmed name; refused
 * ones must give exactly the refusal error. The cases cover trimming of ASCII and wider Unicode
 * white space, kept inner spaces, non-ASCII names, empty and all-white input, unsafe characters
 * inside, a lone zero-width space (not white space, so not trimmed), and bytes that are not UTF-8.
 */
#include "catalogue/names.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

TEST(ParseName, TrimsWhiteSpaceAndRefusesUnsafeCharacters) {
  constexpr const char* refused =
      "Name must not be empty or contain control, invisible, or line-breaking characters";
  struct Case {
    const char* text;
    const char* name;  // nullptr: refused
  };
  // A case whose name is nullptr expects a refusal.
  const Case cases[] = {
      {"Sales", "Sales"},
      {"  Sales  ", "Sales"},
      {"Sales and  Ops", "Sales and  Ops"},
      {"\t\n Sales \r", "Sales"},
      {"\xc2\xa0\xe3\x80\x80Sales\xe2\x80\xa8", "Sales"},  // NBSP, ideographic space, U+2028
      {"\xc3\x89quipe \xe6\x95\xb0\xe6\x8d\xae", "\xc3\x89quipe \xe6\x95\xb0\xe6\x8d\xae"},
      {"", nullptr},
      {"   ", nullptr},
      {"\t", nullptr},
      {"Sa\tles", nullptr},
      {"Sa\nles", nullptr},
      {"Sa\xe2\x80\x8bles", nullptr},  // zero-width space (format)
      {"\xe2\x80\x8b", nullptr},       // only a zero-width space: not white space
      {"Sa\xe2\x80\xa8les", nullptr},  // line separator inside
      {"Sa\x7fles", nullptr},
      {"Sa\xffles", nullptr},  // not UTF-8
  };
  for (const auto& c : cases) {
    // Each failure report names the input that caused it.
    SCOPED_TRACE(c.text);
    auto name = databases::parse_name(c.text);
    if (c.name != nullptr) {
      // ASSERT returns from the test at once, so *name is never read from an error.
      ASSERT_TRUE(name.has_value());
      EXPECT_EQ(*name, c.name);
    } else {
      ASSERT_FALSE(name.has_value());
      // The whole Error is compared, so its message and kind must both match.
      EXPECT_EQ(name.error(), error::hide(refused));
    }
  }
}

}  // namespace
}  // namespace tarvex
