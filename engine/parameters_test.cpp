/*
 * Tests the parameter parser, the digit check, how QueryParameters are built and counted, and the
 * error sentences. Table-driven cases fix which typing rule wins for each text and the position
 * each error carries. Further cases check that parsing stops at the first bad text and that
 * to_error keeps only the sentence.
 */
#include "engine/parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex {
namespace {

using P = QueryParameter;

// Builds the expected value for texts that no earlier rule claims.
QueryParameter text_value(std::string s) { return P{P::Text{std::move(s)}}; }

TEST(ParseParameter, TypesEachTextByTheFirstRuleThatApplies) {
  struct Case {
    std::string text;
    QueryParameter expected;
  };
  // Cases follow the rule order: integers (leading zeros and "-0" included), decimals, shapes that
  // fall through to Text, the null and boolean words, then quoted JSON strings. A quoted string's
  // decoded text is kept as Text even when it looks like a number or a keyword.
  const std::vector<Case> cases = {
      {"42", P{P::Integer{42}}},
      {"-7", P{P::Integer{-7}}},
      {"007", P{P::Integer{7}}},
      {"-0", P{P::Integer{0}}},
      {"9223372036854775807", P{P::Integer{INT64_MAX}}},
      {"-9223372036854775808", P{P::Integer{INT64_MIN}}},
      {"3.14", P{DecimalParameter("3.14")}},
      {"-0.50", P{DecimalParameter("-0.50")}},
      {"00.000", P{DecimalParameter("00.000")}},
      {".5", text_value(".5")},
      {"5.", text_value("5.")},
      {"1.2.3", text_value("1.2.3")},
      {"1e5", text_value("1e5")},
      {"+1", text_value("+1")},
      {" 1", text_value(" 1")},
      {"1 ", text_value("1 ")},
      {"-", text_value("-")},
      {"--1", text_value("--1")},
      {"-.5", text_value("-.5")},
      {"null", P{P::Null{}}},
      {"NULL", P{P::Null{}}},
      {"Null", text_value("Null")},
      {"true", P{P::Boolean{true}}},
      {"TRUE", P{P::Boolean{true}}},
      {"True", text_value("True")},
      {"false", P{P::Boolean{false}}},
      {"FALSE", P{P::Boolean{false}}},
      {"", text_value("")},
      {"plain words", text_value("plain words")},
      {R"("null")", text_value("null")},
      {R"("42")", text_value("42")},
      {R"("a\tb")", text_value("a\tb")},
      {R"("line\nquote\" back\\ slash\/")", text_value("line\nquote\" back\\ slash/")},
      {R"("\u00e9")", text_value("\xC3\xA9")},
      {R"("\ud83d\ude00")", text_value("\xF0\x9F\x98\x80")},
      {R"("\u0000")", text_value(std::string(1, '\0'))},
      {R"("")", text_value("")},
      {"\"\xC3\xA9\"", text_value("\xC3\xA9")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parameters::parse_parameter(c.text, 1);
    // A failing case ends the whole test here, because ASSERT returns from the test body; the
    // message prints the error's sentence.
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(*got, c.expected);
  }
}

