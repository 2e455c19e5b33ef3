// Conversions between wire and engine types: every cell kind (the text NULL
// against the null cell), result tables, shapes, edits, table names, widths.
#include "core/convert.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tarvex::app {
namespace {

TEST(Convert, CellsKeepTheirPlainTextAndKind) {
  struct Case {
    const char* label;
    QueryCell cell;
    wire::TableCell expected;
  };
  // The null cell and the text "NULL" give the same text and differ only in kind; the decimal
  // keeps its trailing zero, the text "7" stays Other because the kind follows the cell and not
  // its text, and escape::text writes the tab and quotes as backslash escapes with no surrounding
  // quotes.
  const Case cases[] = {
      {"null", QueryCell::null(), {"NULL", wire::CellKind::Null}},
      {"the text NULL",
       QueryCell::text(EscapedText::visible("NULL")),
       {"NULL", wire::CellKind::Other}},
      {"integer", QueryCell::integer(-42), {"-42", wire::CellKind::Number}},
      {"real", QueryCell::real(1.5), {"1.5", wire::CellKind::Number}},
      {"decimal",
       QueryCell::decimal(EscapedText::from_escaped("3.140")),
       {"3.140", wire::CellKind::Number}},
      {"boolean", QueryCell::boolean(true), {"true", wire::CellKind::Other}},
      {"text without quotes, escapes kept",
       QueryCell::text(escape::text("a\tb \"c\"")),
       {"a\\tb \\\"c\\\"", wire::CellKind::Other}},
      {"number as text", QueryCell::text(EscapedText::visible("7")), {"7", wire::CellKind::Other}},
      {"blob", QueryCell::blob(HexBytes::from_digits("00AB")), {"X'00AB'", wire::CellKind::Other}},
      {"empty text", QueryCell::text(EscapedText()), {"", wire::CellKind::Other}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(to_wire(c.cell), c.expected);
  }
}

TEST(Convert, ResultBecomesTableWithEscapedColumnsAndEveryRow) {
  QueryResult result;
  // The second name holds a real newline, which arrives as a backslash and n since columns keep
  // their escaped text.
  result.columns = {escape::text("id"), escape::text("na\nme")};
  result.rows = QueryRows(2);
  std::array<QueryCell, 2> first{QueryCell::integer(1), QueryCell::text(escape::text("x"))};
  std::array<QueryCell, 2> second{QueryCell::integer(2), QueryCell::null()};
  result.rows.push_row(first);
  result.rows.push_row(second);
  // A kind other than the default, to show that the statement kind does not reach the table.
  result.kind = StatementKind::SqliteQueryPlan;

  // Dereferencing the shared table gives the columns and rows to check; with only two rows the
  // reservation after 64 sample rows never happens.
  const wire::QueryTable table = *to_wire(result);
  EXPECT_EQ(table.columns, (std::vector<std::string>{"id", "na\\nme"}));
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0], (std::vector<wire::TableCell>{{"1", wire::CellKind::Number},
                                                         {"x", wire::CellKind::Other}}));
  EXPECT_EQ(table.rows[1], (std::vector<wire::TableCell>{{"2", wire::CellKind::Number},
                                                         {"NULL", wire::CellKind::Null}}));

  // A result with no columns and no rows compares equal to the empty table.
  EXPECT_EQ(to_wire(QueryResult{}), wire::QueryTable{});
}

TEST(Convert, DialectsDirectionsAndSortsBothWays) {
  EXPECT_EQ(to_wire(SqlDialect::Sqlite), wire::Dialect::Sqlite);
  EXPECT_EQ(to_wire(SqlDialect::Postgres), wire::Dialect::Postgres);
  EXPECT_EQ(to_engine(wire::Dialect::Sqlite), SqlDialect::Sqlite);
  EXPECT_EQ(to_engine(wire::Dialect::Postgres), SqlDialect::Postgres);

  EXPECT_EQ(to_wire(edit::SortDirection::Ascending), wire::SortDirection::Ascending);
  EXPECT_EQ(to_wire(edit::SortDirection::Descending), wire::SortDirection::Descending);
  EXPECT_EQ(to_engine(wire::SortDirection::Ascending), edit::SortDirection::Ascending);
  EXPECT_EQ(to_engine(wire::SortDirection::Descending), edit::SortDirection::Descending);

  const edit::ColumnSort sort{7, edit::SortDirection::Descending};
  EXPECT_EQ(to_wire(sort), (wire::ColumnSort{7, wire::SortDirection::Descending}));
  // Mapping out and back gives the same sort, column 7 descending.
  EXPECT_EQ(to_engine(to_wire(sort)), sort);
}

TEST(Convert, EditsKeepTheirVariant) {
  const wire::ColumnSort sort{3, wire::SortDirection::Descending};
  // Each wire edit becomes the engine edit of the same name; SortBy carries its column 3 and
  // direction across.
  EXPECT_EQ(to_engine(wire::QueryEdit(wire::QueryEdit::SortBy{sort})),
            edit::QueryEdit(edit::SortBy{{3, edit::SortDirection::Descending}}));
  EXPECT_EQ(to_engine(wire::QueryEdit(wire::QueryEdit::Unsorted{})),
            edit::QueryEdit(edit::Unsorted{}));
  EXPECT_EQ(to_engine(wire::QueryEdit(wire::QueryEdit::NextPage{})),
            edit::QueryEdit(edit::NextPage{}));
  EXPECT_EQ(to_engine(wire::QueryEdit(wire::QueryEdit::PreviousPage{})),
            edit::QueryEdit(edit::PreviousPage{}));
}

TEST(Convert, Shapes) {
  // A default shape maps to the default wire shape.
  EXPECT_EQ(to_wire(edit::QueryShape{}), wire::QueryShape{});
  // Every present field passes through: editable, the sort of column 1 ascending and both page
  // numbers unchanged.
  const edit::QueryShape full{true, edit::ColumnSort{1, edit::SortDirection::Ascending},
                              edit::Page{100, 200}};
  EXPECT_EQ(to_wire(full),
            (wire::QueryShape{true, wire::ColumnSort{1, wire::SortDirection::Ascending},
                              wire::Page{100, 200}}));
  // Editable with neither sort nor page keeps both absent on the wire.
  const edit::QueryShape unpaged{true, std::nullopt, std::nullopt};
  EXPECT_EQ(to_wire(unpaged), (wire::QueryShape{true, std::nullopt, std::nullopt}));
}

TEST(Convert, TableNamesAndWidths) {
  // Without a schema the wire table has none; the name arrives as its escaped text.
  EXPECT_EQ(to_wire(TableName{std::nullopt, escape::text("users")}),
            (wire::DatabaseTable{std::nullopt, "users"}));
  // The quote in the name arrives backslash-escaped, while the schema passes as plain text.
  EXPECT_EQ(to_wire(TableName{escape::text("public"), escape::text("a\"b")}),
            (wire::DatabaseTable{"public", "a\\\"b"}));

  // The stored position 2 becomes column 2; the width 140 is copied unchanged.
  EXPECT_EQ(to_wire(widths::ColumnWidth{2, 140}), (wire::ColumnWidth{2, 140}));
  EXPECT_EQ(to_engine(wire::ColumnWidth{5, 90}), (widths::ColumnWidth{5, 90}));
}

}  // namespace
}  // namespace tarvex::app
