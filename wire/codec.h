// The bridge encoding: one reader, one size pass and one writer, walking the
// schema of wire/schema.h, with the decoding mode (wire/mode.h) as policy.
//
//   decode<T>(bytes, mode)      reads one T from the start of `bytes`
//   decode_into(out, bytes, mode)  the same into a held value, reusing its
//                               storage
//   encode(value[, mode])       the bytes of `value` (the core's mode: cannot
//                               fail)
//   encoded_size(value, mode)   the exact byte count, with the mode's limits
//   encode_to(value, out)       writes those bytes at `out` (for framing in
//                               place after `encoded_size`)
//
// Every count read from the input is checked against the bytes that remain
// before anything is allocated. Stateless apart from the objects of one call;
// safe from any thread.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "util/utf8.h"
#include "wire/mode.h"
#include "wire/schema.h"
#include "wire/shared_table.h"

namespace tarvex::wire {

using Bytes = std::vector<std::uint8_t>;

namespace detail {

template <class T>
constexpr std::uint32_t case_count() {
  return static_cast<std::uint32_t>(std::variant_size_v<typename T::Value>);
}

template <class T>
constexpr std::uint64_t min_size();

template <class Tuple, std::size_t... I>
constexpr std::uint64_t min_size_of_fields(std::index_sequence<I...>) {
  return (std::uint64_t{0} + ... + min_size<std::remove_cvref_t<std::tuple_element_t<I, Tuple>>>());
}

template <class Variant, std::size_t... I>
constexpr std::uint64_t min_size_of_cases(std::index_sequence<I...>) {
  std::uint64_t least = ~std::uint64_t{0};
  ((least = std::min(least, min_size<std::variant_alternative_t<I, Variant>>())), ...);
  return least;
}

// The fewest bytes any encoding of T takes. Lists take their count's 8 bytes
// at least, so this ends on recursive types.
template <class T>
constexpr std::uint64_t min_size() {
  if constexpr (std::is_same_v<T, bool>) {
    return 1;
  } else if constexpr (std::is_same_v<T, std::uint32_t> || PlainEnum<T>) {
    return 4;
  } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::string> ||
                       IsVector<T>::value) {
    return 8;
  } else if constexpr (IsOptional<T>::value) {
    return 1;
  } else if constexpr (std::is_same_v<T, SharedTable>) {
    return min_size<QueryTable>();
  } else if constexpr (std::is_same_v<T, SharedResult>) {
    return 1;
  } else if constexpr (WithFields<T>) {
    using Tuple = decltype(fields(std::declval<T&>()));
    return min_size_of_fields<Tuple>(std::make_index_sequence<std::tuple_size_v<Tuple>>());
  } else {
    static_assert(PayloadEnum<T>, "not a wire type");
    using Value = typename T::Value;
    return 4 + min_size_of_cases<Value>(std::make_index_sequence<std::variant_size_v<Value>>());
  }
}

template <class T>
inline T load_le(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

template <class T>
inline std::uint8_t* store_le(std::uint8_t* p, T v) {
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  std::memcpy(p, &v, sizeof v);
  return p + sizeof v;
}

// The container levels still allowed; records and enumeration values take
// one each while they are read or written.
class DepthBudget {
 public:
  explicit DepthBudget(std::uint64_t levels) : left_(levels) {}
  bool take() {
    if (left_ == 0) return false;
    --left_;
    return true;
  }
  void give_back() { ++left_; }
  void exhaust() { left_ = 0; }
  bool has(std::uint64_t levels) const { return left_ >= levels; }

 private:
  std::uint64_t left_;
};

}  // namespace detail

// Reads values from the start of a byte range. The first failure is kept and
// every later read fails too.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, const Mode& mode)
      : mode_(&mode),
        begin_(bytes.data()),
        pos_(bytes.data()),
        end_(bytes.data() + bytes.size()),
        max_length_(mode.max_length()),
        depth_(mode.depth_budget()),
        reservable_(bytes.size()) {}

  const Mode& mode() const { return *mode_; }
  std::size_t position() const { return static_cast<std::size_t>(pos_ - begin_); }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
  const std::optional<WireError>& error() const { return error_; }

  bool read_u32(std::uint32_t& out) { return read_int(out); }
  bool read_u64(std::uint64_t& out) { return read_int(out); }

  bool read_bool(bool& out) {
    std::uint8_t byte = 0;
    if (!read_byte(byte)) return false;
    if (byte > 1) return fail([=, this] { return mode_->bad_bool(byte); });
    out = byte == 1;
    return true;
  }

