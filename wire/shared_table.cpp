#include "wire/shared_table.h"

#include <malloc.h>

#include <bit>
#include <cstring>
#include <limits>

#include "wire/codec.h"

namespace tarvex::wire {
namespace {

// A table whose block took this much is large enough that its memory is
// worth handing back to the system at once.
constexpr std::size_t kLargeTableBytes = std::size_t{4} << 20;

std::uint64_t load_u64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

void store_u64(char* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  std::memcpy(p, &v, sizeof v);
}

// A cell's encoding: its text's length, its text, its kind.
constexpr std::size_t kCellFixedBytes = 8 + 4;

}  // namespace

SharedTable::Held::~Held() {
  const bool large = bytes.size() >= kLargeTableBytes;
  if (!large) return;
  // Freed before trimming: the allocator keeps what a large result left in
  // its free lists, and without the trim the process would stay at its peak
  // after the result is replaced.
  decoded.reset();
  std::vector<std::uint32_t>().swap(starts);
  std::vector<std::uint64_t>().swap(wide_starts);
  bytes = {};
  owner.reset();
  malloc_trim(0);
}

SharedTable::SharedTable() : SharedTable(QueryTable{}) {}

SharedTable::SharedTable(QueryTable table) : held_(std::make_shared<Held>()) {
  auto encoded = std::make_shared<const Bytes>(detail::table_encoding(table));
  held_->bytes = *encoded;
  held_->owner = std::move(encoded);
  held_->columns = table.columns;
  held_->rows = table.rows.size();
  // The rows start after the column list and the rows' count.
  std::size_t at = 8;
  for (const std::string& column : table.columns) at += 8 + column.size();
  held_->rows_at = at + 8;
  std::call_once(held_->decoded_once, [&] { held_->decoded.emplace(std::move(table)); });
}

SharedTable SharedTable::of_block(std::shared_ptr<const void> owner,
                                  std::span<const std::uint8_t> bytes, TableLayout layout,
                                  bool read) {
  auto held = std::make_shared<Held>();
  held->owner = std::move(owner);
  held->bytes = bytes;
  held->columns = std::move(layout.columns);
  held->rows = layout.rows;
  held->rows_at = layout.rows_at;
  held->read = read;
  return SharedTable(std::move(held));
}

const SharedTable::Held& SharedTable::indexed() const {
  std::call_once(held_->indexed, [held = held_.get()] {
    const std::uint8_t* data = held->bytes.data();
    const bool wide = held->bytes.size() > std::numeric_limits<std::uint32_t>::max();
    if (wide) {
      held->wide_starts.reserve(held->rows);
    } else {
      held->starts.reserve(held->rows);
    }
    std::size_t at = held->rows_at;
    for (std::size_t row = 0; row < held->rows; ++row) {
      if (wide) {
        held->wide_starts.push_back(at);
      } else {
        held->starts.push_back(static_cast<std::uint32_t>(at));
      }
      const std::uint64_t cells = load_u64(data + at);
      at += 8;
      for (std::uint64_t cell = 0; cell < cells; ++cell) {
        at += kCellFixedBytes + static_cast<std::size_t>(load_u64(data + at));
      }
    }
  });
  return *held_;
}

std::size_t SharedTable::row_start(std::size_t row) const {
  const Held& held = indexed();
  return held.wide_starts.empty() ? held.starts[row] : held.wide_starts[row];
}

std::size_t SharedTable::cell_count(std::size_t row) const {
  return static_cast<std::size_t>(load_u64(held_->bytes.data() + row_start(row)));
}

CellText SharedTable::cell(std::size_t row, std::size_t column) const {
  const std::uint8_t* data = held_->bytes.data();
  std::size_t at = row_start(row) + 8;
  for (std::size_t skipped = 0; skipped < column; ++skipped) {
    at += kCellFixedBytes + static_cast<std::size_t>(load_u64(data + at));
  }
  const auto length = static_cast<std::size_t>(load_u64(data + at));
  const auto* text = reinterpret_cast<const char*>(data + at + 8);
  return CellText{std::string_view(text, length),
                  static_cast<CellKind>(load_u32(data + at + 8 + length))};
}

const QueryTable& SharedTable::operator*() const {
  std::call_once(held_->decoded_once, [held = held_.get()] {
    // The block reads well: it was read, or written by the encoder.
    auto table = decode<QueryTable>(held->bytes, Mode::core());
    held->decoded.emplace(table ? std::move(*table) : QueryTable{});
  });
  return *held_->decoded;
}

bool SharedTable::operator==(const SharedTable& other) const {
  if (same(other)) return true;
  const auto a = bytes();
  const auto b = other.bytes();
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

bool SharedTable::operator==(const QueryTable& other) const {
  const Bytes encoded = detail::table_encoding(other);
  const auto a = bytes();
  return a.size() == encoded.size() && std::memcmp(a.data(), encoded.data(), a.size()) == 0;
}

TableWriter::TableWriter(const std::vector<std::string>& columns)
    : out_(std::make_shared<std::string>()) {
  std::size_t head = 16;
  for (const std::string& column : columns) head += 8 + column.size();
  out_->reserve(head);
  out_->resize(8);
  store_u64(out_->data(), columns.size());
  for (const std::string& column : columns) {
    const std::size_t at = out_->size();
    out_->resize(at + 8);
    store_u64(out_->data() + at, column.size());
    out_->append(column);
  }
  out_->resize(out_->size() + 8);  // the rows' count, written at the end
  layout_.columns = columns;
  layout_.rows_at = out_->size();
}

void TableWriter::reserve_rows(std::size_t more) {
  if (layout_.rows == 0) return;
  const std::size_t written = out_->size() - layout_.rows_at;
  // A little over the average, so that rows a little longer still fit.
  const std::size_t per_row = written / layout_.rows + written / layout_.rows / 8 + 1;
  if (more > (std::numeric_limits<std::size_t>::max() - out_->size()) / per_row) return;
  out_->reserve(out_->size() + more * per_row);
}

void TableWriter::row(std::size_t cells) {
  const std::size_t at = out_->size();
  out_->resize(at + 8);
  store_u64(out_->data() + at, cells);
  ++layout_.rows;
}

std::string& TableWriter::begin_cell() {
  out_->resize(out_->size() + 8);
  text_at_ = out_->size();
  return *out_;
}

void TableWriter::end_cell(CellKind kind) {
  store_u64(out_->data() + text_at_ - 8, out_->size() - text_at_);
  auto index = static_cast<std::uint32_t>(kind);
  if constexpr (std::endian::native == std::endian::big) index = std::byteswap(index);
  out_->append(reinterpret_cast<const char*>(&index), sizeof index);
}

SharedTable TableWriter::finish() && {
  store_u64(out_->data() + layout_.rows_at - 8, layout_.rows);
  // The estimate of the rows' size may have been far off; what grew by
  // doubling gives back its slack (one copy, while the table is young).
  if (out_->capacity() - out_->size() > out_->size() / 4) out_->shrink_to_fit();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(out_->data()),
                                            out_->size());
  return SharedTable::of_block(std::move(out_), bytes, std::move(layout_), false);
}

}  // namespace tarvex::wire
