/*
 * Checks grid output against a captured terminal installed by ScopedTerminal. Fitting is tested at
 * 40, 20 and 5 columns, along with shared caps and natural widths off a terminal or without a
 * size. The tests also cover which stream's size is used, fast ASCII measuring, empty and ragged
 * input, and styling. The block, link, hidden-note and setting printers are checked as well.
 * Expected output is built with the same SGR helpers, and plain_text strips escapes where only
 * layout matters.
 */
#include "cli/grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/output_test_support.h"
#include "cli/terminal.h"
#include "cli/width.h"

namespace tarvex::cli {
namespace {

using test::kEsc;
using test::lines_of;
using test::sgr_of;
std::string bold(std::string_view t) { return sgr_of("1", t); }
std::string dim(std::string_view t) { return sgr_of("2", t); }
std::string plain_text(std::string_view t) { return test::strip_sgr(t); }

std::vector<Cell> headings(std::initializer_list<const char*> texts) {
  std::vector<Cell> cells;
  for (const char* t : texts) cells.push_back({t, CellStyle::Bold});
  return cells;
}

Cell text(std::string t) { return {std::move(t), CellStyle::Plain}; }

// WindowSize is rows then columns; these tests always use 24 rows.
WindowSize columns(std::size_t n) { return {24, n}; }

// A grid of natural widths 2, 30 and 30.
struct WideGrid {
  std::vector<Cell> heads = headings({"id", "name", "email"});
  std::vector<Row> rows = {
      {{"1", CellStyle::RightAligned}, text(std::string(30, 'a')), text(std::string(30, 'b'))}};
};

// Floors 2, 8, 8 plus two separators need 24 of 40, so all three show. The cells get 34 columns,
// and 2 + 2·16 fills them. So each 30-wide cell is cut to 15 characters and an ellipsis, and
// "name" gets 12 spaces of fill.
TEST(PrintGrid, FitsThreeColumnsIntoForty) {
  CapturedTerminal term = CapturedTerminal::tty(columns(40));
  ScopedTerminal scope(term);
  WideGrid g;
  const std::vector<Cell> hidden = print_grid(g.heads, g.rows, 0, false);
  EXPECT_TRUE(hidden.empty());
  const std::string sep = dim(" | ");
  const std::string expected_rule =
      dim(std::string(2, '-') + "-+-" + std::string(16, '-') + "-+-" + std::string(16, '-'));
  EXPECT_EQ(term.out(), bold("id") + sep + bold("name") + std::string(12, ' ') + sep +
                            bold("email") + "\n" + expected_rule + "\n" + " 1" + sep +
                            std::string(15, 'a') + "\u2026" + sep + std::string(15, 'b') +
                            "\u2026\n");
  for (const std::string& line : lines_of(term.out())) {
    EXPECT_LE(display_width(plain_text(line)), 40u) << line;
  }
}

// The floors reach 24 with the third column, over 20, so two columns share 17: widths 2 and 15,
// cutting the cell to 14 characters and an ellipsis. print_list then adds the note.
TEST(PrintGrid, HidesWhatDoesNotFitIntoTwenty) {
  CapturedTerminal term = CapturedTerminal::tty(columns(20));
  ScopedTerminal scope(term);
  WideGrid g;
  const std::vector<Cell> hidden = print_grid(g.heads, g.rows, 0, false);
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].text, "email");
  const auto lines = lines_of(plain_text(term.out()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "id | name");
  EXPECT_EQ(lines[1], "---+----------------");
  EXPECT_EQ(lines[2], " 1 | " + std::string(14, 'a') + "\u2026");

  term.clear();
  const std::vector<std::string> names = {"id", "name", "email"};
  print_list(names, g.rows, 0, false);
  EXPECT_TRUE(term.out().ends_with("\n" + dim("1 column hidden: email") + "\n")) << term.out();
}

// The first column's floor of 8 exceeds 5, so it alone is shown at width 5.
TEST(PrintGrid, ShowsOnlyTheFirstColumnOnAVeryNarrowTerminal) {
  CapturedTerminal term = CapturedTerminal::tty(columns(5));
  ScopedTerminal scope(term);
  const std::vector<Cell> heads = headings({"created_time", "x"});
  const std::vector<Row> rows = {{text("2024-01-01 00:00"), text("y")}};
  const std::vector<Cell> hidden = print_grid(heads, rows, 0, false);
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(term.out(), bold("crea\u2026") + "\n" + dim("-----") + "\n" + "2024\u2026\n");
}

// All floors fit and 54 columns remain. The first column stops at its natural 10, so 10 + 2·cap ≤
// 54 gives cap 22.
TEST(PrintGrid, SharesOneCapAndKeepsNarrowColumnsWhole) {
  CapturedTerminal term = CapturedTerminal::tty(columns(60));
  ScopedTerminal scope(term);
  const std::vector<Cell> heads = headings({"kind", "a", "b"});
  const std::vector<Row> rows = {
      {text("0123456789"), text(std::string(50, 'x')), text(std::string(50, 'y'))}};
  print_grid(heads, rows, 0, false);
  const auto lines = lines_of(plain_text(term.out()));
  // Widths 10, 22 and 22: 10 + 22 + 22 + 6 = 60.
  EXPECT_EQ(lines[1],
            std::string(10, '-') + "-+-" + std::string(22, '-') + "-+-" + std::string(22, '-'));
  EXPECT_EQ(lines[2],
            "0123456789 | " + std::string(21, 'x') + "\u2026 | " + std::string(21, 'y') + "\u2026");
}

// Off a terminal nothing is fitted or coloured. The Dim "NULL" prints plain, and the empty last
// cell leaves " |" after trimming.
TEST(PrintGrid, PipeShowsNaturalWidthsWithoutEscapes) {
  CapturedTerminal term;  // not a terminal
  ScopedTerminal scope(term);
  WideGrid g;
  g.rows.push_back({{"22", CellStyle::RightAligned}, {"NULL", CellStyle::Dim}, text("")});
  const std::vector<Cell> hidden = print_grid(g.heads, g.rows, 80, true);
  EXPECT_TRUE(hidden.empty());
  // Natural line 2 + 30 + 30 + 6 = 68; the last column widens to make 80.
  const std::string rule = "---+-" + std::string(30, '-') + "-+-" + std::string(42, '-') + "\n";
  EXPECT_EQ(term.out(), rule + "id | name" + std::string(26, ' ') + " | email\n" + rule + " 1 | " +
                            std::string(30, 'a') + " | " + std::string(30, 'b') + "\n" +
                            "22 | NULL" + std::string(26, ' ') + " |\n");
  EXPECT_EQ(term.out().find('\x1b'), std::string::npos);
}

// A terminal with no size still gets colour but keeps natural widths.
TEST(PrintGrid, TerminalWithoutSizeKeepsColourAndNaturalWidths) {
  CapturedTerminal term = CapturedTerminal::tty(std::nullopt);
  ScopedTerminal scope(term);
  WideGrid g;
  EXPECT_TRUE(print_grid(g.heads, g.rows, 0, false).empty());
  const auto lines = lines_of(plain_text(term.out()));
  EXPECT_EQ(lines[2], " 1 | " + std::string(30, 'a') + " | " + std::string(30, 'b'));
  EXPECT_NE(term.out().find('\x1b'), std::string::npos);
}

// Each case gives 20 columns only to the stream under test and 200 to the streams after it, so
// hiding shows which size was taken. Zero rows or zero columns count as no size, leaving natural
// widths and nothing hidden.
TEST(PrintGrid, WidthFallsBackToStderrThenStdin) {
  WideGrid g;
  struct Case {
    const char* name;
    std::optional<WindowSize> out, err, in;
    bool hides;
  };
  const Case cases[] = {
      {"stdout's size", columns(20), columns(200), columns(200), true},
      {"stderr's size", std::nullopt, columns(20), columns(200), true},
      {"stdin's size", std::nullopt, std::nullopt, columns(20), true},
      {"zero columns is no size", WindowSize{24, 0}, WindowSize{24, 0}, std::nullopt, false},
      {"zero rows is no size", WindowSize{0, 20}, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    CapturedTerminal term;
    term.set(Stream::Stdout, true, c.out);
    term.set(Stream::Stderr, true, c.err);
    term.set(Stream::Stdin, true, c.in);
    ScopedTerminal scope(term);
    EXPECT_EQ(!print_grid(g.heads, g.rows, 0, false).empty(), c.hides) << c.name;
  }
}

// The texts place a control, DEL, invalid or non-ASCII byte before, inside and after 8-byte words,
// so both loops hand over to display_width at different offsets.
TEST(NaturalWidths, CountDisplayColumnsAfterLongAsciiRuns) {
  // Long runs of printable ASCII are measured a word at a time; whatever
  // follows them still counts by its display width.
  const std::vector<std::string> texts = {
      "abcdefgh",
      "abcdefgh\u65e5\u672c",
      "abcdefghijklmnop\u0301x",
      "abcdefg\x7fhijklmnop",
      "abcdefghijkl\x01mn",
      "0123456789abcdef\xff",
      "\u65e5abcdefghijklmnop",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    const std::vector<Row> rows = {{text(t)}};
    EXPECT_EQ(natural_widths(headings({"h"}), rows), std::vector<std::size_t>{display_width(t)});
  }
}

// With no rows the widths are the headings' own, 2 and 4, and rule_above puts a rule on both
// sides.
TEST(PrintGrid, PrintsHeadingAndRuleForNoRows) {
  CapturedTerminal term;
  ScopedTerminal scope(term);
  print_grid(headings({"id", "name"}), {}, 0, true);
  EXPECT_EQ(term.out(), "---+-----\nid | name\n---+-----\n");
}

// The short row ends after its one cell with no separator; the long row's third cell has no
// heading and is dropped.
TEST(PrintGrid, ShortAndLongRows) {
  CapturedTerminal term;
  ScopedTerminal scope(term);
  const std::vector<Row> rows = {{text("a")}, {text("b"), text("c"), text("extra")}};
  print_grid(headings({"x", "y"}), rows, 0, false);
  EXPECT_EQ(term.out(), "x | y\n--+--\na\nb | c\n");
}

// Widths come from the headings. "7" under "count" gets four spaces in front, and "production"
// under "environment" gets one space after its escape sequence. The last cell gets no fill.
TEST(PrintGrid, StylesCellsOnATerminal) {
  CapturedTerminal term = CapturedTerminal::tty(columns(80));
  ScopedTerminal scope(term);
  const std::vector<Row> rows = {{{"7", CellStyle::RightAligned},
                                  {"NULL", CellStyle::Dim},
                                  {"production", CellStyle::Yellow},
                                  {"write", CellStyle::Red}}};
  print_grid(headings({"count", "note", "environment", "users"}), rows, 0, false);
  const auto lines = lines_of(term.out());
  ASSERT_EQ(lines.size(), 3u);
  const std::string sep = dim(" | ");
  // The fill stays outside the escape sequences; the number is right-aligned.
  EXPECT_EQ(lines[2], "    7" + sep + dim("NULL") + sep + kEsc + "[33mproduction" + kEsc + "[0m " +
                          sep + kEsc + "[31mwrite" + kEsc + "[0m");
}

// No headings means no widths, so min_width 10 is ignored, and the heading, rule and row lines are
// all empty.
TEST(PrintGrid, NoHeadingsShowNoColumns) {
  CapturedTerminal term = CapturedTerminal::tty(columns(40));
  ScopedTerminal scope(term);
  const std::vector<Row> rows = {{text("x")}};
  EXPECT_TRUE(print_grid({}, rows, 10, false).empty());
  EXPECT_EQ(plain_text(term.out()), "\n\n\n");
}

TEST(DescribeHidden, CountsAndNamesTheColumns) {
  EXPECT_EQ(describe_hidden({}), std::nullopt);
  EXPECT_EQ(describe_hidden(headings({"email"})), "1 column hidden: email");
  EXPECT_EQ(describe_hidden(headings({"a", "b", "c"})), "3 columns hidden: a, b, c");
}

// Failure is red (31), and extra lines pass through unchanged with their own escapes. On a
// terminal Success is green (32) and Notice blue (34); on a pipe only the text and a newline
// remain.
TEST(BlockOutput, RenderAndPrintInTheKindsColours) {
  const std::vector<std::string> extra = {"first", dim("second")};
  EXPECT_EQ(render_block(BlockKind::Failure, "Oops", extra, true),
            kEsc + "[31mOops" + kEsc + "[0m\nfirst\n" + dim("second") + "\n");
  EXPECT_EQ(render_block(BlockKind::Failure, "Oops", extra, false),
            "Oops\nfirst\n" + extra[1] + "\n");

  CapturedTerminal tty = CapturedTerminal::tty(columns(80));
  {
    ScopedTerminal scope(tty);
    print_block(BlockKind::Success, "Added");
    print_block(BlockKind::Notice, "Nothing to do");
    EXPECT_EQ(dimmed("id"), dim("id"));
  }
  EXPECT_EQ(tty.out(),
            kEsc + "[32mAdded" + kEsc + "[0m\n" + kEsc + "[34mNothing to do" + kEsc + "[0m\n");
  CapturedTerminal pipe;
  ScopedTerminal scope(pipe);
  print_block(BlockKind::Success, "Added");
  EXPECT_EQ(dimmed("id"), "id");
  EXPECT_EQ(pipe.out(), "Added\n");
}

// The terminal form opens a link with the URL, shows it underlined in cyan and closes with an
// empty link.
TEST(PrintLink, HyperlinkOnATerminalAndThePlainLinkElsewhere) {
  const std::string url = "tarvex://query/0190";
  CapturedTerminal tty = CapturedTerminal::tty(columns(80));
  {
    ScopedTerminal scope(tty);
    print_link(url);
  }
  EXPECT_EQ(tty.out(), kEsc + "]8;;" + url + kEsc + "\\" + kEsc + "[4;36m" + url + kEsc + "[0m" +
                           kEsc + "]8;;" + kEsc + "\\\n");
  CapturedTerminal pipe;
  ScopedTerminal scope(pipe);
  print_link(url);
  EXPECT_EQ(pipe.out(), url + "\n");
}

// Builds a SHOW-like result with one column per name and `rows` rows, every cell holding "UTC".
QueryResult setting_result(const std::vector<const char*>& names, std::size_t rows) {
  QueryResult r;
  for (const char* n : names) r.columns.push_back(EscapedText::from_escaped(n));
  r.rows = QueryRows(names.size());
  for (std::size_t i = 0; i < rows; ++i) {
    auto row = r.rows.append_row();
    for (auto& cell : row) cell = QueryCell::text(EscapedText::from_escaped("UTC"));
  }
  return r;
}

// Rejected shapes are two rows, two cells, no rows and no columns at all; none of them print
// anything.
TEST(PrintSetting, PrintsOneSettingOrFails) {
  CapturedTerminal term;
  ScopedTerminal scope(term);
  ASSERT_TRUE(print_setting(setting_result({"TimeZone"}, 1)));
  EXPECT_EQ(term.out(), "TimeZone = UTC\n");
  term.clear();
  for (const auto& bad : {setting_result({"TimeZone"}, 2), setting_result({"a", "b"}, 1),
                          setting_result({"TimeZone"}, 0), setting_result({}, 0)}) {
    auto printed = print_setting(bad);
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error().display(), "Unexpected SHOW result: expected one setting");
  }
  EXPECT_EQ(term.out(), "");
}

}  // namespace
}  // namespace tarvex::cli