// Every case is parsed at position 3, so each error must carry that position back unchanged.
TEST(ParseParameter, RefusesBadStringsAndOutOfRangeIntegersWithTheirPosition) {
  struct Case {
    std::string text;
    ParameterError expected;
  };
  // Quoted texts fail in several ways: unterminated, text after the closing quote, unknown or
  // short escapes, lone surrogates, raw control characters or invalid UTF-8. Digit-only texts fail
  // only when they overflow 64 bits.
  const std::vector<Case> cases = {
      {"\"", {ParameterError::InvalidString{3}}},
      {"\"open", {ParameterError::InvalidString{3}}},
      {R"("a""b")", {ParameterError::InvalidString{3}}},
      {R"("a" )", {ParameterError::InvalidString{3}}},
      {R"("bad \q escape")", {ParameterError::InvalidString{3}}},
      {R"("\u12")", {ParameterError::InvalidString{3}}},
      {R"("\ud800")", {ParameterError::InvalidString{3}}},
      {R"("\udc00")", {ParameterError::InvalidString{3}}},
      {"\"raw\ttab\"", {ParameterError::InvalidString{3}}},
      {"\"\xFF\"", {ParameterError::InvalidString{3}}},
      {R"("ends with backslash\")", {ParameterError::InvalidString{3}}},
      {"9223372036854775808", {ParameterError::IntegerOutOfRange{3}}},
      {"-9223372036854775809", {ParameterError::IntegerOutOfRange{3}}},
      {"99999999999999999999999", {ParameterError::IntegerOutOfRange{3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parameters::parse_parameter(c.text, 3);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.expected);
  }
}

TEST(Digits, OnlyNonEmptyAsciiDigits) {
  EXPECT_TRUE(parameters::digits("0123456789"));
  EXPECT_FALSE(parameters::digits(""));
  EXPECT_FALSE(parameters::digits("12a"));
  // A sign is not a digit; parse_parameter strips the minus before calling digits.
  EXPECT_FALSE(parameters::digits("-1"));
  EXPECT_FALSE(parameters::digits("\xD9\xA3"));  // ARABIC-INDIC DIGIT THREE
}

TEST(QueryParameters, ParseStopsAtTheFirstInvalidText) {
  // The second text is the bad one, so the error carries position 2 and "x" is never read.
  auto got = QueryParameters::parse({"1", "\"", "x"});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), ParameterError{ParameterError::InvalidString{2}});

  // A vector of std::string exercises the range overload, with each element converted to
  // string_view.
  const std::vector<std::string> texts = {"1", "2.5", "x", "null"};
  auto all = QueryParameters::parse(texts);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, QueryParameters({P{P::Integer{1}}, P{DecimalParameter("2.5")}, text_value("x"),
                                   P{P::Null{}}}));
}

TEST(QueryParameters, TextKeepsEveryTextAsGiven) {
  // text types nothing: "42" and "null" stay Text, and the surrounding spaces are kept.
  auto params = QueryParameters::text({"42", "null", " a "});
  EXPECT_EQ(params, QueryParameters({text_value("42"), text_value("null"), text_value(" a ")}));
  EXPECT_TRUE(QueryParameters().empty());
}

TEST(QueryParameters, ValuesForComparesTheCounts) {
  auto one = QueryParameters::text({"a"});
  // One value against two placeholders.
  auto mismatch = one.values_for(2);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error(), ParameterError{(ParameterError::CountMismatch{2, 1})});
  // The sentence gives the expected count first, then the received one.
  EXPECT_EQ(to_error(mismatch.error()).display(), "Expected 2 parameter values, received 1");

  auto ok = one.values_for(1);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->size(), 1u);
  // Zero placeholders and no values is a match and yields an empty span.
  auto none = QueryParameters().values_for(0);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(ParameterError, SentencesCarryTheirNumbersAndTexts) {
  struct Case {
    ParameterError error;
    std::string display;
  };
  // One case for each ParameterError variant, in variant order.
  const std::vector<Case> cases = {
      {{ParameterError::InvalidString{1}}, "Parameter 1: invalid double-quoted string literal"},
      {{ParameterError::IntegerOutOfRange{2}},
       "Parameter 2: integer is outside the signed 64-bit range"},
      {{ParameterError::CountMismatch{3, 0}}, "Expected 3 parameter values, received 0"},
      {{ParameterError::InvalidNumber{4}}, "Parameter 4: invalid numeric value"},
      {{ParameterError::PrecisionLoss{5, 64}},
       "Parameter 5: value cannot round-trip through a 64-bit float without decimal precision "
       "loss"},
      {{ParameterError::OutOfTypeRange{6, "PostgreSQL smallint range"}},
       "Parameter 6: integer is outside the PostgreSQL smallint range"},
      {{ParameterError::IncompatibleType{7, "text", escape::text("int4")}},
       "Parameter 7: text is incompatible with database type int4"},
      {{ParameterError::NulByte{8}}, "Parameter 8: text cannot contain NUL bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.error.display(), c.display);
    // to_error must carry the same sentence and leave detail and diagnosis empty.
    const Error e = to_error(c.error);
    EXPECT_EQ(e.message(), c.display);
    EXPECT_FALSE(e.detail().has_value());
    EXPECT_FALSE(e.diagnosis().has_value());
  }
}

}  // namespace
}  // namespace tarvex
