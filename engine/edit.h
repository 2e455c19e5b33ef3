// Sort and page edits of SQL text: what a query text allows (its shape: one
// editable query, its sort, its page) and the rewrite of its top-level ORDER BY
// or LIMIT/OFFSET clause for one edit. A rewrite is a splice: every byte
// outside the replaced clause stays as the user wrote it.
// Stateless functions; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/dialect.h"
#include "engine/error.h"
#include "engine/statement.h"

namespace tarvex::edit {

enum class SortDirection : std::uint8_t { Ascending, Descending };

// "ASC" or "DESC".
std::string_view as_sql(SortDirection direction);

struct ColumnSort {
  std::uint32_t column = 0;  // 0-based index of the result column
  SortDirection direction = SortDirection::Ascending;
  friend bool operator==(const ColumnSort&, const ColumnSort&) = default;
};

struct Page {
  std::uint64_t limit = 100;  // rows per page, never 0
  std::uint64_t offset = 0;   // rows skipped
  friend bool operator==(const Page&, const Page&) = default;
};

// The default shape is not editable, with no sort and no page.
struct QueryShape {
  bool editable = false;           // the text is exactly one query that edits keep valid
  std::optional<ColumnSort> sort;  // the sort it has, when expressible here
  std::optional<Page> page;        // the page it shows, when it can be paged
  friend bool operator==(const QueryShape&, const QueryShape&) = default;
};

// One edit; the variants in the order SortBy, Unsorted, NextPage, PreviousPage.
struct SortBy {
  ColumnSort sort;
  friend bool operator==(const SortBy&, const SortBy&) = default;
};
struct Unsorted {
  friend bool operator==(const Unsorted&, const Unsorted&) = default;
};
struct NextPage {
  friend bool operator==(const NextPage&, const NextPage&) = default;
};
struct PreviousPage {
  friend bool operator==(const PreviousPage&, const PreviousPage&) = default;
};
using QueryEdit = std::variant<SortBy, Unsorted, NextPage, PreviousPage>;

// The shape of the text in `dialect`. Never fails: a text that is not exactly
// one query has the default shape.
QueryShape query_shape(std::string_view sql, SqlDialect dialect);

// The text rewritten for `edit`, or the reason it cannot be.
std::expected<std::string, Error> apply_edit(std::string_view sql, SqlDialect dialect,
                                             const QueryEdit& edit);

// The same two from the tree of a checked text, without parsing it again.
QueryShape query_shape(const statement::Checked& checked);
std::expected<std::string, Error> apply_edit(const statement::Checked& checked,
                                             const QueryEdit& edit);

}  // namespace tarvex::edit
