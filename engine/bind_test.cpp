/*
 * Tests for bind: canonical_decimal's zero and sign stripping, and float64's round-trip acceptance
 * and its split between InvalidNumber and PrecisionLoss. They also cover float32 applying the same
 * rule with 32 bits, fixed-notation output from shortest_positional, and bind::sqlite mapping each
 * parameter alternative, including text with an embedded NUL.
 */
#include "engine/bind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarvex {
namespace {

TEST(CanonicalDecimal, StripsZerosAndTheSignOfZero) {
  struct Case {
    std::string text, expected;
  };
  // Empty input and input with nothing before or after the point still yield a digit: "" gives
  // "0", ".5" gives "0.5", "5." gives "5".
  const std::vector<Case> cases = {
      {"-0.50", "-0.5"}, {"007.000", "7"},
      {"-0.0", "0"},     {".5", "0.5"},
      {"0", "0"},        {"-0", "0"},
      {"", "0"},         {"10.01", "10.01"},
      {"100", "100"},    {"-000.0001", "-0.0001"},
      {"5.", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bind::canonical_decimal(c.text), c.expected);
  }
}

TEST(Float64, AcceptsExactlyTheDecimalsThatRoundTrip) {
  struct Case {
    std::string text;
    bool exact;
  };
  // 9007199254740992 is 2^53 and exact; one more is not representable and reads back as 2^53, so
  // it is refused.
  const std::vector<Case> cases = {
      {"0.1", true},
      {"2.50", true},
      {"-0.0", true},
      {"3.14", true},
      {"123456789.125", true},
      {"9007199254740992.0", true},
      {"0.30000000000000001", false},
      {"9007199254740993.0", false},
      {"0.1000000000000000055511151231257827", false},
      {"1e400", false},  // beyond the range: no finite float
      {"-1e400", false},
      {"1e-400", false},  // below the smallest subnormal
      {"inf", false},
      {"nan", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = bind::float64(c.text, 2);
    if (c.exact) {
      ASSERT_TRUE(got.has_value()) << got.error().display();
      // Compares with std::stod so that the parsed value is checked, not just acceptance.
      EXPECT_EQ(*got, std::stod(c.text));
    } else {
      ASSERT_FALSE(got.has_value());
      // Out-of-range, underflowing, inf and nan texts all read as something, so they fail the
      // round trip as PrecisionLoss rather than as InvalidNumber.
      EXPECT_EQ(got.error(), ParameterError{(ParameterError::PrecisionLoss{2, 64})});
    }
  }
  // The sign of negative zero survives parsing even though canonical_decimal drops it.
  EXPECT_TRUE(std::signbit(*bind::float64("-0.0", 1)));
}

TEST(Float64, RefusesTextThatIsNotANumber) {
  // from_chars skips no whitespace and takes no comma; "+" keeps its plus, and "--1" fails on the
  // second minus.
  for (std::string text : {"", "abc", "1.5x", "1,5", " 1", "--1", "+"}) {
    SCOPED_TRACE(text);
    auto got = bind::float64(text, 4);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), ParameterError{ParameterError::InvalidNumber{4}});
  }
}

TEST(Float32, UsesTheSameRuleWith32Bits) {
  EXPECT_TRUE(bind::float32("0.1", 1).has_value());
  EXPECT_TRUE(bind::float32("16777216", 1).has_value());
  auto lost = bind::float32("16777217", 3);
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error(), ParameterError{(ParameterError::PrecisionLoss{3, 32})});
  // 1e39 is beyond float's largest finite value, so it becomes infinity and is refused.
  EXPECT_FALSE(bind::float32("1e39", 1).has_value());
  EXPECT_EQ(bind::float32("x", 5).error(), ParameterError{ParameterError::InvalidNumber{5}});
}

TEST(ShortestPositional, NeverUsesAnExponent) {
  EXPECT_EQ(bind::shortest_positional(0.1), "0.1");
  // Large and tiny magnitudes are written out in full rather than with an exponent.
  EXPECT_EQ(bind::shortest_positional(1e21), "1000000000000000000000");
  EXPECT_EQ(bind::shortest_positional(1e-7), "0.0000001");
  // The sign of negative zero is kept in the text.
  EXPECT_EQ(bind::shortest_positional(-0.0), "-0");
  EXPECT_EQ(bind::shortest_positional(0.1f), "0.1");
}

TEST(BindSqlite, BindsEachVariant) {
  using P = QueryParameter;
  struct Case {
    QueryParameter parameter;
    bind::SqliteValue expected;
  };
  // A three-byte string whose middle byte is NUL.
  const std::string with_nul("a\0b", 3);
  const std::vector<Case> cases = {
      {P{P::Null{}}, std::monostate{}},        {P{P::Boolean{true}}, std::int64_t{1}},
      {P{P::Boolean{false}}, std::int64_t{0}}, {P{P::Integer{-42}}, std::int64_t{-42}},
      {P{DecimalParameter("0.1")}, 0.1},       {P{P::Text{with_nul}}, std::string_view(with_nul)},
  };
  for (const auto& c : cases) {
    // The variant index labels which alternative failed.
    SCOPED_TRACE(c.parameter.value.index());
    auto got = bind::sqlite(c.parameter, 1);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }
  // The size is 3, so the view is not cut off at the NUL byte.
  auto text = bind::sqlite(P{P::Text{with_nul}}, 1);
  EXPECT_EQ(std::get<std::string_view>(*text).size(), 3u);

  // A decimal that loses digits as a double fails with PrecisionLoss of 64 bits at the given
  // position.
  auto lost = bind::sqlite(P{DecimalParameter("0.30000000000000001")}, 1);
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error(), ParameterError{(ParameterError::PrecisionLoss{1, 64})});
}

}  // namespace
}  // namespace tarvex
