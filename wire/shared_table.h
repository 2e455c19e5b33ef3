// SharedTable: a query's result table held behind one immutable shared
// owner, as the query screen holds it. Copying one copies a pointer, so the
// core's view of its model, the shell's view model and the shell's table
// model all share the one table; a new result is a new SharedTable.
//
// The owner also keeps the table's encoding once it is known (written once,
// by the first encoder, or taken over from the bytes it was read from), so
// that a view model whose result did not change is written by copying those
// bytes and recognised on reading by comparing them, without walking the
// cells. On the wire it is exactly a QueryTable.
//
// Immutable once made; a SharedTable may be copied and read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "wire/types.h"

namespace tarvex::wire {

class SharedTable {
 public:
  // The empty table (no columns, no rows).
  SharedTable() : SharedTable(QueryTable{}) {}
  // Implicit: a table is a value of its shared form.
  SharedTable(QueryTable table) : held_(std::make_shared<Held>(std::move(table))) {}

  const QueryTable& operator*() const { return held_->table; }
  const QueryTable* operator->() const { return &held_->table; }

  // A handle to the table that shares its ownership: the same pointer for
  // every copy of this SharedTable.
  std::shared_ptr<const QueryTable> shared() const { return {held_, &held_->table}; }

  // Whether both hold the very same table (not only an equal one).
  bool same(const SharedTable& other) const { return held_ == other.held_; }

  bool operator==(const SharedTable& other) const { return same(other) || **this == *other; }
  bool operator==(const QueryTable& other) const { return **this == other; }

  // The encoding once known: made by `encode()` on first use, or the bytes
  // `adopt` was given. Safe from several threads at once.
  template <class Encode>
  std::span<const std::uint8_t> encoding(Encode&& encode) const {
    std::call_once(held_->once, [&] { held_->encoded = encode(held_->table); });
    return held_->encoded;
  }
  // A table just read from `bytes`, its exact encoding, which it keeps.
  static SharedTable adopt(QueryTable table, std::span<const std::uint8_t> bytes) {
    SharedTable out(std::move(table));
    std::call_once(out.held_->once, [&] { out.held_->encoded.assign(bytes.begin(), bytes.end()); });
    out.held_->read = true;
    return out;
  }
  // Whether the table was read from bytes (by `adopt`), so that its
  // encoding is known to read well.
  bool was_read() const { return held_->read; }

 private:
  struct Held {
    explicit Held(QueryTable t) : table(std::move(t)) {}
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    QueryTable table;
    std::once_flag once;
    std::vector<std::uint8_t> encoded;
    bool read = false;  // set before the table is shared
  };

  std::shared_ptr<Held> held_;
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
  std::shared_ptr<const QueryTable> shared() const {
    return held_ ? held_->shared() : std::shared_ptr<const QueryTable>();
  }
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
