// Binding parameter values for PostgreSQL: each value is checked against the
// type the server inferred for its placeholder (after domains are resolved)
// and sent as text, NULL as null. Plain values and stateless functions; safe
// from any thread.
#pragma once

#include <fmt/format.h>
#include <libpq-fe.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/parameters.h"

namespace tarvex {

// A parameter's server type after domain resolution: its OID and its
// pg_type name ("int4", "timestamptz", ...).
struct PostgresType {
  Oid oid = 0;
  std::string name;
  friend bool operator==(const PostgresType&, const PostgresType&) = default;
};

namespace postgres_oid {
inline constexpr Oid kBool = 16;
inline constexpr Oid kBytea = 17;
inline constexpr Oid kInt8 = 20;
inline constexpr Oid kInt2 = 21;
inline constexpr Oid kInt4 = 23;
inline constexpr Oid kText = 25;
inline constexpr Oid kFloat4 = 700;
inline constexpr Oid kFloat8 = 701;
inline constexpr Oid kNumeric = 1700;
}  // namespace postgres_oid

// The pg_type name of a built-in type that is never a domain, or nothing
// for any other OID (which must then be looked up on the server).
std::optional<std::string_view> builtin_type_name(Oid oid);

// One value ready for the server: its text, or nothing for SQL NULL. Shown
// in diagnostics only as "PostgresParameter([redacted])".
class PostgresParameter {
 public:
  // The value of `parameter` for a placeholder of type `type` (already
  // resolved from domains) at 1-based `position`, or why it cannot be sent.
  static std::expected<PostgresParameter, ParameterError> create(const QueryParameter& parameter,
                                                                 const PostgresType& type,
                                                                 std::size_t position);
  static PostgresParameter null() { return PostgresParameter(std::nullopt); }

  const std::optional<std::string>& text() const { return text_; }
  friend bool operator==(const PostgresParameter&, const PostgresParameter&) = default;
  // Never the value.
  friend std::ostream& operator<<(std::ostream& out, const PostgresParameter&) {
    return out << "PostgresParameter([redacted])";
  }

 private:
  explicit PostgresParameter(std::optional<std::string> text) : text_(std::move(text)) {}
  std::optional<std::string> text_;
};

namespace bind {

// A decimal text for a float4 or float8 placeholder: accepted when it reads
// as a float of that width without losing decimal digits; InvalidNumber or
// PrecisionLoss (32 or 64 bits) otherwise.
std::expected<void, ParameterError> check_float(std::string_view text, const PostgresType& type,
                                                std::size_t position);

// IncompatibleType with the kind word ("boolean", "integer", "decimal",
// "text") and the type's escaped PostgreSQL name.
ParameterError incompatible(std::size_t position, std::string_view kind, const PostgresType& type);

}  // namespace bind
}  // namespace tarvex

template <>
struct fmt::formatter<tarvex::PostgresParameter> : fmt::formatter<std::string_view> {
  auto format(const tarvex::PostgresParameter&, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format("PostgresParameter([redacted])", ctx);
  }
};
