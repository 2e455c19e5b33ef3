#include "engine/query.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>

#include "util/ascii.h"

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

std::mutex large_value_mutex;
std::function<void()> large_value_hook;

}  // namespace

void large_value_starts() {
  std::function<void()> hook;
  {
    std::lock_guard lock(large_value_mutex);
    hook = large_value_hook;
  }
  if (hook) hook();
}

void set_large_value_hook(std::function<void()> hook) {
  std::lock_guard lock(large_value_mutex);
  large_value_hook = std::move(hook);
}

bool copy_until_stop(const char* from, std::size_t size, char* to, StopPoll& poll) {
  for (std::size_t start = 0; start < size; start += kSlice) {
    const std::size_t n = std::min(kSlice, size - start);
    std::memcpy(to + start, from + start, n);
    if (poll.after(n)) return false;
  }
  return true;
}

std::optional<QueryCell> text_until_stop(std::string_view text, StopPoll& poll) {
  if (text.size() <= kSlice) {
    if (poll.after(text.size())) return std::nullopt;
    return QueryCell::text(escape::text(text));
  }
  large_value_starts();
  if (poll.reached()) return std::nullopt;
  // Grown as it fills (no reservation up front): a run stopped early has
  // touched little memory.
  std::string out;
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
    if (poll.after(end - start)) return std::nullopt;
    start = end;
  }
  QueryCell cell = QueryCell::filled(QueryCell::Kind::Text, out.size(), [&](char* to) {
    return copy_until_stop(out.data(), out.size(), to, poll);
  });
  if (poll.reached()) return std::nullopt;
  return cell;
}

std::optional<QueryCell> blob_until_stop(std::string_view bytes, StopPoll& poll) {
  if (bytes.size() <= kSlice) {
    if (poll.after(bytes.size())) return std::nullopt;
    return QueryCell::blob(escape::hex(bytes));
  }
  large_value_starts();
  // Nothing is taken for a value whose run has stopped already (the work
  // before it may outlast the limit).
  if (poll.reached()) return std::nullopt;
  QueryCell cell = QueryCell::filled(QueryCell::Kind::Blob, bytes.size() * 2, [&](char* to) {
    for (std::size_t start = 0; start < bytes.size(); start += kSlice) {
      const std::size_t end = std::min(bytes.size(), start + kSlice);
      for (std::size_t i = start; i < end; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        to[2 * i] = ascii::kUpperHexDigits[b >> 4];
        to[2 * i + 1] = ascii::kUpperHexDigits[b & 0xF];
      }
      if (poll.after(end - start)) return false;
    }
    return true;
  });
  if (poll.reached()) return std::nullopt;
  return cell;
}

Error stopped(const QueryCancel& cancel) {
  return error::message(cancel.is_cancelled() ? kCancelled : kTimeLimitExceeded);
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
    return std::unexpected(error::environment_refusal(kNotACount));
  }
  return {};
}

}  // namespace query
}  // namespace tarvex
