/*
 * Tests UUID generation against the clock before and after each call, ordering across
 * milliseconds, uniqueness over a thousand IDs, exact layouts from make_v7 with fixed inputs, and
 * which texts parse, parse_lenient and is_v7 accept.
 */
#include "util/uuid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarvex::uuid {
namespace {

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

TEST(UuidGenerate, CanonicalTextWithVersionAndVariant) {
  const std::uint64_t before = now_ms();
  const auto id = generate();
  const std::uint64_t after = now_ms();
  ASSERT_TRUE(id.has_value());
  ASSERT_EQ(id->size(), 36u);
  for (std::size_t i = 0; i < id->size(); ++i) {
    SCOPED_TRACE(i);
    const char c = (*id)[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(c, '-');
    } else {
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
  }
  // Character 14 is the top nibble of byte 6, and character 19 is the top nibble of byte 8, which
  // variant 10 limits to 8, 9, a or b.
  EXPECT_EQ((*id)[14], '7');
  EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos);
  EXPECT_TRUE(is_v7(*id));
  const auto bytes = parse(*id);
  ASSERT_TRUE(bytes.has_value());
  // before and after bracket the call, so the embedded time must fall between them.
  EXPECT_GE(unix_ms(*bytes), before);
  EXPECT_LE(unix_ms(*bytes), after);
}

TEST(UuidGenerate, IdsAcrossAMillisecondSortInTimeOrder) {
  const auto first = generate();
  // The loop waits until the clock reads at least start + 2. first was made at or before start, so
  // second's millisecond is strictly later.
  const std::uint64_t start = now_ms();
  while (now_ms() <= start + 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const auto second = generate();
  ASSERT_TRUE(first && second);
  EXPECT_LT(unix_ms(*parse(*first)), unix_ms(*parse(*second)));
  // The time occupies the first twelve hex digits, and lower-case hex sorts in value order, so
  // string order follows time.
  EXPECT_LT(*first, *second);  // text order is time order
}

TEST(UuidGenerate, RandomBitsDiffer) {
  std::set<std::string> seen;
  // A duplicate would need both the same millisecond and the same 74 random bits.
  for (int i = 0; i < 1000; ++i) seen.insert(*generate());
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidMake, LayoutOfTimeVersionAndVariant) {
  const std::array<std::uint8_t, 10> ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::array<std::uint8_t, 10> zeros{};
  // All-ones random bytes give 7fff-bfff and zeros give 7000-8000, showing that only the version
  // and variant bits are fixed.
  EXPECT_EQ(format(make_v7(0x017F22E279B0, ones)), "017f22e2-79b0-7fff-bfff-ffffffffffff");
  EXPECT_EQ(format(make_v7(0x017F22E279B0, zeros)), "017f22e2-79b0-7000-8000-000000000000");
  EXPECT_EQ(unix_ms(make_v7(0x017F22E279B0, zeros)), 0x017F22E279B0u);
}

TEST(UuidParse, CanonicalTextOnly) {
  struct Case {
    const char* text;
    bool parses;
    bool v7;
  };
  // The first five rows parse, but only the first passes is_v7. The others fail on length,
  // separator, the non-hex g, or braces.
  const std::vector<Case> cases = {
      {"017f22e2-79b0-7cc3-98c4-dc0c0c07398f", true, true},
      {"017F22E2-79B0-7CC3-98C4-DC0C0C07398F", true, false},  // upper case is not canonical
      {"017f22e2-79b0-4cc3-98c4-dc0c0c07398f", true, false},  // version 4
      {"017f22e2-79b0-7cc3-c8c4-dc0c0c07398f", true, false},  // variant 110
      {"017f22e2-79b0-7cc3-48c4-dc0c0c07398f", true, false},  // variant 0
      {"017f22e279b07cc398c4dc0c0c07398f", false, false},
      {"017f22e2-79b0-7cc3-98c4-dc0c0c07398", false, false},
      {"017f22e2-79b0-7cc3-98c4-dc0c0c07398f0", false, false},
      {"017f22e2_79b0-7cc3-98c4-dc0c0c07398f", false, false},
      {"017f22e2-79b0-7cc3-98c4-dc0c0c07398g", false, false},
      {"{017f22e2-79b0-7cc3-98c4-dc0c0c0739}", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto b = parse(c.text);
    EXPECT_EQ(b.has_value(), c.parses);
    EXPECT_EQ(is_v7(c.text), c.v7);
  }
  const std::string text = "017f22e2-79b0-7cc3-98c4-dc0c0c07398f";
  // Lower-case canonical text survives a parse and format round trip unchanged.
  EXPECT_EQ(format(*parse(text)), text);
}

TEST(UuidParse, LenientAlsoTakesTheSimpleForm) {
  const Bytes want = *parse("017f22e2-79b0-7cc3-98c4-dc0c0c07398f");
  // The simple form is accepted in upper case too.
  EXPECT_EQ(parse_lenient("017F22E279B07CC398C4DC0C0C07398F"), want);
  EXPECT_EQ(parse_lenient("017f22e2-79b0-7cc3-98c4-dc0c0c07398f"), want);
  // 31 characters and 33 characters fall through to parse, which fails on length; the g fails as a
  // non-hex digit.
  EXPECT_FALSE(parse_lenient("017f22e279b07cc398c4dc0c0c07398").has_value());
  EXPECT_FALSE(parse_lenient("017f22e279b07cc398c4dc0c0c07398g").has_value());
  EXPECT_FALSE(parse_lenient("017f22e2-79b07cc398c4dc0c0c07398f").has_value());
}

}  // namespace
}  // namespace tarvex::uuid
