// Running one read-only statement: the result type shared by both databases
// (QueryResult with its compact row storage), the errors of an interrupted
// statement and of a counts-only caller, and the SQLite execution.
// QueryResult is a plain value; query::sqlite blocks on its caller's thread
// and shares only the QueryCancel with other threads.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/cancel.h"
#include "engine/dialect.h"
#include "engine/error.h"
#include "engine/escape.h"
#include "engine/parameters.h"
#include "engine/statement.h"

namespace tarvex {

// The rows of a result, one cell per column each. Cells are kept row after
// row in chunks of up to 2 MiB (whole rows each), so a large result
// costs one 16-byte cell per value, no per-row allocation and no copying
// as it grows. Reads like a vector of rows: rows.size(), rows[i][j],
// for (std::span<const QueryCell> row : rows).
class QueryRows {
 public:
  QueryRows() = default;
  // No rows yet, `width` cells per row.
  explicit QueryRows(std::size_t width)
      : width_(width),
        rows_per_chunk_(width == 0 ? 0 : std::max<std::size_t>(1, kChunkCells / width)) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::size_t width() const { return width_; }
  std::span<const QueryCell> operator[](std::size_t row) const {
    assert(row < count_);
    if (width_ == 0) return {};
    const auto& chunk = chunks_[row / rows_per_chunk_];
    return std::span<const QueryCell>(chunk).subspan((row % rows_per_chunk_) * width_, width_);
  }

  // Appends a row, moving its cells out of `row` (exactly width() of them).
  void push_row(std::span<QueryCell> row);
  // Appends a row of width() Null cells and returns it to be filled in; the
  // span is valid until the next append.
  std::span<QueryCell> append_row();
  // A hint that about `rows` rows in all will be pushed.
  void reserve(std::size_t rows) {
    if (rows_per_chunk_ != 0) chunks_.reserve((rows + rows_per_chunk_ - 1) / rows_per_chunk_);
  }

  class Iterator {
   public:
    using value_type = std::span<const QueryCell>;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const QueryRows* rows, std::size_t index) : rows_(rows), index_(index) {}
    value_type operator*() const { return (*rows_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++index_;
      return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

   private:
    const QueryRows* rows_ = nullptr;
    std::size_t index_ = 0;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, count_); }

  // Same width and the same cells in the same rows.
  friend bool operator==(const QueryRows& a, const QueryRows& b);

 private:
  // Allocates cell storage; a block of a whole chunk (2 MiB) is aligned to
  // and advised as a huge page, which makes filling a large result several
  // times faster than touching it 4 KiB page by 4 KiB page.
  static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
  static void* allocate_bytes(std::size_t bytes);
  static void deallocate_bytes(void* p, std::size_t bytes) noexcept;
  template <class T>
  struct ChunkAllocator {
    using value_type = T;
    ChunkAllocator() = default;
    template <class U>
    ChunkAllocator(const ChunkAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_bytes(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { deallocate_bytes(p, n * sizeof(T)); }
    friend bool operator==(const ChunkAllocator&, const ChunkAllocator&) { return true; }
  };

  using Chunk = std::vector<QueryCell, ChunkAllocator<QueryCell>>;
  static constexpr std::size_t kChunkCells = kChunkBytes / sizeof(QueryCell);
  std::size_t width_ = 0;
  std::size_t rows_per_chunk_ = 0;
  std::size_t count_ = 0;
  std::vector<Chunk> chunks_;
};

// One statement's result: escaped column names in result order, the rows in
// the order returned, and the accepted statement's kind.
struct QueryResult {
  std::vector<EscapedText> columns;
  QueryRows rows;
  StatementKind kind = StatementKind::Query;
  friend bool operator==(const QueryResult&, const QueryResult&) = default;
};

namespace query {

inline constexpr std::string_view kCancelled = "Query was cancelled";
inline constexpr std::string_view kTimeLimitExceeded = "Query exceeded its time limit";

// kCancelled when the handle is cancelled, else kTimeLimitExceeded.
Error stopped(const QueryCancel& cancel);

// The Text cell of escape::text and the Blob cell of escape::hex of one
// value, built a slice at a time with the stop looked at between slices, so
// that converting a cell of hundreds of megabytes ends soon after a cancel or
// the deadline. Nothing once the stop is reached.
std::optional<QueryCell> text_until_stop(std::string_view text, StopPoll& poll);
std::optional<QueryCell> blob_until_stop(std::string_view bytes, StopPoll& poll);
// Copies `size` bytes from `from` to `to` a slice at a time; false once the
// stop is reached.
bool copy_until_stop(const char* from, std::size_t size, char* to, StopPoll& poll);

// Called by the conversions as a value of more than one slice starts
// converting; calls the hook, if any.
void large_value_starts();
// For tests: `hook` is called on the running thread each time a value of more
// than a mebibyte starts converting (both databases). An empty hook removes
// it.
void set_large_value_hook(std::function<void()> hook);

inline constexpr std::string_view kNotACount =
    "This database's environment allows counting rows, and the statement returned something "
    "else";

// Nothing to check unless counts_only; then the result must have exactly one
// column and only Integer cells, else an environment refusal, kNotACount.
std::expected<void, Error> counts_only(const QueryResult& result, bool counts_only);

// The failures of a statement that the database could not prepare, and of
// one that returns no columns, whichever database it runs on.
inline constexpr std::string_view kPrepareFailed =
    "Could not prepare query; provide one SQL statement";
inline constexpr std::string_view kNoColumns =
    "Only read-only statements returning columns are supported";

// Runs one read-only statement against the SQLite file at `path` (absolute,
// an existing regular file). Opens and closes its own read-only connection.
std::expected<QueryResult, Error> sqlite(std::string_view path, std::string_view sql,
                                         const QueryParameters& parameters, QueryTimeout timeout,
                                         Allowed allowed, const QueryCancel& cancel);

// The same for a text the caller checked (statement::check) under `stop`,
// whose deadline started before the check: the statement of `checked` is
// run as it stands, with its counts-only rule.
std::expected<QueryResult, Error> sqlite(std::string_view path, const statement::Checked& checked,
                                         const QueryParameters& parameters,
                                         const statement::Stop& stop);

}  // namespace query
}  // namespace tarvex
