// Display-safe text (EscapedText), byte strings as hexadecimal digits
// (HexBytes), float text, and result cells (QueryCell).
// Plain values; safe to move and share between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

namespace tarvex {

// Text that never holds a raw character of the unsafe categories.
class EscapedText {
 public:
  EscapedText() = default;
  // Wraps text that is already escaped (for example read back from storage
  // that only ever held escaped text). Callers vouch for it.
  static EscapedText from_escaped(std::string escaped) {
    EscapedText e;
    e.text_ = std::move(escaped);
    return e;
  }
  // The visible form of a text: same as escape::visible.
  static EscapedText visible(std::string_view text);

  const std::string& as_str() const { return text_; }
  friend bool operator==(const EscapedText&, const EscapedText&) = default;

 private:
  std::string text_;
};

// A byte string as uppercase hexadecimal digits, two per byte.
class HexBytes {
 public:
  HexBytes() = default;
  static HexBytes from_digits(std::string digits) {
    HexBytes h;
    h.digits_ = std::move(digits);
    return h;
  }
  const std::string& as_str() const { return digits_; }
  friend bool operator==(const HexBytes&, const HexBytes&) = default;

 private:
  std::string digits_;
};

namespace escape {

// Tab, line feed, carriage return, double quote and backslash as two-character
// escapes; every other unsafe character as \u{hex}. Bytes that are not part of
// well-formed UTF-8 are written one by one as \x{hh} (lower-case hex), so the
// result is always valid UTF-8 and never carries a raw control byte.
EscapedText text(std::string_view text);
// Only unsafe characters escaped (\u{hex}); quotes and backslashes as written.
// Ill-formed bytes as in `text`.
EscapedText visible(std::string_view text);
// General category Zl, Zp, Cc or Cf.
bool is_unsafe(char32_t scalar);
HexBytes hex(std::string_view bytes);
// Shortest round-trip digits: 1.0, 0.0001, 1e-5, 1e16, -0.0, NaN, Infinity.
std::string real(double value);
// Appends escape::text / escape::real output without an intermediate string.
void append_text(std::string& out, std::string_view text);
void append_real(std::string& out, double value);

}  // namespace escape

// One value of a result row, in the order Null, Integer, Real, Decimal,
// Boolean, Text, Blob.
class QueryCell {
 public:
  enum class Kind : std::uint8_t { Null, Integer, Real, Decimal, Boolean, Text, Blob };

  QueryCell() = default;  // Null
  static QueryCell null() { return QueryCell(); }
  static QueryCell integer(std::int64_t v) { return QueryCell(Kind::Integer, v); }
  static QueryCell real(double v) { return QueryCell(Kind::Real, v); }
  static QueryCell boolean(bool v) { return QueryCell(Kind::Boolean, v); }
  static QueryCell decimal(EscapedText v) { return QueryCell(Kind::Decimal, std::move(v)); }
  static QueryCell text(EscapedText v) { return QueryCell(Kind::Text, std::move(v)); }
  static QueryCell blob(HexBytes v) { return QueryCell(Kind::Blob, std::move(v)); }

  Kind kind() const { return kind_; }
  std::int64_t as_integer() const { return std::get<std::int64_t>(value_); }
  double as_real() const { return std::get<double>(value_); }
  bool as_boolean() const { return std::get<bool>(value_); }
  // Decimal and Text: the escaped text; Blob: the hexadecimal digits.
  std::string_view as_text() const;

  // Literal text: NULL, 42, 1.5, 3.14, true, "text", X'00AB'.
  std::string display() const;
  // Grid text: like display, but Text without its double quotes.
  std::string plain() const;
  bool is_number() const {
    return kind_ == Kind::Integer || kind_ == Kind::Real || kind_ == Kind::Decimal;
  }
  friend bool operator==(const QueryCell&, const QueryCell&) = default;

 private:
  template <class T>
  QueryCell(Kind k, T v) : kind_(k), value_(std::move(v)) {}
  Kind kind_ = Kind::Null;
  std::variant<std::monostate, std::int64_t, double, bool, EscapedText, HexBytes> value_;
};

}  // namespace tarvex

template <>
struct fmt::formatter<tarvex::EscapedText> : fmt::formatter<std::string_view> {
  auto format(const tarvex::EscapedText& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.as_str(), ctx);
  }
};
template <>
struct fmt::formatter<tarvex::HexBytes> : fmt::formatter<std::string_view> {
  auto format(const tarvex::HexBytes& h, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(h.as_str(), ctx);
  }
};