  bool read_option_tag(bool& present) {
    std::uint8_t byte = 0;
    if (!read_byte(byte)) return false;
    if (byte > 1) return fail([=, this] { return mode_->bad_option_tag(byte); });
    present = byte == 1;
    return true;
  }

  // A list's element count, refused when even `min_element` bytes per
  // element could not follow.
  bool read_count(std::uint64_t& count, std::uint64_t min_element) {
    if (!read_length(count)) return false;
    if (count > remaining() / min_element) return fail_early_end();
    return true;
  }

  bool read_text(std::string& out) {
    std::string_view text;
    if (!read_text_view(text)) return false;
    // A text that does not fit the held one is built at its exact size.
    if (text.size() > out.capacity()) {
      out = std::string(text);
    } else {
      out.assign(text);
    }
    return true;
  }

  // A text checked as read_text checks it, seen where it is in the input.
  bool read_text_view(std::string_view& out) {
    std::uint64_t length = 0;
    if (!read_length(length)) return false;
    if (length > remaining()) return fail_early_end();
    const std::string_view text(reinterpret_cast<const char*>(pos_),
                                static_cast<std::size_t>(length));
    const std::size_t good = utf8::valid_prefix_length(text);
    if (good != text.size()) return fail([=, this] { return mode_->bad_utf8(good); });
    pos_ += length;
    out = text;
    return true;
  }

  // What keeps the input alive beyond the read, when it may be shared: a
  // table read from it then keeps its bytes there instead of copying them.
  void share_input(std::shared_ptr<const void> owner) { owner_ = std::move(owner); }
  const std::shared_ptr<const void>& input_owner() const { return owner_; }

  // The case index of an enumeration with `count` cases named `type`; the
  // container is entered between reading the index and checking it.
  bool read_variant(std::uint32_t& index, std::string_view type, std::uint32_t count) {
    if (!read_u32(index) || !enter()) return false;
    if (index >= count) {
      return fail([=, this] { return mode_->bad_variant(type, index, count); });
    }
    return true;
  }

  bool enter() {
    return depth_.take() || fail([this] { return mode_->too_deep(); });
  }
  void leave() { depth_.give_back(); }

  // The bytes not read yet, and skipping `count` of them (at most
  // remaining()) as a value already known to read well here: within the
  // mode's length limit and `levels` containers deep.
  const std::uint8_t* here() const { return pos_; }
  bool can_skip(std::size_t count, std::uint64_t levels) const {
    return count <= remaining() && count <= max_length_ && depth_.has(levels);
  }
  void skip(std::size_t count) { pos_ += count; }

  // Lists may reserve room for their whole count while the room reserved by
  // lists still being read stays within the size of the input: lying counts
  // then cost at most the input's size again, and the lists of a valid
  // input are allocated once.
  bool take_reservation(std::size_t count, std::size_t element_size) {
    if (count > reservable_ / element_size) return false;
    reservable_ -= count * element_size;
    return true;
  }
  void give_back_reservation(std::size_t bytes) { reservable_ += bytes; }

  // After the outermost value: the shell's mode refuses bytes left over.
  bool finish() {
    if (mode_->refuses_trailing_bytes() && pos_ != end_) {
      return fail([this] { return mode_->trailing_bytes(); });
    }
    return true;
  }

 private:
  bool read_byte(std::uint8_t& out) {
    if (pos_ == end_) return fail_early_end();
    out = *pos_++;
    return true;
  }

  template <class T>
  bool read_int(T& out) {
    if (remaining() < sizeof(T)) return fail_early_end();
    out = detail::load_le<T>(pos_);
    pos_ += sizeof(T);
    return true;
  }

  bool read_length(std::uint64_t& out) {
    if (!read_u64(out)) return false;
    if (out > max_length_) return fail([this] { return mode_->bad_length(); });
    return true;
  }

  // Keeps the first failure; makes every later read fail at once. The text
  // is made here, out of the way of the reads that succeed.
  template <class MakeError>
  [[gnu::noinline, gnu::cold]] bool fail(MakeError make_error) {
    if (!error_) error_ = make_error();
    pos_ = end_ = begin_;
    depth_.exhaust();
    return false;
  }
  [[gnu::noinline, gnu::cold]] bool fail_early_end() {
    return fail([this] { return mode_->early_end(); });
  }

  const Mode* mode_;
  const std::uint8_t* begin_;
  const std::uint8_t* pos_;
  const std::uint8_t* end_;
  std::uint64_t max_length_;
  detail::DepthBudget depth_;
  std::size_t reservable_;
  std::optional<WireError> error_;
  std::shared_ptr<const void> owner_;
};

