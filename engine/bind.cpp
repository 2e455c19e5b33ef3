/*
 * Parses decimal text into floats and accepts a value only when it round-trips. The text and the
 * float's shortest fixed-notation rendering, each reduced by canonical_decimal, must match.
 * float64 and float32 share exact_float, which calls read_float, then positional, then
 * canonical_decimal. sqlite maps each parameter alternative to a SQLite-ready value and sends
 * decimals through float64.
 */
#include "engine/bind.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace tarvex::bind {
namespace {

template <class Float>
std::string positional(Float value) {
  // The longest shortest-fixed text of a double is about 330 characters
  // (1.7976931348623157e308 written out in full).
  char buffer[400];
  // With chars_format::fixed and no precision, to_chars writes the fewest digits that read back as
  // the same value, without an exponent.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // A failed conversion yields empty text.
  if (ec != std::errc()) return std::string();
  return std::string(buffer, end);
}

// Reads decimal notation with an optional sign, fraction and exponent; the
// whole text must be consumed. A value beyond the type's range reads as an
// infinity, which the round-trip check then refuses.
template <class Float>
std::optional<Float> read_float(std::string_view text) {
  std::string_view digits = text;
  // from_chars rejects a leading '+', so it is dropped, but only when more text follows and that
  // text does not start with '-'. "+" alone and "+-1" keep it and fail as InvalidNumber.
  if (digits.starts_with('+') && digits.size() > 1 && digits[1] != '-') digits.remove_prefix(1);
  Float value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::general);
  // from_chars on empty input leaves end at the (empty) end, so the emptiness check is needed to
  // refuse "".
  if (end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  // Underflow such as 1e-400 is also reported as out of range, so it too becomes infinity and is
  // refused.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<Float>::infinity();
  if (ec != std::errc()) return std::nullopt;
  return value;
}

template <class Float>
std::expected<Float, ParameterError> exact_float(std::string_view text, std::size_t position,
                                                 std::uint32_t bits) {
  auto value = read_float<Float>(text);
  if (!value) return std::unexpected(ParameterError{ParameterError::InvalidNumber{position}});
  // Example: "2.50" reads as 2.5, which renders as "2.5", and both canonicalise to "2.5", so it is
  // accepted. "0.30000000000000001" reads as the double also rendered "0.3", and "0.3" differs
  // from the longer text, so PrecisionLoss. Infinities and NaN, which from_chars reads from "inf"
  // and "nan", fail the isfinite test.
  if (std::isfinite(*value) && canonical_decimal(text) == canonical_decimal(positional(*value))) {
    return *value;
  }
  return std::unexpected(ParameterError{ParameterError::PrecisionLoss{position, bits}});
}

}  // namespace

std::string shortest_positional(double value) { return positional(value); }
std::string shortest_positional(float value) { return positional(value); }

std::expected<double, ParameterError> float64(std::string_view text, std::size_t position) {
  return exact_float<double>(text, position, 64);
}

std::expected<float, ParameterError> float32(std::string_view text, std::size_t position) {
  return exact_float<float>(text, position, 32);
}

std::string canonical_decimal(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  std::string_view integer = text;
  std::string_view fraction;
  // Only the first '.' splits; anything after it, including further points, stays in the fraction.
  if (auto point = text.find('.'); point != std::string_view::npos) {
    integer = text.substr(0, point);
    fraction = text.substr(point + 1);
  }
  while (integer.starts_with('0')) integer.remove_prefix(1);
  while (fraction.ends_with('0')) fraction.remove_suffix(1);

  std::string out;
  // The sign is kept only when some nonzero digit remains, so "-0", "-0.0" and "-000" all give
  // "0".
  if (negative && (!integer.empty() || !fraction.empty())) out += '-';
  if (integer.empty()) {
    out += '0';
  } else {
    out += integer;
  }
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return out;
}

std::expected<SqliteValue, ParameterError> sqlite(const QueryParameter& parameter,
                                                  std::size_t position) {
  using Result = std::expected<SqliteValue, ParameterError>;
  // Carries the 1-based position so that a decimal's error names its parameter.
  struct Visitor {
    std::size_t position;
    Result operator()(const QueryParameter::Null&) const { return SqliteValue{}; }
    Result operator()(const QueryParameter::Boolean& b) const {
      // SQLite has no boolean storage class, so true and false bind as the integers 1 and 0.
      return SqliteValue{std::int64_t{b.value ? 1 : 0}};
    }
    Result operator()(const QueryParameter::Integer& i) const { return SqliteValue{i.value}; }
    Result operator()(const DecimalParameter& d) const {
      auto value = float64(d.as_str(), position);
      if (!value) return std::unexpected(std::move(value.error()));
      return SqliteValue{*value};
    }
    Result operator()(const QueryParameter::Text& t) const {
      // The view points into the parameter's own string, so the parameter must outlive the
      // returned value; its size counts any embedded NUL.
      return SqliteValue{std::string_view(t.value)};
    }
  };
  return std::visit(Visitor{position}, parameter.value);
}

}  // namespace tarvex::bind
