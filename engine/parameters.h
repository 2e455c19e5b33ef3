// Query parameters: the ordered values bound to a statement's numbered
// placeholders, typed from the texts a user gave, and the errors of reading
// and binding them. Plain values and stateless functions; safe from any
// thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/error.h"
#include "engine/escape.h"

namespace tarvex {

// A decimal number kept exactly as written, minus sign included; never
// converted when read.
class DecimalParameter {
 public:
  explicit DecimalParameter(std::string text) : text_(std::move(text)) {}
  const std::string& as_str() const { return text_; }
  friend bool operator==(const DecimalParameter&, const DecimalParameter&) = default;

 private:
  std::string text_;
};

// One parameter value. Variants in the order Null, Boolean, Integer, Decimal,
// Text.
struct QueryParameter {
  struct Null {
    friend bool operator==(const Null&, const Null&) = default;
  };
  struct Boolean {
    bool value = false;
    friend bool operator==(const Boolean&, const Boolean&) = default;
  };
  struct Integer {
    std::int64_t value = 0;
    friend bool operator==(const Integer&, const Integer&) = default;
  };
  using Decimal = DecimalParameter;
  struct Text {
    std::string value;  // may hold NUL characters
    friend bool operator==(const Text&, const Text&) = default;
  };

  std::variant<Null, Boolean, Integer, Decimal, Text> value;
  friend bool operator==(const QueryParameter&, const QueryParameter&) = default;
};

// A parameter that could not be read or bound. Positions are 1-based.
// Variants in the order InvalidString, IntegerOutOfRange, CountMismatch,
// InvalidNumber, PrecisionLoss, OutOfTypeRange, IncompatibleType, NulByte.
struct ParameterError {
  struct InvalidString {
    std::size_t position = 0;
    friend bool operator==(const InvalidString&, const InvalidString&) = default;
  };
  struct IntegerOutOfRange {
    std::size_t position = 0;
    friend bool operator==(const IntegerOutOfRange&, const IntegerOutOfRange&) = default;
  };
  struct CountMismatch {
    std::size_t expected = 0;  // placeholders in the statement
    std::size_t actual = 0;    // values held
    friend bool operator==(const CountMismatch&, const CountMismatch&) = default;
  };
  struct InvalidNumber {
    std::size_t position = 0;
    friend bool operator==(const InvalidNumber&, const InvalidNumber&) = default;
  };
  struct PrecisionLoss {
    std::size_t position = 0;
    std::uint32_t bits = 0;
    friend bool operator==(const PrecisionLoss&, const PrecisionLoss&) = default;
  };
  struct OutOfTypeRange {
    std::size_t position = 0;
    std::string_view range;  // a fixed literal, e.g. "PostgreSQL integer range"
    friend bool operator==(const OutOfTypeRange&, const OutOfTypeRange&) = default;
  };
  struct IncompatibleType {
    std::size_t position = 0;
    std::string_view parameter;  // a fixed literal: "boolean", "integer", ...
    EscapedText database_type;
    friend bool operator==(const IncompatibleType&, const IncompatibleType&) = default;
  };
  struct NulByte {
    std::size_t position = 0;
    friend bool operator==(const NulByte&, const NulByte&) = default;
  };

  std::variant<InvalidString, IntegerOutOfRange, CountMismatch, InvalidNumber, PrecisionLoss,
               OutOfTypeRange, IncompatibleType, NulByte>
      value;

  // The sentence, with the numbers and texts in place.
  std::string display() const;
  friend bool operator==(const ParameterError&, const ParameterError&) = default;
};

// An Error whose message is the parameter error's sentence (no detail, no
// diagnosis).
Error to_error(const ParameterError& error);

namespace parameters {

// One value typed from its text (never trimmed), or the error at `position`.
std::expected<QueryParameter, ParameterError> parse_parameter(std::string_view text,
                                                              std::size_t position);
// True when the text is not empty and only ASCII digits 0 to 9.
bool digits(std::string_view text);

}  // namespace parameters

// The ordered values of a statement's placeholders, position 1 first.
class QueryParameters {
 public:
  QueryParameters() = default;
  explicit QueryParameters(std::vector<QueryParameter> values) : values_(std::move(values)) {}

  // One Text value per text, exactly as given.
  static QueryParameters text(std::initializer_list<std::string_view> texts);

  // Each text read with parameters::parse_parameter, numbered from 1; the
  // first error ends the reading.
  template <std::ranges::input_range R>
  requires std::convertible_to<std::ranges::range_reference_t<R>, std::string_view>
  static std::expected<QueryParameters, ParameterError> parse(const R& texts) {
    std::vector<QueryParameter> values;
    std::size_t position = 0;
    for (auto&& text : texts) {
      auto value = parameters::parse_parameter(std::string_view(text), ++position);
      if (!value) return std::unexpected(std::move(value.error()));
      values.push_back(std::move(*value));
    }
    return QueryParameters(std::move(values));
  }
  static std::expected<QueryParameters, ParameterError> parse(
      std::initializer_list<std::string_view> texts) {
    return parse<std::initializer_list<std::string_view>>(texts);
  }

  // The values when there are exactly `count`, else CountMismatch.
  std::expected<std::span<const QueryParameter>, ParameterError> values_for(
      std::size_t count) const;

  std::span<const QueryParameter> values() const { return values_; }
  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  friend bool operator==(const QueryParameters&, const QueryParameters&) = default;

 private:
  std::vector<QueryParameter> values_;
};

}  // namespace tarvex