namespace detail {

// A list's count is only known to fit the rest of the input at the fewest
// bytes per element, and nested lists each pass that check on the same
// bytes. So a list reserves its whole count only while the reader's
// reservation allowance (see Reader::take_reservation) covers it; otherwise
// it reserves at most this many bytes up front and grows as its elements
// are read.
inline constexpr std::size_t kMaxListReserve = 1024;

// Reading overwrites `out` in place: texts, lists and optionals already
// there keep their storage, so reading into a value of the same shape as the
// last one read allocates next to nothing.

template <class T>
bool read(Reader& r, T& out);

// The core's encoding of a table (defined below, with the writer).
Bytes table_encoding(const QueryTable& table);

// The containers a QueryTable's encoding nests: the table, a cell, its kind.
inline constexpr std::uint64_t kTableLevels = 3;

// Reads a QueryTable's encoding as `read` would, checking every cell, but
// keeps nothing of it but the layout of its rows.
inline bool read_table_layout(Reader& r, TableLayout& layout) {
  const std::uint8_t* start = r.here();
  if (!r.enter()) return false;
  if (!read(r, layout.columns)) return false;
  std::uint64_t rows = 0;
  if (!r.read_count(rows, min_size<std::vector<TableCell>>())) return false;
  layout.rows = static_cast<std::size_t>(rows);
  layout.rows_at = static_cast<std::size_t>(r.here() - start);
  for (std::uint64_t row = 0; row < rows; ++row) {
    std::uint64_t cells = 0;
    if (!r.read_count(cells, min_size<TableCell>())) return false;
    for (std::uint64_t cell = 0; cell < cells; ++cell) {
      std::string_view text;
      CellKind kind = CellKind::Null;
      if (!r.enter() || !r.read_text_view(text) || !read(r, kind)) return false;
      r.leave();
    }
  }
  r.leave();
  return true;
}

// A shared table is read as a QueryTable. When the bytes are those that the
// table `out` holds was read from, the table is kept (and with it every
// holder's pointer) and the bytes are only compared; otherwise the bytes are
// checked and become the new table's block: shared with the input's owner
// when it has one, else copied.
inline bool read_shared_table(Reader& r, SharedTable& out) {
  if (out.was_read()) {
    const std::span<const std::uint8_t> held = out.bytes();
    if (r.can_skip(held.size(), kTableLevels) &&
        std::memcmp(r.here(), held.data(), held.size()) == 0) {
      r.skip(held.size());
      return true;
    }
  }
  const std::uint8_t* start = r.here();
  TableLayout layout;
  if (!read_table_layout(r, layout)) return false;
  const std::span<const std::uint8_t> bytes(start, static_cast<std::size_t>(r.here() - start));
  if (r.input_owner()) {
    out = SharedTable::of_block(r.input_owner(), bytes, std::move(layout), true);
  } else {
    auto copy = std::make_shared<const Bytes>(bytes.begin(), bytes.end());
    const std::span<const std::uint8_t> kept(*copy);
    out = SharedTable::of_block(std::move(copy), kept, std::move(layout), true);
  }
  return true;
}

template <class T, std::size_t I>
bool read_case(Reader& r, T& out) {
  if (out.value.index() != I) out.value.template emplace<I>();
  return read(r, std::get<I>(out.value));
}

template <class T, std::size_t... I>
constexpr auto case_readers(std::index_sequence<I...>) {
  return std::array<bool (*)(Reader&, T&), sizeof...(I)>{&read_case<T, I>...};
}

template <class T>
bool read(Reader& r, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    return r.read_bool(out);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return r.read_u32(out);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return r.read_u64(out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return r.read_text(out);
  } else if constexpr (std::is_same_v<T, SharedTable>) {
    return read_shared_table(r, out);
  } else if constexpr (std::is_same_v<T, SharedResult>) {
    return read(r, out.held());
  } else if constexpr (IsOptional<T>::value) {
    bool present = false;
    if (!r.read_option_tag(present)) return false;
    if (!present) {
      out.reset();
      return true;
    }
    return read(r, out ? *out : out.emplace());
  } else if constexpr (IsVector<T>::value) {
    using Element = typename T::value_type;
    static_assert(min_size<Element>() > 0, "a list of empty values has no bounded count");
    std::uint64_t count = 0;
    if (!r.read_count(count, min_size<Element>())) return false;
    const auto n = static_cast<std::size_t>(count);
    if (n < out.size()) out.erase(out.begin() + static_cast<std::ptrdiff_t>(n), out.end());
    const std::size_t reused = out.size();
    for (std::size_t i = 0; i < reused; ++i) {
      if (!read(r, out[i])) return false;
    }
    std::size_t reserved = 0;
    if (n > out.capacity() && r.take_reservation(n, sizeof(Element))) {
      out.reserve(n);
      reserved = n * sizeof(Element);
    } else if (n > reused) {
      constexpr std::size_t kAhead = std::max<std::size_t>(1, kMaxListReserve / sizeof(Element));
      out.reserve(std::min(n, reused + kAhead));
    }
    for (std::size_t i = reused; i < n; ++i) {
      if (!read(r, out.emplace_back())) return false;
    }
    r.give_back_reservation(reserved);
    return true;
  } else if constexpr (PlainEnum<T>) {
    std::uint32_t index = 0;
    if (!r.read_variant(index, Schema<T>::kName, Schema<T>::kCount)) return false;
    out = static_cast<T>(index);
    r.leave();
    return true;
  } else if constexpr (PayloadEnum<T>) {
    static constexpr auto kReaders = case_readers<T>(std::make_index_sequence<case_count<T>()>());
    std::uint32_t index = 0;
    if (!r.read_variant(index, Schema<T>::kName, case_count<T>())) return false;
    if (!kReaders[index](r, out)) return false;
    r.leave();
    return true;
  } else {
    static_assert(WithFields<T>, "not a wire type");
    constexpr bool kLevel = Schema<T>::kShape == Shape::Record;
    if (kLevel && !r.enter()) return false;
    const bool ok =
        std::apply([&](auto&... field) { return (read(r, field) && ...); }, fields(out));
    if (!ok) return false;
    if (kLevel) r.leave();
    return true;
  }
}

// Counts the bytes of a value and applies the mode's limits for writing.
class Sizer {
 public:
  explicit Sizer(const Mode& mode)
      : mode_(&mode), max_length_(mode.max_length()), depth_(mode.depth_budget()) {}

