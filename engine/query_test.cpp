/*
 * Tests QueryRows storage, the counts_only check and the slice-at-a-time text and blob conversions
 * that poll for a stop. Rows are pushed as spans of cells of one fixed width, then read back by
 * iteration, by index and by equality. counts_only is run once with its check off and once with it
 * on. The conversions run under a StopPoll built over a RunStop, which is either never reached or
 * already cancelled.
 */
#include "engine/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex {
namespace {

TEST(QueryRows, KeepsRowsInOrderAcrossChunks) {
  constexpr std::size_t kWidth = 3;
  constexpr std::size_t kRows = 70'000;  // several chunks of whole rows
  QueryRows rows(kWidth);
  rows.reserve(kRows);
  // Rows alternate between this 40-byte text and "odd", so the stored texts differ in length from
  // row to row.
  const std::string long_text(40, 'x');
  for (std::size_t i = 0; i < kRows; ++i) {
    std::vector<QueryCell> row = {QueryCell::integer(static_cast<std::int64_t>(i)),
                                  QueryCell::text(escape::text(i % 2 ? "odd" : long_text)),
                                  QueryCell::null()};
    rows.push_row(row);
  }
  ASSERT_EQ(rows.size(), kRows);
  EXPECT_EQ(rows.width(), kWidth);
  std::size_t seen = 0;
  // Iteration yields each row as a span of exactly width cells, in push order.
  for (std::span<const QueryCell> row : rows) {
    ASSERT_EQ(row.size(), kWidth);
    ASSERT_EQ(row[0].as_integer(), static_cast<std::int64_t>(seen));
    ASSERT_EQ(row[1].as_text(), seen % 2 ? "odd" : long_text);
    ASSERT_EQ(row[2].kind(), QueryCell::Kind::Null);
    ++seen;
  }
  EXPECT_EQ(seen, kRows);
  EXPECT_EQ(rows[kRows - 1][0].as_integer(), static_cast<std::int64_t>(kRows - 1));

  // A copy compares equal, and pushing one more row to it must make the two unequal.
  QueryRows copy = rows;
  EXPECT_EQ(copy, rows);
  std::vector<QueryCell> other = {QueryCell::integer(0), QueryCell::null(), QueryCell::null()};
  copy.push_row(other);
  EXPECT_NE(copy, rows);
}

TEST(QueryRows, RowsWithoutColumnsAreCounted) {
  // A width of zero still counts each pushed row, while a default-constructed QueryRows is empty.
  QueryRows rows(0);
  rows.push_row({});
  rows.push_row({});
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[1].empty());
  EXPECT_TRUE(QueryRows().empty());
}

TEST(CountsOnly, RefusesAnythingButIntegerCellsInOneColumn) {
  const std::string kRefused =
      "This database's environment allows counting rows, and the statement returned something "
      "else";
  auto make = [](const std::vector<std::string>& names, std::size_t width,
                 std::vector<QueryCell> cells) {
    QueryResult r;
    for (const auto& n : names) r.columns.push_back(escape::text(n));
    r.rows = QueryRows(width);
    // With width 0, i += width would never advance, so the guard pushes no rows. Otherwise each
    // run of width cells becomes one row.
    for (std::size_t i = 0; width != 0 && i < cells.size(); i += width) {
      r.rows.push_row(std::span<QueryCell>(cells).subspan(i, width));
    }
    return r;
  };
  struct Case {
    QueryResult result;
    bool ok;
  };
  // Only single-column results whose cells are all Integer pass, and zero rows pass too, even at
  // width 0. Two columns, a Real, a Text, a Null or no columns at all are refused.
  const std::vector<Case> cases = {
      {make({"n"}, 1, {QueryCell::integer(3)}), true},
      {make({"n"}, 1, {}), true},
      {make({"n"}, 0, {}), true},
      {make({"n", "m"}, 2, {QueryCell::integer(3), QueryCell::integer(4)}), false},
      {make({"n"}, 1, {QueryCell::integer(3), QueryCell::real(1.0)}), false},
      {make({"n"}, 1, {QueryCell::text(escape::text("3"))}), false},
      {make({"n"}, 1, {QueryCell::null()}), false},
      {make({}, 0, {}), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // With the check off every result passes. With it on, a refusal carries the fixed message and
    // the EnvironmentRefusal kind.
    EXPECT_TRUE(query::counts_only(cases[i].result, false).has_value());
    auto checked = query::counts_only(cases[i].result, true);
    EXPECT_EQ(checked.has_value(), cases[i].ok);
    if (!checked) {
      EXPECT_EQ(checked.error().display(), kRefused);
      EXPECT_EQ(checked.error().kind(), Error::Kind::EnvironmentRefusal);
    }
  }
}

}  // namespace
}  // namespace tarvex

namespace tarvex {
namespace {

// Values of several slices, with multi-byte characters, unsafe characters
// and ill-formed bytes at and around every slice boundary: converting them a
// slice at a time gives the cells that converting them whole gives.
TEST(ConversionUntilStop, SlicedValuesConvertAsWholeOnes) {
  const std::string pieces[] = {"a",  "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x1B",
                                "\"", "\xE2\x82", "\xFF",         "\x80\x80\x80\x80", "\n"};
  std::string text;
  // The index (i*7 + i/5) % 10 yields 0, 7, 4, 1, 8, then 6 at i=5, so different pieces fall at
  // each slice boundary. The text grows past three slices plus 17 bytes.
  for (std::size_t i = 0; text.size() < 3 * StopPoll::kEvery + 17; ++i) {
    text += pieces[(i * 7 + i / 5) % std::size(pieces)];
  }
  const RunStop never = RunStop::never();
  StopPoll poll(never);
  // The whole text, plus lengths at and one to three bytes past kEvery, end the value exactly at a
  // boundary or just after it. One poll serves every size because the stop is never reached.
  for (std::size_t size : {text.size(), StopPoll::kEvery + 1, StopPoll::kEvery + 2,
                           StopPoll::kEvery + 3, StopPoll::kEvery}) {
    SCOPED_TRACE(size);
    const std::string_view value(text.data(), size);
    auto sliced = query::text_until_stop(value, poll);
    ASSERT_TRUE(sliced.has_value());
    EXPECT_TRUE(*sliced == QueryCell::text(escape::text(value)));
    auto blob = query::blob_until_stop(value, poll);
    ASSERT_TRUE(blob.has_value());
    EXPECT_TRUE(*blob == QueryCell::blob(escape::hex(value)));
  }
}

TEST(ConversionUntilStop, NothingIsConvertedOnceTheStopIsReached) {
  QueryCancel cancel;
  ASSERT_TRUE(cancel.cancel().has_value());
  // The deadline is the clock's maximum, so only the earlier cancel makes the stop already
  // reached.
  const RunStop stop(cancel, RunStop::Clock::time_point::max());
  const std::string value(3 * StopPoll::kEvery, 'x');
  StopPoll poll(stop);
  EXPECT_FALSE(query::text_until_stop(value, poll).has_value());
  // Each conversion gets its own StopPoll over the same stop.
  StopPoll other(stop);
  EXPECT_FALSE(query::blob_until_stop(value, other).has_value());
}

}  // namespace
}  // namespace tarvex
