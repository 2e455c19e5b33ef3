// A view model read again into the one held: a result whose bytes did not
// change is kept as the very table held (no cell read), one whose bytes did
// is read afresh; either way the value read is the one the bytes hold, and
// the bytes written are those of the plain table. The compact form: every
// cell read from a table's block (made, read, read in place, or written cell
// by cell) is the plain table's cell byte for byte, and bad bytes fail as
// the plain table's reading fails.
#include "wire/shared_table.h"

#include <gtest/gtest.h>

#include <string>

#include "wire/codec.h"
#include "wire/random_values_test_support.h"
#include "wire/shell_values.h"

namespace tarvex::wire {
namespace {

QueryTable rows(int count, const std::string& prefix) {
  QueryTable table{.columns = {"id", "name"}, .rows = {}};
  for (int row = 0; row < count; ++row) {
    table.rows.push_back(
        {{std::to_string(row), CellKind::Number}, {prefix + std::to_string(row), CellKind::Other}});
  }
  return table;
}

ViewModel showing(const std::string& sql, SharedResult result) {
  QueryScreen screen;
  screen.database_id = "db";
  screen.sql = sql;
  screen.result = std::move(result);
  ViewModel view;
  view.app_name = "Tarvex";
  view.screen = Screen::Query{std::move(screen)};
  return view;
}

const SharedResult& resultOf(const ViewModel& view) {
  return view.screen.get_if<Screen::Query>()->screen.result;
}

TEST(WireSharedTable, ReadingAgainKeepsAnUnchangedResultAndReadsAChangedOne) {
  struct Case {
    const char* name;
    SharedResult next;
    bool kept;
  };
  const Case cases[] = {
      {"the same rows", rows(50, "row "), true},
      {"one text longer", rows(50, "rows "), false},
      {"one row fewer", rows(49, "row "), false},
      {"no result", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewModel held;
    ASSERT_EQ(decode_into(held, encode(showing("SELECT 1", rows(50, "row "))), Mode::shell()),
              std::nullopt);
    const auto first = resultOf(held).shared();
    ASSERT_NE(first, nullptr);

    const ViewModel next = showing("SELECT 1 -- edited", c.next);
    ASSERT_EQ(decode_into(held, encode(next), Mode::shell()), std::nullopt);
    EXPECT_EQ(held, next);
    EXPECT_EQ(resultOf(held).shared() == first, c.kept);
  }
}

TEST(WireSharedTable, WritesThePlainTablesBytes) {
  test::Rng rng(20261216);
  for (int i = 0; i < 50; ++i) {
    const auto table = test::random_value<std::optional<QueryTable>>(rng);
    const SharedResult shared(table);
    // Twice: once walking the table, once from the bytes it keeps.
    EXPECT_EQ(encode(shared), encode(table));
    EXPECT_EQ(encode(shared), encode(table));
    auto read = decode<SharedResult>(encode(table), Mode::shell());
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, shared);
  }
}

// Every cell read from the block, in the order of the plain table.
QueryTable cellsOf(const SharedTable& table) {
  QueryTable out{.columns = table.columns(), .rows = {}};
  for (std::size_t row = 0; row < table.row_count(); ++row) {
    std::vector<TableCell>& cells = out.rows.emplace_back();
    for (std::size_t column = 0; column < table.cell_count(row); ++column) {
      const CellText cell = table.cell(row, column);
      cells.push_back({std::string(cell.text), cell.kind});
    }
  }
  return out;
}

// Tables whose cells are easy to misread from a block: empty texts next to
// nulls, a text "NULL", blob digits, multi-byte and long texts, short and
// empty rows, no columns.
const QueryTable kAwkward[] = {
    {},
    {.columns = {"a"}, .rows = {}},
    {.columns = {"", "é"}, .rows = {{{"", CellKind::Other}, {"NULL", CellKind::Null}}}},
    {.columns = {"id", "text", "blob"},
     .rows = {{{"1", CellKind::Number}, {"NULL", CellKind::Other}, {"X'00AB'", CellKind::Other}},
              {{"-2.5e-7", CellKind::Number}, {"", CellKind::Other}, {"", CellKind::Null}},
              {},
              {{"only one", CellKind::Other}},
              {{std::string(70000, 'w'), CellKind::Other},
               {"a\\nb \\u{7}", CellKind::Other},
               {"日本語 🙂", CellKind::Other}}}},
};

TEST(WireSharedTable, CellsReadFromTheBlockAreThoseOfThePlainTable) {
  for (const QueryTable& table : kAwkward) {
    const Bytes bytes = encode(table);
    SCOPED_TRACE(bytes.size());
    // Made from the plain table, read in each mode, and read sharing the
    // bytes' owner.
    const SharedTable made(table);
    EXPECT_EQ(cellsOf(made), table);
    for (const Mode* mode : {&Mode::core(), &Mode::shell()}) {
      auto read = decode<SharedTable>(bytes, *mode);
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(cellsOf(*read), table);
      EXPECT_EQ(**read, table);
      EXPECT_EQ(*read, made);
    }
    auto owner = std::make_shared<const Bytes>(encode(std::optional<QueryTable>(table)));
    std::optional<SharedTable> shared;
    ASSERT_EQ(decode_into(shared, std::span<const std::uint8_t>(*owner), Mode::shell(), owner),
              std::nullopt);
    EXPECT_EQ(cellsOf(*shared), table);
  }
}

TEST(WireSharedTable, ATableReadWithItsInputsOwnerKeepsItsCellsThere) {
  const ViewModel view = showing("SELECT 1", rows(20, "row "));
  auto owner = std::make_shared<const Bytes>(encode(view));
  const std::span<const std::uint8_t> input(*owner);
  ViewModel held;
  ASSERT_EQ(decode_into(held, input, Mode::shell(), owner), std::nullopt);
  ASSERT_TRUE(resultOf(held));
  const std::span<const std::uint8_t> block = resultOf(held).table().bytes();
  EXPECT_GE(block.data(), input.data());
  EXPECT_LE(block.data() + block.size(), input.data() + input.size());
  EXPECT_EQ(owner.use_count(), 2) << "the table holds the input";
  EXPECT_EQ(cellsOf(resultOf(held).table()), rows(20, "row "));

  // Another result lets the input go; reading copies when there is no owner.
  ASSERT_EQ(decode_into(held, encode(showing("SELECT 2", rows(3, "x"))), Mode::shell()),
            std::nullopt);
  EXPECT_EQ(owner.use_count(), 1);
  EXPECT_EQ(cellsOf(resultOf(held).table()), rows(3, "x"));
}

TEST(WireSharedTable, WritingCellByCellGivesThePlainTablesBytes) {
  for (const QueryTable& table : kAwkward) {
    TableWriter writer(table.columns);
    for (std::size_t row = 0; row < table.rows.size(); ++row) {
      if (row == 1) writer.reserve_rows(table.rows.size() - 1);
      writer.row(table.rows[row].size());
      for (const TableCell& cell : table.rows[row]) writer.cell(cell.text, cell.kind);
    }
    const SharedTable written = std::move(writer).finish();
    EXPECT_EQ(encode(written), encode(table));
    EXPECT_EQ(written.columns(), table.columns);
    EXPECT_EQ(cellsOf(written), table);
    EXPECT_EQ(*written, table);
  }
}

// A table read from bad bytes fails as the plain table's reading does, with
// the same text, in each mode: its cells are checked, not only skipped.
TEST(WireSharedTable, BadBytesFailAsThePlainTablesReadingDoes) {
  const Bytes good = encode(kAwkward[3]);
  std::vector<Bytes> bad;
  for (std::size_t cut = 0; cut < good.size(); cut += 97)
    bad.emplace_back(good.begin(), good.begin() + cut);
  test::Rng rng(20261216);
  for (int i = 0; i < 400; ++i) {
    Bytes changed = good;
    changed[rng() % changed.size()] = static_cast<std::uint8_t>(rng());
    bad.push_back(std::move(changed));
  }
  // An invalid UTF-8 byte in a cell's text, and a kind out of range.
  Bytes text = encode(QueryTable{{"a"}, {{{"ab", CellKind::Other}}}});
  Bytes kind = text;
  text[text.size() - 5] = 0xFF;
  kind[kind.size() - 4] = 7;
  bad.push_back(text);
  bad.push_back(kind);
  for (const Bytes& bytes : bad) {
    for (const Mode* mode : {&Mode::core(), &Mode::shell()}) {
      const auto plain = decode<QueryTable>(bytes, *mode);
      const auto shared = decode<SharedTable>(bytes, *mode);
      ASSERT_EQ(plain.has_value(), shared.has_value());
      if (plain) {
        EXPECT_EQ(**shared, *plain);
        EXPECT_EQ(cellsOf(*shared), *plain);
      } else {
        EXPECT_EQ(shared.error(), plain.error());
      }
    }
  }
}

}  // namespace
}  // namespace tarvex::wire