  std::uint64_t size() const { return size_; }
  const std::optional<WireError>& error() const { return error_; }

  void add(std::uint64_t bytes) { size_ += bytes; }
  bool add_length(std::uint64_t length) {
    if (length > max_length_) return fail(mode_->unwritable_length());
    size_ += 8;
    return true;
  }
  bool enter() { return depth_.take() || fail(mode_->too_deep()); }
  void leave() { depth_.give_back(); }
  // Whether a value of `bytes` bytes, `levels` containers deep, is within
  // the limits: then its known encoding can be counted as it is.
  bool allows(std::uint64_t bytes, std::uint64_t levels) const {
    return bytes <= max_length_ && depth_.has(levels);
  }

 private:
  [[gnu::noinline, gnu::cold]] bool fail(WireError error) {
    if (!error_) error_ = std::move(error);
    return false;
  }

  const Mode* mode_;
  std::uint64_t max_length_;
  DepthBudget depth_;
  std::uint64_t size_ = 0;
  std::optional<WireError> error_;
};

template <class T>
bool size(Sizer& s, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    s.add(1);
    return true;
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    s.add(4);
    return true;
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    s.add(8);
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!s.add_length(v.size())) return false;
    s.add(v.size());
    return true;
  } else if constexpr (std::is_same_v<T, SharedTable>) {
    const std::span<const std::uint8_t> known = v.bytes();
    if (s.allows(known.size(), kTableLevels)) {
      s.add(known.size());
      return true;
    }
    return size(s, *v);
  } else if constexpr (std::is_same_v<T, SharedResult>) {
    return size(s, v.held());
  } else if constexpr (IsOptional<T>::value) {
    s.add(1);
    return !v || size(s, *v);
  } else if constexpr (IsVector<T>::value) {
    if (!s.add_length(v.size())) return false;
    for (const auto& element : v) {
      if (!size(s, element)) return false;
    }
    return true;
  } else if constexpr (PlainEnum<T>) {
    if (!s.enter()) return false;
    s.add(4);
    s.leave();
    return true;
  } else if constexpr (PayloadEnum<T>) {
    if (!s.enter()) return false;
    s.add(4);
    if (!std::visit([&](const auto& c) { return size(s, c); }, v.value)) return false;
    s.leave();
    return true;
  } else {
    static_assert(WithFields<T>, "not a wire type");
    constexpr bool kLevel = Schema<T>::kShape == Shape::Record;
    if (kLevel && !s.enter()) return false;
    const bool ok =
        std::apply([&](const auto&... field) { return (size(s, field) && ...); }, fields(v));
    if (!ok) return false;
    if (kLevel) s.leave();
    return true;
  }
}

