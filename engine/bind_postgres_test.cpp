/*
 * Checks PostgresParameter::create against a table of parameter, type and expected outcome. The
 * table covers integer range edges, float round trips, decimals, text refusals, NUL bytes, and
 * NULL versus empty text. Further tests cover escaping a type name in an incompatibility error,
 * and keeping the value out of both fmt and gtest printing.
 */
#include "engine/bind_postgres.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// Types as the server would report them after domain resolution: an OID paired with its pg_type
// name.
const PostgresType kInt2{postgres_oid::kInt2, "int2"};
const PostgresType kInt4{postgres_oid::kInt4, "int4"};
const PostgresType kInt8{postgres_oid::kInt8, "int8"};
const PostgresType kFloat4{postgres_oid::kFloat4, "float4"};
const PostgresType kFloat8{postgres_oid::kFloat8, "float8"};
const PostgresType kNumeric{postgres_oid::kNumeric, "numeric"};
const PostgresType kBool{postgres_oid::kBool, "bool"};
const PostgresType kText{postgres_oid::kText, "text"};
// 1082 is the date OID from the built-in table; it falls outside every branch of create except the
// plain-text one.
const PostgresType kDate{1082, "date"};

// Builders that wrap a raw value in the matching QueryParameter alternative.
QueryParameter integer(std::int64_t v) { return {QueryParameter::Integer{v}}; }
QueryParameter decimal(const char* v) { return {DecimalParameter(v)}; }
QueryParameter text(std::string v) { return {QueryParameter::Text{std::move(v)}}; }
QueryParameter boolean(bool v) { return {QueryParameter::Boolean{v}}; }

TEST(PostgresParameter, SendsTextOrRefusesByType) {
  struct Case {
    QueryParameter parameter;
    PostgresType type;
    std::string outcome;  // the text sent, "null", or the error's sentence
  };
  // Each type is probed at its edges: int2 and int4 bounds, INT64_MIN for int8, and 2^24 and 2^53
  // + 1 for float4 and float8.
  const Case cases[] = {
      {{QueryParameter::Null{}}, kInt4, "null"},
      {{QueryParameter::Null{}}, kBool, "null"},
      {boolean(true), kBool, "true"},
      {boolean(false), kBool, "false"},
      {boolean(true), kText, "Parameter 3: boolean is incompatible with database type text"},
      {integer(-32768), kInt2, "-32768"},
      {integer(32768), kInt2, "Parameter 3: integer is outside the PostgreSQL smallint range"},
      {integer(-2147483648), kInt4, "-2147483648"},
      {integer(2147483648), kInt4, "Parameter 3: integer is outside the PostgreSQL integer range"},
      {integer(INT64_MIN), kInt8, "-9223372036854775808"},
      {integer(12), kNumeric, "12"},
      {integer(16777216), kFloat4, "16777216"},
      {integer(16777217), kFloat4,
       "Parameter 3: value cannot round-trip through a 32-bit float without decimal precision "
       "loss"},
      {integer(9007199254740993), kFloat8,
       "Parameter 3: value cannot round-trip through a 64-bit float without decimal precision "
       "loss"},
      {integer(1), kText, "Parameter 3: integer is incompatible with database type text"},
      {decimal("0.1"), kFloat4, "0.1"},
      {decimal("2.50"), kFloat8, "2.50"},
      {decimal("0.30000000000000001"), kFloat8,
       "Parameter 3: value cannot round-trip through a 64-bit float without decimal precision "
       "loss"},
      {decimal("-0.000000000000000000001"), kNumeric, "-0.000000000000000000001"},
      {decimal("1.5"), kInt4, "Parameter 3: decimal is incompatible with database type int4"},
      {text("x"), kInt4, "Parameter 3: text is incompatible with database type int4"},
      {text("t"), kBool, "Parameter 3: text is incompatible with database type bool"},
      {text("1.5"), kNumeric, "Parameter 3: text is incompatible with database type numeric"},
      {text("2024-01-02"), kDate, "2024-01-02"},
      {text(std::string("a\0b", 3)), kText, "Parameter 3: text cannot contain NUL bytes"},
      {text(""), kText, ""},
  };
  // Every case uses position 3, so each expected error sentence begins "Parameter 3".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    auto p = PostgresParameter::create(c.parameter, c.type, 3);
    // A NULL result has no text and shows as "null", while an empty string shows as "", so the two
    // cases stay distinct.
    std::string outcome = !p ? p.error().display() : p->text().value_or("null");
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(PostgresParameter, NamesTheTypeEscaped) {
  // OID 99999 is not built in; the tab in the name must come back escaped as backslash-t.
  auto e = bind::incompatible(2, "text", PostgresType{99999, "odd\ttype"});
  EXPECT_EQ(e.display(), "Parameter 2: text is incompatible with database type odd\\ttype");
}

TEST(PostgresParameter, NeverShowsItsValue) {
  // The secret is sent as text, yet neither formatter may print it.
  auto p = PostgresParameter::create(text("s3cret"), kText, 1);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(fmt::format("{}", *p), "PostgresParameter([redacted])");
  EXPECT_EQ(::testing::PrintToString(*p), "PostgresParameter([redacted])");
}

}  // namespace
}  // namespace tarvex
