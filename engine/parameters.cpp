/*
 * Reads the parameter texts a user gave into typed values and turns parameter errors into
 * sentences. parse_parameter tries its rules in a fixed order: a double-quoted JSON string, then
 * null, then the booleans, then an integer, then a decimal. Anything left keeps its text
 * unchanged. QueryParameters::parse calls it once per text, and values_for checks the count
 * against a statement's placeholders. display picks the sentence for the error's variant, and
 * to_error wraps that sentence in an Error.
 */
#include "engine/parameters.h"

#include <charconv>
#include <limits>

#include "util/json_string.h"

namespace tarvex {
namespace {

// Merges lambdas into one visitor, so display handles each ParameterError variant by its type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out: clang does not deduce aggregate bases without it.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string ParameterError::display() const {
  return std::visit(
      Overloaded{
          [](const InvalidString& e) {
            return fmt::format("Parameter {}: invalid double-quoted string literal", e.position);
          },
          [](const IntegerOutOfRange& e) {
            return fmt::format("Parameter {}: integer is outside the signed 64-bit range",
                               e.position);
          },
          [](const CountMismatch& e) {
            return fmt::format("Expected {} parameter values, received {}", e.expected, e.actual);
          },
          [](const InvalidNumber& e) {
            return fmt::format("Parameter {}: invalid numeric value", e.position);
          },
          [](const PrecisionLoss& e) {
            return fmt::format(
                "Parameter {}: value cannot round-trip through a {}-bit float without decimal "
                "precision loss",
                e.position, e.bits);
          },
          [](const OutOfTypeRange& e) {
            return fmt::format("Parameter {}: integer is outside the {}", e.position, e.range);
          },
          [](const IncompatibleType& e) {
            return fmt::format("Parameter {}: {} is incompatible with database type {}", e.position,
                               e.parameter, e.database_type);
          },
          [](const NulByte& e) {
            return fmt::format("Parameter {}: text cannot contain NUL bytes", e.position);
          },
      },
      value);
}

Error to_error(const ParameterError& error) { return error::message(error.display()); }

namespace parameters {

bool digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    // Compares single bytes, so a multi-byte UTF-8 digit from another script fails.
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::expected<QueryParameter, ParameterError> parse_parameter(std::string_view text,
                                                              std::size_t position) {
  // A leading quote commits to a JSON string: text that json::parse_string rejects is an
  // InvalidString error, never plain Text.
  if (text.starts_with('"')) {
    auto decoded = json::parse_string(text);
    if (!decoded) return std::unexpected(ParameterError{ParameterError::InvalidString{position}});
    return QueryParameter{QueryParameter::Text{std::move(*decoded)}};
  }
  // Only the all-lowercase and all-uppercase spellings count; "Null" and "True" stay Text.
  if (text == "null" || text == "NULL") return QueryParameter{QueryParameter::Null{}};
  if (text == "true" || text == "TRUE") return QueryParameter{QueryParameter::Boolean{true}};
  if (text == "false" || text == "FALSE") return QueryParameter{QueryParameter::Boolean{false}};

  // rest drops one leading minus for the shape checks only; from_chars and the Decimal still see
  // the full text, sign included.
  const std::string_view rest = text.starts_with('-') ? text.substr(1) : text;
  if (digits(rest)) {
    std::int64_t value = 0;
    // Digit-only text can still overflow: "9223372036854775808" fails from_chars and becomes
    // IntegerOutOfRange rather than Text.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
      return std::unexpected(ParameterError{ParameterError::IntegerOutOfRange{position}});
    }
    return QueryParameter{QueryParameter::Integer{value}};
  }
  if (auto point = rest.find('.'); point != std::string_view::npos) {
    // Both sides of the first dot must be digits. "-0.50" becomes a Decimal, but ".5", "5." and
    // "1.2.3" fail and fall through to Text; for "1.2.3" the tail after the first dot is "2.3".
    if (digits(rest.substr(0, point)) && digits(rest.substr(point + 1))) {
      return QueryParameter{DecimalParameter(std::string(text))};
    }
  }
  // Everything else keeps its exact text, including "" and "+1".
  return QueryParameter{QueryParameter::Text{std::string(text)}};
}

}  // namespace parameters

QueryParameters QueryParameters::text(std::initializer_list<std::string_view> texts) {
  std::vector<QueryParameter> values;
  values.reserve(texts.size());
  for (std::string_view t : texts)
    values.push_back(QueryParameter{QueryParameter::Text{std::string(t)}});
  return QueryParameters(std::move(values));
}

std::expected<std::span<const QueryParameter>, ParameterError> QueryParameters::values_for(
    std::size_t count) const {
  // Only the counts are compared. Example: one value for two placeholders gives CountMismatch{2,
  // 1}.
  if (values_.size() != count) {
    return std::unexpected(ParameterError{ParameterError::CountMismatch{count, values_.size()}});
  }
  return std::span<const QueryParameter>(values_);
}

}  // namespace tarvex