// Writes a value whose size (and limits) a Sizer has already checked.
template <class T>
std::uint8_t* write(std::uint8_t* out, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    *out = v ? 1 : 0;
    return out + 1;
  } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>) {
    return store_le(out, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = store_le(out, static_cast<std::uint64_t>(v.size()));
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): length-prefixed bytes, no terminator
    if (!v.empty()) std::memcpy(out, v.data(), v.size());
    return out + v.size();
  } else if constexpr (std::is_same_v<T, SharedTable>) {
    const std::span<const std::uint8_t> known = v.bytes();
    std::memcpy(out, known.data(), known.size());
    return out + known.size();
  } else if constexpr (std::is_same_v<T, SharedResult>) {
    return write(out, v.held());
  } else if constexpr (IsOptional<T>::value) {
    *out++ = v ? 1 : 0;
    return v ? write(out, *v) : out;
  } else if constexpr (IsVector<T>::value) {
    out = store_le(out, static_cast<std::uint64_t>(v.size()));
    for (const auto& element : v) out = write(out, element);
    return out;
  } else if constexpr (PlainEnum<T>) {
    return store_le(out, static_cast<std::uint32_t>(v));
  } else if constexpr (PayloadEnum<T>) {
    out = store_le(out, v.index());
    return std::visit([&](const auto& c) { return write(out, c); }, v.value);
  } else {
    static_assert(WithFields<T>, "not a wire type");
    std::apply([&](const auto&... field) { ((out = write(out, field)), ...); }, fields(v));
    return out;
  }
}

inline Bytes table_encoding(const QueryTable& table) {
  Sizer sizer(Mode::core());
  size(sizer, table);
  Bytes bytes(static_cast<std::size_t>(sizer.size()));
  write(bytes.data(), table);
  return bytes;
}

}  // namespace detail

// The bytes `value` takes, or the mode's failure when it breaks the mode's
// length or depth limits (the core's mode has none).
template <class T>
std::expected<std::size_t, WireError> encoded_size(const T& value, const Mode& mode) {
  detail::Sizer sizer(mode);
  if (!detail::size(sizer, value)) return std::unexpected(*sizer.error());
  return static_cast<std::size_t>(sizer.size());
}

// Writes the encoding of `value` at `out`, which has room for its
// encoded_size; returns the end of what was written.
template <class T>
std::uint8_t* encode_to(const T& value, std::uint8_t* out) {
  return detail::write(out, value);
}

template <class T>
std::expected<Bytes, WireError> encode(const T& value, const Mode& mode) {
  auto size = encoded_size(value, mode);
  if (!size) return std::unexpected(size.error());
  Bytes bytes(*size);
  encode_to(value, bytes.data());
  return bytes;
}

// The core's encoding, which has no limits and so cannot fail.
template <class T>
Bytes encode(const T& value) {
  return *encode(value, Mode::core());
}

// One T read from the start of `bytes`; nothing of a failed read is kept.
template <class T>
std::expected<T, WireError> decode(std::span<const std::uint8_t> bytes, const Mode& mode) {
  Reader reader(bytes, mode);
  T value;
  if (!detail::read(reader, value) || !reader.finish()) return std::unexpected(*reader.error());
  return value;
}

// Reads one T from the start of `bytes` into `out`, reusing the storage of
// what `out` holds (for a reader that decodes value after value of the same
// shape). On failure `out` holds a mix of old and new parts: only assigning
// to it or destroying it is meaningful.
template <class T>
std::optional<WireError> decode_into(T& out, std::span<const std::uint8_t> bytes,
                                     const Mode& mode) {
  Reader reader(bytes, mode);
  if (!detail::read(reader, out) || !reader.finish()) return *reader.error();
  return std::nullopt;
}

// The same, where `owner` keeps `bytes` alive and unchanged for as long as it
// lives: a new result table read from them keeps its block there, sharing
// `owner`, instead of copying it.
template <class T>
std::optional<WireError> decode_into(T& out, std::span<const std::uint8_t> bytes, const Mode& mode,
                                     std::shared_ptr<const void> owner) {
  Reader reader(bytes, mode);
  reader.share_input(std::move(owner));
  if (!detail::read(reader, out) || !reader.finish()) return *reader.error();
  return std::nullopt;
}

template <class T>
std::expected<T, WireError> decode(std::string_view bytes, const Mode& mode) {
  return decode<T>(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                   mode);
}

}  // namespace tarvex::wire
