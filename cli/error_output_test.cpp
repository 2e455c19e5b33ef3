/*
 * Tests SqlExcerpt::make on a table of lines, columns, lengths and rooms, then print_error on
 * captured terminals. A default CapturedTerminal stands for a file, with no colour and no room;
 * CapturedTerminal::tty stands for a terminal of the given size. The last two tests run real
 * SQLite and the real read-only check, so their diagnoses reach print_error the way they do in
 * use. Colour sequences in expected text are spelled with sgr_of.
 */
#include "cli/error_output.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "cli/grid.h"
#include "cli/output_test_support.h"
#include "cli/terminal.h"
#include "cli/width.h"
#include "engine/query.h"
#include "engine/statement.h"
#include "testing/temp_dir.h"

namespace tarvex::cli {
namespace {

using test::sgr_of;
const std::string kEllipsis = "\u2026";

}  // namespace

// Lets gtest print an excerpt readably when a comparison fails; it sits in tarvex::cli so
// argument-dependent lookup finds it.
void PrintTo(const SqlExcerpt& e, std::ostream* os) {
  *os << "{\"" << e.text << "\", offset " << e.offset << ", width " << e.width << "}";
}

namespace {

TEST(SqlExcerpt, PlacesTheCaretsInDisplayColumns) {
  struct Case {
    const char* name;
    std::string line;
    std::size_t column, length;
    std::optional<std::size_t> room;
    SqlExcerpt expected;
  };
  // Every character here is one column wide, so character counts and column counts agree in the
  // long-line cases.
  const std::string long_line = "SELECT " + std::string(293, 'a');  // 300 characters
  const Case cases[] = {
      {"plain word", "SELECT * FORM users", 10, 4, std::nullopt, {"SELECT * FORM users", 9, 4}},
      {"tabs become one blank each", "\tSELECT\tx", 9, 1, std::nullopt, {" SELECT x", 8, 1}},
      {"carriage return inside the line is escaped",
       "SELECT 'a\rb', x",
       15,
       1,
       std::nullopt,
       {"SELECT 'a\\u{d}b', x", 18, 1}},
      {"control character escaped", "a\x01z", 3, 1, std::nullopt, {"a\\u{1}z", 6, 1}},
      {"wide emoji of UTF-16 length 2",
       "SELECT \U0001f600 x",
       8,
       2,
       std::nullopt,
       {"SELECT \U0001f600 x", 7, 2}},
      {"narrow character outside the BMP",
       "SELECT \U0001d400 x",
       8,
       2,
       std::nullopt,
       {"SELECT \U0001d400 x", 7, 1}},
      {"after a character outside the BMP",
       "SELECT \U0001f600 x",
       10,
       1,
       std::nullopt,
       {"SELECT \U0001f600 x", 10, 1}},
      {"wide character", "SELECT \u6f22 x", 8, 1, std::nullopt, {"SELECT \u6f22 x", 7, 2}},
      {"after a wide character",
       "SELECT \u6f22 x",
       10,
       1,
       std::nullopt,
       {"SELECT \u6f22 x", 10, 1}},
      {"combining mark costs no column", "e\u0301 x", 4, 1, std::nullopt, {"e\u0301 x", 2, 1}},
      {"stray byte shown as its escape",
       "a\xff"
       "b",
       3,
       1,
       std::nullopt,
       {"a\\x{ff}b", 7, 1}},
      {"column past the end", "abc", 10, 1, std::nullopt, {"abc", 3, 1}},
      {"length 0 shows one caret", "SELECT", 2, 0, std::nullopt, {"SELECT", 1, 1}},
      {"column 0 counts as the first", "SELECT", 0, 2, std::nullopt, {"SELECT", 0, 2}},
      {"length beyond the line", "abc", 2, 10, std::nullopt, {"abc", 1, 2}},
      {"fits the room: not cut", "abcdef", 3, 1, 6, {"abcdef", 2, 1}},
      {"300 characters at room 80, near the end",
       long_line,
       280,
       3,
       80,
       {kEllipsis + long_line.substr(253), 27, 3}},
      {"300 characters at room 80, in the middle",
       long_line,
       100,
       3,
       80,
       {kEllipsis + long_line.substr(73, 78) + kEllipsis, 27, 3}},
      {"300 characters at room 80, at the start",
       long_line,
       1,
       6,
       80,
       {long_line.substr(0, 78) + kEllipsis, 0, 6}},
      {"carets stop at the window's end",
       long_line,
       100,
       200,
       80,
       {kEllipsis + long_line.substr(73, 78) + kEllipsis, 27, 52}},
      {"room below 4 keeps one column", "abcdef", 3, 1, 2, {kEllipsis + "c" + kEllipsis, 1, 1}},
      {"room 0", "abcdef", 1, 1, 0, {"a" + kEllipsis, 0, 1}},
  };
  // With room 80 the budget is 78, and 26 columns go before the mark. Column 280 gives the window
  // [253, 300) with no closing ellipsis and offset 1 + 26 = 27. Rooms 2 and 0 both give a budget
  // of 1 with no columns before the mark.
  for (const auto& c : cases) {
    EXPECT_EQ(SqlExcerpt::make(c.line, c.column, c.length, c.room), c.expected) << c.name;
  }
}

// A million-character line runs through the per-character table. Column 500000 still yields a
// window of 78 characters, ellipses on both sides and the usual offset of 27.
TEST(SqlExcerpt, VeryLongLine) {
  const std::string line(1'000'000, 'x');
  const SqlExcerpt e = SqlExcerpt::make(line, 500'000, 3, 80);
  EXPECT_EQ(e, (SqlExcerpt{kEllipsis + std::string(78, 'x') + kEllipsis, 27, 3}));
}

// With mixed two-column and one-column characters the budget may not be filled exactly, so only
// bounds are checked. The text, ellipses included, must fit the room, and the carets may end at
// most one column past the text, as with a mark just after the last character.
TEST(SqlExcerpt, CutLineFitsItsRoom) {
  std::string line;
  for (int i = 0; i < 100; ++i) line += "\u6f22a";  // mixed widths
  for (std::size_t room : {4u, 5u, 10u, 79u, 80u}) {
    for (std::size_t column : {1u, 50u, 120u, 200u, 201u}) {
      const SqlExcerpt e = SqlExcerpt::make(line, column, 3, room);
      EXPECT_LE(display_width(e.text), room) << room << " " << column;
      EXPECT_LE(e.offset + e.width, display_width(e.text) + 1) << room << " " << column;
    }
  }
}

// The position is given, so place_of uses it directly whatever the problem; no hint is set.
Diagnosis syntax_at(std::uint32_t line, std::uint32_t column, std::uint32_t length) {
  return Diagnosis{problem::Syntax{EscapedText::from_escaped("FORM"), false},
                   SqlPosition{line, column, 0, length},
                   EscapedText::from_escaped("syntax error near FORM"), std::nullopt};
}

// Pairs the diagnosis with its SQL in a statement failure, which print_error needs to find the
// excerpt's line.
CommandError failure(Diagnosis diagnosis, std::string sql) {
  return SqlFailure{error::message("Could not execute query").with_diagnosis(std::move(diagnosis)),
                    std::move(sql)};
}

const std::string kThreeLines = "SELECT *\n  FROM users\nWHERE id FORM 1";

// On an 80-column terminal the line fits and is not cut. The title is red, the gutter number and
// bars are dim, the carets are red, and the hint's label is bold cyan.
TEST(PrintError, SqlExcerptOnATerminal) {
  CapturedTerminal term = CapturedTerminal::tty(WindowSize{24, 80});
  ScopedTerminal scope(term);
  Diagnosis d = syntax_at(3, 10, 4);
  d.hint = EscapedText::from_escaped("check the keyword");
  print_error(failure(std::move(d), kThreeLines));
  const std::string bar = sgr_of("2", "\u2502");
  EXPECT_EQ(term.err(), sgr_of("31", "Syntax error near FORM") + "\n" + "  " + bar + "\n" +
                            sgr_of("2", "3") + " " + bar + " WHERE id FORM 1\n" + "  " + bar + " " +
                            std::string(9, ' ') + sgr_of("31", "^^^^") + "\n" +
                            sgr_of("1;36", "hint:") + " check the keyword\n");
  EXPECT_EQ(term.out(), "");
}

// Not a terminal, so the same block prints without escape sequences; with a one-digit gutter, the
// bar line is two spaces and the bar.
TEST(PrintError, SqlExcerptInAFile) {
  CapturedTerminal term;
  ScopedTerminal scope(term);
  print_error(failure(syntax_at(3, 10, 4), kThreeLines));
  EXPECT_EQ(term.err(),
            "Syntax error near FORM\n"
            "  \u2502\n"
            "3 \u2502 WHERE id FORM 1\n"
            "  \u2502          ^^^^\n");
}

TEST(PrintError, LongLineIsCutOnlyOnATerminal) {
  const std::string sql = "SELECT " + std::string(280, 'x') + " FORM t";
  const Diagnosis d = syntax_at(1, 289, 4);
  CapturedTerminal tty = CapturedTerminal::tty(WindowSize{24, 80});
  {
    ScopedTerminal scope(tty);
    print_error(failure(d, sql));
  }
  // Room 80 - (1 + 3) = 76: a window of 74 columns, 24 of them before the mark.
  const std::string bar = sgr_of("2", "\u2502");
  EXPECT_NE(tty.err().find(sgr_of("2", "1") + " " + bar + " " + kEllipsis + std::string(23, 'x') +
                           " FORM t\n"),
            std::string::npos)
      << tty.err();
  EXPECT_NE(tty.err().find(bar + " " + std::string(25, ' ') + sgr_of("31", "^^^^")),
            std::string::npos);

  // Without a terminal there is no room, so the whole 294-character line is printed uncut and
  // plain.
  CapturedTerminal file;
  ScopedTerminal scope(file);
  print_error(failure(d, sql));
  EXPECT_NE(file.err().find("1 \u2502 " + sql + "\n"), std::string::npos);
  EXPECT_EQ(file.err().find('\x1b'), std::string::npos);
}

// Only standard error's window counts. Standard output is a 40-column terminal, but standard error
// has no size, so the line stays whole.
TEST(PrintError, ExcerptRoomComesFromStderrOnly) {
  const std::string sql = "SELECT " + std::string(280, 'x') + " FORM t";
  CapturedTerminal term;
  term.set(Stream::Stdout, true, WindowSize{24, 40});
  term.set(Stream::Stderr, true, std::nullopt);
  ScopedTerminal scope(term);
  print_error(failure(syntax_at(1, 289, 4), sql));
  EXPECT_NE(term.err().find(" " + sql + "\n"), std::string::npos);
}

TEST(PrintError, StatementThatEndsEarlyPointsAfterItsLastCharacter) {
  CapturedTerminal term;
  ScopedTerminal scope(term);
  Diagnosis d{problem::Syntax{}, std::nullopt, EscapedText::from_escaped("unexpected end of input"),
              std::nullopt};
  print_error(failure(std::move(d), "SELECT *\nFROM users WHERE\n\n   \n\t\n"));
  EXPECT_EQ(term.err(),
            "Unexpected end of input\n"
            "  \u2502\n"
            "2 \u2502 FROM users WHERE\n"
            "  \u2502                 ^\n");
}

// Eleven CRLF lines: line_of drops the CR, and the two-digit number makes the blank gutter two
// spaces wide. Column 8 gives offset 7.
TEST(PrintError, GutterWidensWithTheLineNumber) {
  std::string sql;
  for (int i = 0; i < 11; ++i) sql += "SELECT 1\r\n";
  CapturedTerminal term;
  ScopedTerminal scope(term);
  print_error(failure(syntax_at(11, 8, 1), sql));
  EXPECT_EQ(term.err(),
            "Syntax error near FORM\n"
            "   \u2502\n"
            "11 \u2502 SELECT 1\n"
            "   \u2502        ^\n");
}

// With neither a position nor a syntax problem, only the title and, when set, the hint are
// printed.
TEST(PrintError, DiagnosisWithoutAPlaceShowsTitleAndHint) {
  CapturedTerminal term;
  ScopedTerminal scope(term);
  Diagnosis unplaced{problem::UnknownTable{EscapedText::from_escaped("users")}, std::nullopt,
                     EscapedText::from_escaped("no such table: users"), std::nullopt};
  print_error(failure(unplaced, "SELECT * FROM users"));
  EXPECT_EQ(term.err(), "No such table: users\n");
  term.clear();

  unplaced.hint = EscapedText::from_escaped("Perhaps you meant \"user\".");
  print_error(failure(unplaced, "SELECT * FROM users"));
  EXPECT_EQ(term.err(), "No such table: users\nhint: Perhaps you meant \"user\".\n");
  term.clear();

  // A line beyond the SQL's last line shows no excerpt.
  print_error(failure(syntax_at(4, 1, 1), kThreeLines));
  EXPECT_EQ(term.err(), "Syntax error near FORM\n");
}

TEST(PrintError, ErrorsWithoutDiagnosis) {
  struct Case {
    const char* name;
    CommandError error;
    std::string file;
    std::string tty;
  };
  const Case cases[] = {
      {"catalogue error with a detail",
       error::detail("could not open the catalogue", "unable to open database file"),
       "Could not open the catalogue\nunable to open database file\n",
       sgr_of("31", "Could not open the catalogue") + "\n" +
           sgr_of("2", "unable to open database file") + "\n"},
      {"statement failure without diagnosis",
       SqlFailure{error::detail("Could not save the query", "SQLite code DatabaseBusy"),
                  "SELECT 1"},
       "Could not save the query\nSQLite code DatabaseBusy\n",
       sgr_of("31", "Could not save the query") + "\n" + sgr_of("2", "SQLite code DatabaseBusy") +
           "\n"},
      {"fixed message", CommandError::message("saved database not found"),
       "Saved database not found\n", sgr_of("31", "Saved database not found") + "\n"},
      {"context in front of a system error",
       CommandError::context("Could not read SQL from stdin",
                             std::error_code(EIO, std::system_category())),
       "Could not read SQL from stdin\nInput/output error\n",
       sgr_of("31", "Could not read SQL from stdin") + "\n" + sgr_of("2", "Input/output error") +
           "\n"},
      {"cause text is escaped", CommandError::context("Could not open the link", "bad\x1b[0m"),
       "Could not open the link\nbad\\u{1b}[0m\n",
       sgr_of("31", "Could not open the link") + "\n" + sgr_of("2", "bad\\u{1b}[0m") + "\n"},
      {"parameter error", ParameterError{ParameterError::CountMismatch{2, 1}},
       capitalize(ParameterError{ParameterError::CountMismatch{2, 1}}.display()) + "\n",
       sgr_of("31", capitalize(ParameterError{ParameterError::CountMismatch{2, 1}}.display())) +
           "\n"},
  };
  for (const auto& c : cases) {
    CapturedTerminal file;
    {
      ScopedTerminal scope(file);
      print_error(c.error);
    }
    EXPECT_EQ(file.err(), c.file) << c.name;
    CapturedTerminal tty = CapturedTerminal::tty(WindowSize{24, 80});
    {
      ScopedTerminal scope(tty);
      print_error(c.error);
    }
    EXPECT_EQ(tty.err(), c.tty) << c.name;
  }
}

// A real statement failure from SQLite, through the engine's diagnosis.
TEST(PrintError, RealSqliteFailureShowsTheOffendingLine) {
  // A real database lets the diagnosis and its position come from SQLite through query::sqlite.
  test::TempDir folder;
  const std::string path = (folder.path() / "app.sqlite").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The table exists, so the misspelt column is the statement's only fault.
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE users(id INTEGER, name TEXT)", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);

  const std::string sql = "SELECT id,\n       nmae\n  FROM users";
  QueryCancel cancel;
  auto result = query::sqlite(path, sql, QueryParameters(), QueryTimeout(), Allowed::All, cancel);
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().diagnosis());

  CapturedTerminal term;
  ScopedTerminal scope(term);
  print_error(SqlFailure{result.error(), sql});
  EXPECT_NE(term.err().find("2 \u2502        nmae\n  \u2502        ^^^^\n"), std::string::npos)
      << term.err();
}

// Failures of the real read-only check: each block has its title, and a text
// that ends early is pointed at just after its last token, also when blank
// lines follow it.
TEST(PrintError, RealCheckFailuresHaveATitleAndTheirPlace) {
  // The 100,000 common table expressions and 100,000 nested parentheses are both rejected by the
  // read-only check, and their blocks are expected to start with just a title.
  std::string ctes = "WITH a0 AS (SELECT 1)";
  for (int i = 1; i < 100'000; ++i) ctes += ", a" + std::to_string(i) + " AS (SELECT 1)";
  ctes += " SELECT 1";
  const std::string nested =
      "SELECT " + std::string(100'000, '(') + "1" + std::string(100'000, ')');
  struct Case {
    const char* name;
    std::string sql;
    SqlDialect dialect;
    std::string head;  // the block's first lines
  };
  const Case cases[] = {
      {"ends early before blank lines", "SELECT *\nFROM users WHERE\n\n   \n", SqlDialect::Sqlite,
       "Expected: an expression, found: EOF\n"
       "  \u2502\n"
       "2 \u2502 FROM users WHERE\n"
       "  \u2502                 ^\n"},
      {"ends early before a comment", "SELECT 1 +\n-- to be continued\n\n", SqlDialect::Postgres,
       "Expected: an expression, found: EOF\n"
       "  \u2502\n"
       "1 \u2502 SELECT 1 +\n"
       "  \u2502           ^\n"},
      {"nested too deeply", nested, SqlDialect::Postgres, "The statement nests too deeply\n"},
      {"too many common table expressions", ctes, SqlDialect::Sqlite,
       "The statement defines too many common table expressions\n"},
  };
  // A comment after the last token does not move the place: the caret sits after "SELECT 1 +", at
  // offset 10.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = statement::parse_read_only(c.sql, c.dialect, false);
    ASSERT_FALSE(checked);
    CapturedTerminal term;
    ScopedTerminal scope(term);
    print_error(SqlFailure{checked.error(), c.sql});
    // Only the head of each block is compared, so whatever follows it can change.
    EXPECT_EQ(term.err().substr(0, c.head.size()), c.head);
  }
}

}  // namespace
}  // namespace tarvex::cli
