// SharedTable: a query's result table held behind one immutable shared
// owner, as the query screen holds it. Copying one copies a pointer, so the
// core's model, its answers, the shell's view model and the shell's table
// model all share the one table; a new result is a new SharedTable.
//
// The table is held in its compact form: its exact encoding (one block of
// bytes, on the wire exactly a QueryTable) with the column names beside it.
// Cells are read from the block through an index of where each row starts,
// made on first use; nothing is made per cell. The block is the table's own
// copy, or bytes it shares with their owner (the frame it was read from), so
// that a table read once is held once. Writing one copies the block;
// reading one again from the same bytes is recognised by comparing them.
//
// The plain QueryTable (operator*) is made from the block only when asked
// for, for code that wants plain values (tests, mostly); the screens read
// cells instead.
//
// Immutable once made; a SharedTable may be copied and read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wire/table.h"

namespace tarvex::wire {

// One cell as the block holds it: a view of its text, valid while a
// SharedTable holding the block lives.
struct CellText {
  std::string_view text;
  CellKind kind = CellKind::Null;
  bool operator==(const CellText&) const = default;
};

// Where a table's rows are in its block, as the writer or the reader found
// them: the column names, the number of rows and the offset of the first row.
struct TableLayout {
  std::vector<std::string> columns;
  std::size_t rows = 0;
  std::size_t rows_at = 0;
};

class SharedTable {
 public:
  // The empty table (no columns, no rows).
  SharedTable();
  // Implicit: a table is a value of its shared form. Encoded at once; the
  // plain table is kept too, as the caller had it anyway.
  SharedTable(QueryTable table);

  // The table's block: `bytes`, its exact encoding, which `owner` keeps
  // alive and never changes. `layout` must be what the bytes hold.
  static SharedTable of_block(std::shared_ptr<const void> owner,
                              std::span<const std::uint8_t> bytes, TableLayout layout, bool read);

  const std::vector<std::string>& columns() const { return held_->columns; }
  std::size_t row_count() const { return held_->rows; }
  // The cells of row `row` (< row_count()); rows may be short.
  std::size_t cell_count(std::size_t row) const;
  // Cell `column` (< cell_count(row)) of row `row`.
  CellText cell(std::size_t row, std::size_t column) const;

  // The table's exact encoding.
  std::span<const std::uint8_t> bytes() const { return held_->bytes; }

  // The plain table, made from the block on first use.
  const QueryTable& operator*() const;
  const QueryTable* operator->() const { return &**this; }

  // A handle to the table that shares its ownership: the same pointer for
  // every copy of this SharedTable.
  std::shared_ptr<const void> shared() const { return held_; }

  // Whether both hold the very same table (not only an equal one).
  bool same(const SharedTable& other) const { return held_ == other.held_; }

  // The encoding is one-to-one, so equal bytes are equal tables.
  bool operator==(const SharedTable& other) const;
  bool operator==(const QueryTable& other) const;

  // Whether the table was read from bytes (so that its block is known to
  // read well).
  bool was_read() const { return held_->read; }

 private:
  struct Held {
    Held() = default;
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    std::shared_ptr<const void> owner;
    std::span<const std::uint8_t> bytes;
    std::vector<std::string> columns;
    std::size_t rows = 0;
    std::size_t rows_at = 0;
    bool read = false;

    // Where each row starts in `bytes`, made on first use.
    std::once_flag indexed;
    std::vector<std::uint32_t> starts;
    std::vector<std::uint64_t> wide_starts;  // for blocks of 4 GiB or more

    // The plain table, made on first use (or kept from the start).
    std::once_flag decoded_once;
    std::optional<QueryTable> decoded;
  };

  explicit SharedTable(std::shared_ptr<Held> held) : held_(std::move(held)) {}
  const Held& indexed() const;
  std::size_t row_start(std::size_t row) const;

  std::shared_ptr<Held> held_;
};

// Builds a table's block cell by cell, in the encoding's order: the core's
// conversion of a result writes each cell's text once, straight into the
// block.
class TableWriter {
 public:
  explicit TableWriter(const std::vector<std::string>& columns);

  // Makes room for `more` rows like the average of those written so far.
  void reserve_rows(std::size_t more);
  // Starts the next row, of `cells` cells.
  void row(std::size_t cells);
  // Starts a cell: its text is appended to the returned buffer, then
  // end_cell gives its kind.
  std::string& begin_cell();
  void end_cell(CellKind kind);
  void cell(std::string_view text, CellKind kind) {
    begin_cell().append(text);
    end_cell(kind);
  }

  SharedTable finish() &&;

 private:
  std::shared_ptr<std::string> out_;
  TableLayout layout_;
  std::size_t text_at_ = 0;  // where the open cell's text starts
};

// The query screen's result: an optional table, read and written as one
// (`std::optional<QueryTable>` on the wire), held as a SharedTable.
class SharedResult {
 public:
  // Implicit, as an optional's: absent, or present with a table.
  SharedResult() = default;
  SharedResult(std::nullopt_t) {}
  SharedResult(QueryTable table) : held_(SharedTable(std::move(table))) {}
  SharedResult(SharedTable table) : held_(std::move(table)) {}
  SharedResult(std::optional<QueryTable> table) {
    if (table) held_.emplace(std::move(*table));
  }

  bool has_value() const { return held_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const QueryTable& operator*() const { return **held_; }
  const QueryTable* operator->() const { return held_->operator->(); }
  void reset() { held_.reset(); }

  // The table's shared owner (see SharedTable::shared); null when absent.
  std::shared_ptr<const void> shared() const {
    return held_ ? held_->shared() : std::shared_ptr<const void>();
  }
  // The table, which must be present.
  const SharedTable& table() const { return *held_; }
  // The value as the encoding reads and writes it.
  std::optional<SharedTable>& held() { return held_; }
  const std::optional<SharedTable>& held() const { return held_; }

  bool operator==(const SharedResult&) const = default;
  bool operator==(const QueryTable& table) const { return held_ && *held_ == table; }
  bool operator==(std::nullopt_t) const { return !held_; }

 private:
  std::optional<SharedTable> held_;
};

}  // namespace tarvex::wire
