/*
 * Turns one query parameter into the text PostgreSQL receives for a placeholder of a known server
 * type, or into the error saying why it cannot be sent. create checks the parameter's alternatives
 * in turn: integer bounds, float exactness through check_float (which reuses the shared float32
 * and float64 rule), and type compatibility through incompatible. builtin_type_name maps fixed
 * OIDs to pg_type names by scanning a 25-entry table, so those types need no server lookup.
 */
#include "engine/bind_postgres.h"

#include <array>
#include <limits>
#include <utility>

#include "engine/bind.h"
#include "engine/escape.h"

namespace tarvex {
namespace {

// Built-in types with fixed OIDs; none of them is a domain.
constexpr std::array<std::pair<Oid, std::string_view>, 25> kBuiltins = {{
    {16, "bool"},          {17, "bytea"},      {18, "char"},     {19, "name"},
    {20, "int8"},          {21, "int2"},       {23, "int4"},     {25, "text"},
    {26, "oid"},           {114, "json"},      {142, "xml"},     {700, "float4"},
    {701, "float8"},       {705, "unknown"},   {790, "money"},   {1042, "bpchar"},
    {1043, "varchar"},     {1082, "date"},     {1083, "time"},   {1114, "timestamp"},
    {1184, "timestamptz"}, {1186, "interval"}, {1266, "timetz"}, {1700, "numeric"},
    {2950, "uuid"},
}};

// The numeric family; text is refused for these types and for bool.
bool is_number_type(Oid oid) {
  using namespace postgres_oid;
  return oid == kInt2 || oid == kInt4 || oid == kInt8 || oid == kFloat4 || oid == kFloat8 ||
         oid == kNumeric;
}

}  // namespace

// A linear scan; domains and user-defined types get nullopt.
std::optional<std::string_view> builtin_type_name(Oid oid) {
  for (const auto& [id, name] : kBuiltins) {
    if (id == oid) return name;
  }
  return std::nullopt;
}

std::expected<PostgresParameter, ParameterError> PostgresParameter::create(
    const QueryParameter& parameter, const PostgresType& type, std::size_t position) {
  using namespace postgres_oid;
  const Oid oid = type.oid;
  auto fail = [](ParameterError e) { return std::unexpected(std::move(e)); };
  auto text = [](std::string t) { return PostgresParameter(std::move(t)); };

  // NULL is accepted for every type and checked before any type test.
  if (std::holds_alternative<QueryParameter::Null>(parameter.value)) return null();

  if (const auto* b = std::get_if<QueryParameter::Boolean>(&parameter.value)) {
    if (oid != kBool) return fail(bind::incompatible(position, "boolean", type));
    return text(b->value ? "true" : "false");
  }

  if (const auto* i = std::get_if<QueryParameter::Integer>(&parameter.value)) {
    // std::to_string gives plain decimal digits, e.g. "-32768", and that exact text is sent for
    // every accepted integer type.
    std::string digits = std::to_string(i->value);
    switch (oid) {
      case kInt8:
      case kNumeric:
        return text(std::move(digits));
      case kInt2:
        // smallint holds -32768 through 32767, so 32768 is refused while -32768 passes.
        if (i->value < std::numeric_limits<std::int16_t>::min() ||
            i->value > std::numeric_limits<std::int16_t>::max()) {
          return fail({ParameterError::OutOfTypeRange{position, "PostgreSQL smallint range"}});
        }
        return text(std::move(digits));
      case kInt4:
        if (i->value < std::numeric_limits<std::int32_t>::min() ||
            i->value > std::numeric_limits<std::int32_t>::max()) {
          return fail({ParameterError::OutOfTypeRange{position, "PostgreSQL integer range"}});
        }
        return text(std::move(digits));
      // The integer's digits must survive a float round trip. 16777216 (2^24) is exact in float4,
      // but 16777217 reads back as 16777216, whose text differs, so PrecisionLoss with 32 bits.
      case kFloat4:
      case kFloat8:
        if (auto ok = bind::check_float(digits, type, position); !ok) return fail(ok.error());
        return text(std::move(digits));
      default:
        return fail(bind::incompatible(position, "integer", type));
    }
  }

  if (const auto* d = std::get_if<QueryParameter::Decimal>(&parameter.value)) {
    switch (oid) {
      case kFloat4:
      case kFloat8:
        if (auto ok = bind::check_float(d->as_str(), type, position); !ok) {
          return fail(ok.error());
        }
        // The original text is sent unchanged ("2.50" stays "2.50"); the check only decides
        // acceptance.
        return text(d->as_str());
      // numeric takes any decimal text with no float check, so digits beyond double precision
      // pass.
      case kNumeric:
        return text(d->as_str());
      default:
        return fail(bind::incompatible(position, "decimal", type));
    }
  }

  // Null, boolean, integer and decimal have all returned by here, so the remaining alternative is
  // taken as Text.
  const auto& t = std::get<QueryParameter::Text>(parameter.value);
  // Text goes through for any other type, such as date, leaving the server to parse it, but never
  // into bool or a number type.
  if (oid == kBool || is_number_type(oid)) return fail(bind::incompatible(position, "text", type));
  // PostgreSQL text values cannot contain NUL, so any NUL byte is refused before sending.
  if (t.value.find('\0') != std::string::npos) return fail({ParameterError::NulByte{position}});
  return text(t.value);
}

namespace bind {

std::expected<void, ParameterError> check_float(std::string_view text, const PostgresType& type,
                                                std::size_t position) {
  // Only float4 selects the 32-bit rule; every other OID is checked as 64-bit.
  if (type.oid == postgres_oid::kFloat4) {
    auto value = bind::float32(text, position);
    if (!value) return std::unexpected(std::move(value.error()));
    return {};
  }
  auto value = bind::float64(text, position);
  if (!value) return std::unexpected(std::move(value.error()));
  return {};
}

// The type name is escaped for display, e.g. a tab in "odd\ttype" shows as "\t".
ParameterError incompatible(std::size_t position, std::string_view kind, const PostgresType& type) {
  return {ParameterError::IncompatibleType{position, kind, escape::text(type.name)}};
}

}  // namespace bind
}  // namespace tarvex
