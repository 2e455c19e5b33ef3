// Display-safe text (EscapedText), byte strings as hexadecimal digits
// (HexBytes), float text, and result cells (QueryCell).
// Plain values; safe to move and share between threads.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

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
//
// 16 bytes: the kind, then either a 64-bit value, up to 14 bytes of text
// kept inline, or a pointer to one exact-size heap block for longer text.
// So a result of short values needs no allocation per cell.
class QueryCell {
 public:
  enum class Kind : std::uint8_t { Null, Integer, Real, Decimal, Boolean, Text, Blob };

  QueryCell() noexcept { clear(); }  // Null
  static QueryCell null() { return QueryCell(); }
  static QueryCell integer(std::int64_t v) { return QueryCell(Kind::Integer, v); }
  static QueryCell real(double v) { return QueryCell(Kind::Real, v); }
  static QueryCell boolean(bool v) { return QueryCell(Kind::Boolean, v); }
  static QueryCell decimal(const EscapedText& v) { return QueryCell(Kind::Decimal, v.as_str()); }
  static QueryCell text(const EscapedText& v) { return QueryCell(Kind::Text, v.as_str()); }
  static QueryCell blob(const HexBytes& v) { return QueryCell(Kind::Blob, v.as_str()); }

  // A Decimal, Text or Blob cell of `size` bytes that `fill` writes in place
  // (it is given a pointer to them and returns false to give up, which
  // leaves a Null cell), so that a large value is built without a copy.
  // Like EscapedText::from_escaped, the caller vouches for the bytes.
  template <class Fill>
  static QueryCell filled(Kind k, std::size_t size, Fill&& fill) {
    QueryCell cell(k, Sized{size});
    if (!fill(cell.writable_bytes())) return QueryCell();
    return cell;
  }

  QueryCell(const QueryCell& other);
  QueryCell(QueryCell&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.clear();
  }
  QueryCell& operator=(const QueryCell& other);
  QueryCell& operator=(QueryCell&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      other.clear();
    }
    return *this;
  }
  ~QueryCell() { release(); }

  Kind kind() const { return static_cast<Kind>(raw_[kKindByte]); }
  // The value of an Integer, Real or Boolean cell (the cell must be one).
  std::int64_t as_integer() const { return load<std::int64_t>(); }
  double as_real() const { return load<double>(); }
  bool as_boolean() const { return raw_[kValueByte] != 0; }
  // Decimal and Text: the escaped text; Blob: the hexadecimal digits;
  // empty for every other kind.
  std::string_view as_text() const;

  // Literal text: NULL, 42, 1.5, 3.14, true, "text", X'00AB'.
  std::string display() const;
  // Grid text: like display, but Text without its double quotes.
  std::string plain() const;
  bool is_number() const {
    const Kind k = kind();
    return k == Kind::Integer || k == Kind::Real || k == Kind::Decimal;
  }
  // Same kind and same value (reals compare as doubles).
  friend bool operator==(const QueryCell& a, const QueryCell& b);

 private:
  static constexpr std::size_t kKindByte = 0;
  static constexpr std::size_t kSizeByte = 1;    // inline text length, or kOnHeap
  static constexpr std::size_t kInlineByte = 2;  // first inline text byte
  static constexpr std::size_t kValueByte = 8;   // 64-bit value or heap pointer
  static constexpr std::size_t kInlineCapacity = 14;
  static constexpr unsigned char kOnHeap = 0xFF;

  QueryCell(Kind k, std::int64_t v) noexcept {
    clear(k);
    store(v);
  }
  QueryCell(Kind k, double v) noexcept {
    clear(k);
    store(v);
  }
  QueryCell(Kind k, bool v) noexcept {
    clear(k);
    raw_[kValueByte] = v ? 1 : 0;
  }
  QueryCell(Kind k, std::string_view text);
  struct Sized {
    std::size_t size;
  };
  // `size` bytes, not yet written.
  QueryCell(Kind k, Sized size);
  char* writable_bytes();

  void clear(Kind k = Kind::Null) noexcept {
    std::memset(raw_, 0, sizeof raw_);
    raw_[kKindByte] = static_cast<unsigned char>(k);
  }
  bool on_heap() const { return raw_[kSizeByte] == kOnHeap; }
  // Frees the heap block, if any; leaves the bytes as they are.
  void release() noexcept {
    if (on_heap()) free_heap();
  }
  void free_heap() noexcept;
  template <class T>
  void store(T v) noexcept {
    std::memcpy(raw_ + kValueByte, &v, sizeof v);
  }
  template <class T>
  T load() const noexcept {
    T v;
    std::memcpy(&v, raw_ + kValueByte, sizeof v);
    return v;
  }

  alignas(8) unsigned char raw_[16];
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
