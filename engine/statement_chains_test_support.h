// Test helper: chain shapes, texts the databases may recurse on once per
// link, for the tests that run every text the read-only check accepts
// against the real databases at growing lengths. Header-only; for tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/statement.h"

namespace tarvex::test {

inline std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct ChainShape {
  const char* name;
  std::function<std::string(std::size_t)> text;  // the text with n links
  std::size_t longest = 300000;                  // the longest length tried
  // The check leaves long chains of this shape to the database's own limit
  // (left-deep operator chains, compound queries, joins).
  bool database_limits = false;
};

// Test output names a shape by its name.
inline void PrintTo(const ChainShape& shape, std::ostream* out) { *out << shape.name; }

// The shape, with its length left to the database's own limit.
inline ChainShape limited_by_database(ChainShape shape) {
  shape.database_limits = true;
  return shape;
}

// `head`, then n times `link`, then `tail`.
inline ChainShape chain(const char* name, const std::string& head, const std::string& link,
                        const std::string& tail = "", std::size_t longest = 300000) {
  return ChainShape{name, [=](std::size_t n) { return head + repeat(link, n) + tail; }, longest};
}

// `head`, n times `open`, `middle`, n times `close`, `tail`.
inline ChainShape nest(const char* name, const std::string& head, const std::string& open,
                       const std::string& middle, const std::string& close,
                       const std::string& tail = "", std::size_t longest = 300000) {
  return ChainShape{
      name,
      [=](std::size_t n) { return head + repeat(open, n) + middle + repeat(close, n) + tail; },
      longest};
}

// WITH a0 AS (SELECT 1 AS a), a1 AS (SELECT * FROM <k parentheses> a0 ...),
// ... SELECT * FROM a<n-1>: each expression refers to the one before it
// through `k` derived tables.
inline ChainShape cte_chain(const char* name, std::size_t k, std::size_t longest) {
  return ChainShape{name,
                    [=](std::size_t n) {
                      std::string s = "WITH a0 AS (SELECT 1 AS a)";
                      for (std::size_t i = 1; i < n; ++i) {
                        s += ", a" + std::to_string(i) + " AS (SELECT * FROM " +
                             repeat("(SELECT * FROM ", k) + "a" + std::to_string(i - 1) +
                             repeat(") AS s", k) + ")";
                      }
                      return s + " SELECT * FROM a" + std::to_string(n == 0 ? 0 : n - 1);
                    },
                    longest};
}

// The lengths tried: every length up to the shape's longest, from a few
// links to far beyond any nesting limit.
inline std::vector<std::size_t> chain_lengths(const ChainShape& shape) {
  std::vector<std::size_t> out;
  for (std::size_t n : {1, 10, 100, 300, 1000, 2000, 3000, 10000, 30000, 100000, 300000})
    if (n <= shape.longest) out.push_back(n);
  return out;
}

// Checks every length of every shape in `dialect` and calls `run` on each
// text the check accepts; a refusal must be a parse failure, and a shape
// the check bounds must be refused at its longest.
inline void run_accepted_chains(std::span<const ChainShape> shapes, SqlDialect dialect,
                                const std::function<void(const std::string&)>& run) {
  for (const auto& shape : shapes) {
    bool refused_at_some_length = false;
    for (std::size_t n : chain_lengths(shape)) {
      SCOPED_TRACE(::testing::Message() << shape.name << " x " << n);
      const std::string sql = shape.text(n);
      auto checked = statement::parse_read_only(sql, dialect, false);
      if (!checked) {
        EXPECT_EQ(checked.error().message(), "Could not parse the SQL statement");
        refused_at_some_length = true;
        continue;
      }
      run(sql);
    }
    if (!shape.database_limits) {
      EXPECT_TRUE(refused_at_some_length) << shape.name << ": the longest chain was accepted";
    }
  }
}

}  // namespace tarvex::test
