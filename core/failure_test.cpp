// Failure explanations: every title and hint, the suggestions (case folded,
// transpositions, ties, distance limits), sentences (root-locale case
// mapping), distances over code points and ranges in UTF-16 units.
#include "core/failure.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <string>
#include <vector>

#include "engine/diagnosis_internal.h"
#include "engine/error.h"

namespace tarvex::app {
namespace {

using failure::Candidates;

// SqlPosition's third and fourth values, 7 and 5, are what every case expects as the range start
// and length.
Explained explained(Trouble trouble, std::optional<std::string> hint = "the diagnosis hint") {
  return Explained{"the message", std::move(hint), std::move(trouble), SqlPosition{1, 8, 7, 5}};
}

// "USERS" falls back because distance 0 is rejected; "customers" differs in length from both
// tables by 3 or more.
TEST(FailureExplain, TitlesAndHintsByTrouble) {
  const Candidates tables{{"users", "orders"}, std::nullopt};
  const Candidates columns{{"users"}, std::vector<std::string>{"name", "email"}};
  struct Case {
    const char* label;
    Trouble trouble;
    Candidates candidates;
    const char* dialect;
    std::string title;
    std::optional<std::string> hint;
  };
  // In the "tables are not candidates" case, "user" is one edit from "users", yet the hint still
  // falls back because no columns are given.
  const Case cases[] = {
      {"syntax, no word", trouble::Syntax{std::nullopt, false}, tables, "SQLite",
       "The query ends before it is complete.", "the diagnosis hint"},
      {"syntax at a keyword", trouble::Syntax{"select", true}, tables, "PostgreSQL",
       "\"select\" is a reserved word in PostgreSQL.",
       "To use it as a name, put it in double quotes: \"select\"."},
      {"syntax at another word", trouble::Syntax{"frm", false}, tables, "SQLite",
       "SQLite could not read the query at \"frm\".", "the diagnosis hint"},
      {"table, transposed", trouble::UnknownTable{"usres"}, tables, "SQLite",
       "No table called \"usres\"", "Did you mean \"users\"?"},
      {"table, only the case differs", trouble::UnknownTable{"USERS"}, tables, "SQLite",
       "No table called \"USERS\"", "the diagnosis hint"},
      {"table, nothing close", trouble::UnknownTable{"customers"}, tables, "SQLite",
       "No table called \"customers\"", "the diagnosis hint"},
      {"column, no candidates", trouble::UnknownColumn{"nmae", std::nullopt}, tables, "SQLite",
       "No column called \"nmae\"", "the diagnosis hint"},
      {"column of a table, close", trouble::UnknownColumn{"nmae", "people"}, columns, "SQLite",
       "No column called \"nmae\" in \"people\"", "Did you mean \"name\"?"},
      {"column, tables are not candidates", trouble::UnknownColumn{"user", std::nullopt}, tables,
       "PostgreSQL", "No column called \"user\"", "the diagnosis hint"},
      {"other", trouble::Other{}, tables, "SQLite", "The message.", "the diagnosis hint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const wire::QueryFailure out = failure::explain(explained(c.trouble), c.candidates, c.dialect);
    EXPECT_EQ(out.title, c.title);
    EXPECT_EQ(out.hint, c.hint);
    EXPECT_EQ(out.error, "the message");
    ASSERT_TRUE(out.range.has_value());
    EXPECT_EQ(out.range->start, 7u);
    EXPECT_EQ(out.range->length, 5u);
  }
}

// Without a suggestion or a diagnosis hint, the hint stays empty, and the blank message is still
// kept unchanged as the error text.
TEST(FailureExplain, MissingPiecesFallBack) {
  Explained e = explained(trouble::UnknownTable{"customers"}, std::nullopt);
  e.position.reset();
  e.message = "  ";
  wire::QueryFailure out = failure::explain(e, Candidates{{"users"}, std::nullopt}, "SQLite");
  EXPECT_EQ(out.hint, std::nullopt);
  EXPECT_EQ(out.range, std::nullopt);
  EXPECT_EQ(out.error, "  ");

  e.trouble = trouble::Other{};
  // Here {} means no tables and no columns; Other's title comes from sentence, which falls back on
  // text that is only spaces.
  EXPECT_EQ(failure::explain(e, {}, "SQLite").title, "The database could not run this query.");
}

TEST(FailureExplain, RangeIsTheDiagnosisPositionInUtf16Units) {
  // The astral characters before and inside the highlighted word count two
  // units each.
  const std::string sql = "SELECT '\U0001F600' FROM \U0001D4AFusres";
  const Diagnosis diagnosis =
      diagnosis::located(problem::UnknownTable{EscapedText::visible("\U0001D4AFusres")}, sql, 16,
                         "\U0001D4AFusres", "no such table: \U0001D4AFusres", std::nullopt);
  ASSERT_TRUE(diagnosis.position.has_value());
  const wire::QueryFailure out =
      failure::explain(Explained::from(diagnosis), Candidates{{"\U0001D4AFusers"}, {}}, "SQLite");
  ASSERT_TRUE(out.range.has_value());
  EXPECT_EQ(out.range->start, 17u);  // "SELECT '" 8, the emoji 2, "' FROM " 7
  EXPECT_EQ(out.range->length, 7u);  // the script letter 2, "usres" 5
  EXPECT_EQ(out.hint, "Did you mean \"\U0001D4AFusers\"?");
  EXPECT_EQ(out.title, "No table called \"\U0001D4AFusres\"");
}

// as_str keeps escapes, so backslash sequences stay literal in the message, the hint and both
// names of the trouble.
TEST(FailureExplain, ReadsTheDiagnosisTextsAsTheyAreEscaped) {
  const Diagnosis diagnosis{problem::UnknownColumn{EscapedText::from_escaped("a\\tb"),
                                                   EscapedText::from_escaped("t\\u{7}")},
                            std::nullopt, EscapedText::from_escaped("no such column: a\\tb"),
                            EscapedText::from_escaped("check \\\"a\\\"")};
  const Explained e = Explained::from(diagnosis);
  EXPECT_EQ(e.message, "no such column: a\\tb");
  EXPECT_EQ(e.hint, "check \\\"a\\\"");
  EXPECT_EQ(e.trouble, Trouble(trouble::UnknownColumn{"a\\tb", "t\\u{7}"}));
  EXPECT_EQ(e.position, std::nullopt);
}

TEST(FailurePlain, SentenceAsTitleTextUnchanged) {
  const wire::QueryFailure out = failure::plain("could not connect: refused");
  EXPECT_EQ(out.title, "Could not connect: refused.");
  EXPECT_EQ(out.error, "could not connect: refused");
  EXPECT_EQ(out.hint, std::nullopt);
  EXPECT_EQ(out.range, std::nullopt);
}

TEST(FailureSentence, Cases) {
  struct Case {
    std::string text;
    std::string sentence;
  };
  const Case cases[] = {
      {"no such table: x", "No such table: x."},
      {"  query was cancelled \n", "Query was cancelled."},
      {"Done.", "Done."},
      {"really?", "Really?"},
      {"stop!", "Stop!"},
      {"", "The database could not run this query."},
      {" \t\n\u3000 ", "The database could not run this query."},
      {"\u00DF is sharp", "SS is sharp."},
      {"istanbul", "Istanbul."},
      {"\u00E9t\u00E9", "\u00C9t\u00E9."},
      {"\U00010428 deseret", "\U00010400 deseret."},
      {"1 row", "1 row."},
      {"x.", "X."},
  };
  // The user's locale never changes the mapping (no dotted capital I).
  UErrorCode status = U_ZERO_ERROR;
  // The default locale is set to Turkish, where "i" would upper-case to a dotted capital;
  // "Istanbul." checks the root mapping.
  uloc_setDefault("tr_TR", &status);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failure::sentence(c.text), c.sentence);
  }
  // en_US is set afterwards so that later tests run with a known locale; the status is not
  // checked.
  uloc_setDefault("en_US", &status);
}

// Each pair is checked in both orders because the distance is symmetric. For "ca" and "abc", a
// swap followed by an insert would give 2, but optimal string alignment does not edit a swapped
// pair again, so the result is 3. The precomposed "é" differs from "e" by one substitution.
TEST(FailureDistance, OptimalStringAlignmentOverScalars) {
  struct Case {
    std::string a, b;
    std::size_t distance;
  };
  const Case cases[] = {
      {"", "", 0},
      {"abc", "", 3},
      {"", "ab", 2},
      {"users", "users", 0},
      {"usres", "users", 1},
      {"ab", "ba", 1},
      {"ca", "abc", 3},  // no substring edited twice
      {"kitten", "sitting", 3},
      {"user", "usr", 1},
      {"\u65E5\u672C\u8A9E", "\u65E5\u672C", 1},
      {"\U0001F600a", "a\U0001F600", 1},
      {"\u00E9", "e", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(failure::distance(c.a, c.b), c.distance);
    EXPECT_EQ(failure::distance(c.b, c.a), c.distance);
  }
}

// For "user", "usrs" needs 2 substitutions and "abcd" needs 4, which is over the limit. "ord"
// against "orders" has a length gap of 3 and is skipped. "straße" lower-cases without expanding ß,
// so "strase" (1 substitution) beats "strasse" (2 edits).
TEST(FailureClosest, Cases) {
  struct Case {
    std::string name;
    std::vector<std::string> candidates;
    std::optional<std::string> closest;
  };
  const Case cases[] = {
      {"usres", {"orders", "users"}, "users"},
      {"USRES", {"Users"}, "Users"},  // suggested as written
      {"USERS", {"users"}, std::nullopt},
      {"customers", {"users", "orders"}, std::nullopt},
      {"user", {"usr", "uses"}, "usr"},
      {"user", {"uses", "usr"}, "uses"},
      {"user", {"abcd", "usrs", "used"}, "used"},  // 1 beats an earlier 2
      {"ord", {"orders"}, std::nullopt},           // 3 inserts
      {"stra\u00DFe", {"STRASSE", "strase"}, "strase"},
      {"x", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure::closest(c.name, c.candidates), c.closest);
  }
  // suggest quotes the candidate inside a question.
  EXPECT_EQ(failure::suggest("usres", std::vector<std::string>{"users"}),
            "Did you mean \"users\"?");
  EXPECT_EQ(failure::suggest("zzz", std::vector<std::string>{"users"}), std::nullopt);
}

}  // namespace
}  // namespace tarvex::app
