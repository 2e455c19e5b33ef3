// Binding parameter values: the decimal-to-float rule shared by both
// databases and the SQLite binding of one value. Stateless; safe from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "engine/parameters.h"

namespace tarvex::bind {

// The text as a 64-bit float when it reads (InvalidNumber otherwise) and its
// canonical decimal equals that of the float's shortest positional text;
// PrecisionLoss (64 bits) otherwise, also for values out of range.
std::expected<double, ParameterError> float64(std::string_view text, std::size_t position);
// The same rule for a 32-bit float (PrecisionLoss with 32 bits).
std::expected<float, ParameterError> float32(std::string_view text, std::size_t position);

// Sign, integer part without leading zeros (0 when empty) and, when not
// empty, a point and the fraction without trailing zeros: -0.50 -> -0.5,
// 007.000 -> 7, -0.0 -> 0, .5 -> 0.5.
std::string canonical_decimal(std::string_view text);

// The fewest digits that read back as the value, in positional notation
// (no exponent): 0.1, 2.5, 1000000, -0.
std::string shortest_positional(double value);
std::string shortest_positional(float value);

// A value ready for sqlite3_bind_*: NULL, 64-bit integer, 64-bit float or a
// text (a view into the parameter; may hold NUL characters).
using SqliteValue = std::variant<std::monostate, std::int64_t, double, std::string_view>;

// Null as NULL, a boolean as 1 or 0, an integer as itself, a decimal through
// float64, a text with its exact length.
std::expected<SqliteValue, ParameterError> sqlite(const QueryParameter& parameter,
                                                  std::size_t position);

}  // namespace tarvex::bind
