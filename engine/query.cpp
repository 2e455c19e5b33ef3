#include "engine/query.h"

#include <sys/mman.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <string>

namespace tarvex {

void* QueryRows::allocate_bytes(std::size_t bytes) {
  constexpr std::size_t kChunk = kChunkBytes;
  if (bytes < kChunk) return ::operator new(bytes);
  void* p = ::operator new (bytes, std::align_val_t{kChunk});
  // Only advice: without huge pages the memory works the same.
  (void)madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

void QueryRows::deallocate_bytes(void* p, std::size_t bytes) noexcept {
  constexpr std::size_t kChunk = kChunkBytes;
  if (bytes < kChunk) {
    ::operator delete(p);
  } else {
    ::operator delete (p, std::align_val_t{kChunk});
  }
}

std::span<QueryCell> QueryRows::append_row() {
  ++count_;
  if (width_ == 0) return {};
  const std::size_t full = rows_per_chunk_ * width_;
  if (chunks_.empty() || chunks_.back().size() == full) {
    // The first chunk grows as needed, so small results stay small; later
    // ones are taken whole.
    chunks_.emplace_back();
    if (chunks_.size() > 1) chunks_.back().reserve(kChunkCells);
  }
  auto& chunk = chunks_.back();
  if (chunk.size() + width_ > chunk.capacity()) {
    chunk.reserve(std::min(std::max(2 * chunk.capacity(), 4 * width_), kChunkCells));
  }
  chunk.resize(chunk.size() + width_);
  return std::span<QueryCell>(chunk).last(width_);
}

void QueryRows::push_row(std::span<QueryCell> row) {
  assert(row.size() == width_);
  std::ranges::move(row, append_row().begin());
}

bool operator==(const QueryRows& a, const QueryRows& b) {
  if (a.width_ != b.width_ || a.count_ != b.count_) return false;
  for (std::size_t i = 0; i < a.count_; ++i) {
    if (!std::ranges::equal(a[i], b[i])) return false;
  }
  return true;
}

namespace query {

namespace {

// How much of a value is converted between two looks at the stop.
constexpr std::size_t kSlice = StopPoll::kEvery;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::optional<EscapedText> text_until_stop(std::string_view text, StopPoll& poll) {
  if (text.size() <= kSlice) {
    if (poll.after(text.size())) return std::nullopt;
    return escape::text(text);
  }
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.size(), start + kSlice);
    // Cut before a byte that starts a character: no well-formed sequence
    // then spans the cut, and ill-formed bytes are escaped one by one
    // anyway, so the slices escape as the whole would. Past three
    // continuation bytes no sequence can reach the cut.
    for (std::size_t back = 0; back < 4 && end < text.size(); ++back) {
      if (!continuation(text[end - back])) {
        end -= back;
        break;
      }
    }
    escape::append_text(out, text.substr(start, end - start));
    start = end;
    if (poll.after(kSlice)) return std::nullopt;
  }
  return EscapedText::from_escaped(std::move(out));
}

std::optional<HexBytes> hex_until_stop(std::string_view bytes, StopPoll& poll) {
  if (bytes.size() <= kSlice) {
    if (poll.after(bytes.size())) return std::nullopt;
    return escape::hex(bytes);
  }
  std::string digits;
  digits.reserve(bytes.size() * 2);
  for (std::size_t start = 0; start < bytes.size(); start += kSlice) {
    digits += escape::hex(bytes.substr(start, kSlice)).as_str();
    if (poll.after(kSlice)) return std::nullopt;
  }
  return HexBytes::from_digits(std::move(digits));
}

Error stopped(const QueryCancel& cancel) {
  return error::message(cancel.is_cancelled() ? "Query was cancelled"
                                              : "Query exceeded its time limit");
}

std::expected<void, Error> counts_only(const QueryResult& result, bool counts_only) {
  if (!counts_only) return {};
  bool only_integers =
      result.columns.size() == 1 && (result.rows.empty() || result.rows.width() == 1);
  for (std::span<const QueryCell> row : result.rows) {
    for (const QueryCell& cell : row) {
      only_integers = only_integers && cell.kind() == QueryCell::Kind::Integer;
    }
  }
  if (!only_integers) {
    return std::unexpected(error::message(
        "This database's environment allows counting rows, and the statement returned "
        "something else"));
  }
  return {};
}

}  // namespace query
}  // namespace tarvex
