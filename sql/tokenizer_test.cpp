/*
 * Tests the tokenizer through its three entry points: tokenize() for whole texts, next(Token&) for
 * one token at a time, and next(span) for batches. Most tests are tables of Case rows that run()
 * tokenizes and checks in two ways: the compact rendering from show(), and the error message,
 * which includes the line and column. Other tests check byte offsets and line/column places
 * directly. They also check that every keyword is recognised at any length or case, both far from
 * the end of the text and at it. Finally, they check that batches of any size give exactly the
 * tokens and the failure that single calls give, and that a failure repeats on every later call.
 */
#include "sql/tokenizer.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvex::sql {
namespace {

// Gives the short label show() writes for each kind; punctuation kinds use their own character, so
// expected strings read like the text. The "?" after the switch covers any value that is none of
// the listed enumerators.
const char* kind_name(TokenKind k) {
  switch (k) {
    case TokenKind::Whitespace:
      return "ws";
    case TokenKind::LineComment:
      return "line";
    case TokenKind::BlockComment:
      return "block";
    case TokenKind::Word:
      return "word";
    case TokenKind::String:
      return "str";
    case TokenKind::Blob:
      return "blob";
    case TokenKind::BitString:
      return "bits";
    case TokenKind::Number:
      return "num";
    case TokenKind::Placeholder:
      return "ph";
    case TokenKind::Operator:
      return "op";
    case TokenKind::LeftParen:
      return "(";
    case TokenKind::RightParen:
      return ")";
    case TokenKind::LeftBracket:
      return "[";
    case TokenKind::RightBracket:
      return "]";
    case TokenKind::Comma:
      return ",";
    case TokenKind::Semicolon:
      return ";";
    case TokenKind::Period:
      return ".";
    case TokenKind::Colon:
      return ":";
  }
  return "?";
}

// Gives the suffix written right after the kind; None gives an empty suffix, so an unquoted token
// shows only its kind, as in "word{a}".
const char* quote_name(QuoteStyle q) {
  switch (q) {
    case QuoteStyle::None:
      return "";
    case QuoteStyle::Double:
      return "/dq";
    case QuoteStyle::Backtick:
      return "/bt";
    case QuoteStyle::Bracket:
      return "/br";
    case QuoteStyle::Single:
      return "/sq";
    case QuoteStyle::Escape:
      return "/e";
    case QuoteStyle::Unicode:
      return "/u";
    case QuoteStyle::National:
      return "/n";
    case QuoteStyle::Dollar:
      return "/dollar";
  }
  return "?";
}

// Every token but white space as kind[/quote]{value}, with "!" after a
// word that is a keyword; comments show only their kind.
std::string show(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    // White space is dropped entirely, so the expected strings never spell out blanks, although
    // tokenize() returns them.
    if (t.kind == TokenKind::Whitespace) continue;
    // Puts a single space between tokens and none before the first, so a text that fails at its
    // first token renders as "".
    if (!out.empty()) out += ' ';
    out += kind_name(t.kind);
    out += quote_name(t.quote);
    // is_trivia() covers the comment kinds that reach this line, so comments show as "line" or
    // "block" with no value.
    if (!t.is_trivia()) out += "{" + t.value + "}";
    if (t.keyword != Keyword::None) out += "!";
  }
  return out;
}

// One row of a table test; `tokens` is compared even when an error is expected, and then it lists
// only the tokens read before the failing one.
struct Case {
  Dialect dialect;
  std::string sql;
  std::string tokens;  // as show() writes them
  std::string error;   // empty when tokenizing succeeds
};

// One-letter dialect names keep each table row short enough to read as a line.
constexpr Dialect kS = Dialect::Sqlite;
constexpr Dialect kP = Dialect::Postgres;
constexpr Dialect kG = Dialect::Generic;

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Attaches the dialect, printed as its number, and the text to any failure below, so a failing
    // row can be told apart from the others.
    SCOPED_TRACE(::testing::Message() << "dialect " << int(c.dialect) << ": " << c.sql);
    const Tokens t = tokenize(c.sql, c.dialect);
    EXPECT_EQ(show(t.tokens), c.tokens);
    if (c.error.empty()) {
      // The streamed message is only evaluated when the expectation fails, that is, when the error
      // is set, so the dereference never reaches an empty optional.
      EXPECT_FALSE(t.error.has_value()) << t.error->message;
    } else {
      ASSERT_TRUE(t.error.has_value());
      EXPECT_EQ(t.error->message, c.error);
    }
  }
}

TEST(Tokenizer, SqliteForms) {
  run({
      {kS, "SELECT a FROM t;", "word{SELECT}! word{a} word{FROM}! word{t} ;{;}", ""},
      {kS, "\"a\"\"b\" `c``d` [e\"f]", "word/dq{a\"b} word/bt{c`d} word/br{e\"f}", ""},
      {kS, "\"\"", "word/dq{}", ""},
      {kS, "\"select\"", "word/dq{select}", ""},
      {kS, "'it''s' 'a\\n'", "str/sq{it's} str/sq{a\\n}", ""},
      {kS, "'a'\n'b'", "str/sq{a} str/sq{b}", ""},
      {kS, "x'0aFF' X''", "blob/sq{0aFF} blob/sq{}", ""},
      {kS, "1 1.5 .5 5. 1e10 1.5E-3 0x1F 0XaB",
       "num{1} num{1.5} num{.5} num{5.} num{1e10} "
       "num{1.5E-3} num{0x1F} num{0XaB}",
       ""},
      {kS, "1_000 1_000.5e1_0 .5_5 0xFF_EF 0x1_f 1e+1_0",
       "num{1_000} num{1_000.5e1_0} num{.5_5} "
       "num{0xFF_EF} num{0x1_f} num{1e+1_0}",
       ""},
      {kS, "1..2", "num{1.} num{.2}", ""},
      {kS, "? ?12 :a @b $c #d $a::b::c $x(y z",
       "ph{?} ph{?12} ph{:a} ph{@b} ph{$c} ph{#d} "
       "ph{$a::b::c}",
       "Invalid parameter name at Line: 1, Column: 28"},
      {kS, "$arr(i)", "ph{$arr(i)}", ""},
      {kS, "a$b _x ü", "word{a$b} word{_x} word{ü}", ""},
      {kS, "-- c\n/* x */ /* y", "line block block", ""},
      {kS, "/* a /* b */ c */", "block word{c} op{*} op{/}", ""},
      {kS, "a==b != <> <= >= << >> || -> ->> & | ~ % + - * /",
       "word{a} op{==} word{b} op{!=} op{<>} op{<=} op{>=} op{<<} op{>>} op{||} op{->} op{->>} "
       "op{&} op{|} op{~} op{%} op{+} op{-} op{*} op{/}",
       ""},
      {kS, "(a.b, c)", "({(} word{a} .{.} word{b} ,{,} word{c} ){)}", ""},
      {kS, "current_date CURRENT_TIMESTAMP", "word{current_date}! word{CURRENT_TIMESTAMP}!", ""},
  });
}

TEST(Tokenizer, SqliteErrorsKeepTheTokensRead) {
  run({
      {kS, "SELECT 'abc", "word{SELECT}!", "Unterminated string literal at Line: 1, Column: 8"},
      {kS, "SELECT \"abc", "word{SELECT}!", "Unterminated quoted identifier at Line: 1, Column: 8"},
      {kS, "SELECT [abc", "word{SELECT}!", "Unterminated quoted identifier at Line: 1, Column: 8"},
      {kS, "SELECT\n  x'abc'", "word{SELECT}!", "Invalid blob literal at Line: 2, Column: 3"},
      {kS, "SELECT x'zz'", "word{SELECT}!", "Invalid blob literal at Line: 1, Column: 8"},
      {kS, "SELECT 1e", "word{SELECT}!",
       "Trailing junk after numeric literal at Line: 1, Column: 8"},
      {kS, "SELECT 123abc", "word{SELECT}!",
       "Trailing junk after numeric literal at Line: 1, Column: 8"},
      {kS, "SELECT 1 ! 2", "word{SELECT}! num{1}", "Unexpected character at Line: 1, Column: 10"},
      {kS, "SELECT 0x1g", "word{SELECT}!",
       "Trailing junk after numeric literal at Line: 1, Column: 8"},
      {kS, "SELECT ^", "word{SELECT}!", "Unexpected character at Line: 1, Column: 8"},
      {kS, "SELECT :", "word{SELECT}!", "Invalid parameter name at Line: 1, Column: 8"},
      {kS, "SELECT @", "word{SELECT}!", "Invalid parameter name at Line: 1, Column: 8"},
      {kS, "$1 $$", "ph{$1} ph{$$}", ""},
      {kS, std::string("SELECT \xff"), "word{SELECT}!", "Invalid UTF-8 at Line: 1, Column: 8"},
      {kS, std::string("SELECT 'a\xc0\x80'"), "word{SELECT}!",
       "Invalid UTF-8 at Line: 1, Column: 8"},
      {kS, std::string("SELECT 1\0", 9), "word{SELECT}! num{1}",
       "Unexpected character at Line: 1, Column: 9"},
      // SQLite skips a vertical tab after other white space only.
      {kS, "SELECT \v\v1", "word{SELECT}! num{1}", ""},
      {kS, "SELECT\v1", "word{SELECT}!", "Unexpected character at Line: 1, Column: 7"},
  });
}

// An underscore stands only between two digits (hexadecimal ones after
// 0x); PostgreSQL also takes one right after 0x, 0o or 0b. Anywhere else it
// is junk after the number.
TEST(Tokenizer, DigitSeparatorsStandBetweenDigits) {
  // Runs the same set of misplaced underscores under SQLite and PostgreSQL. It compares `what`,
  // the message without its place, since the failing token starts at column 1 in every text.
  for (const Dialect d : {kS, kP}) {
    for (const char* sql : {"1_", "1__0", "1_.5", "1._5", "1.5_", "1_e5", "1e_5", "1e5_", "1e+_5",
                            "0x1_", "0x1__2", "1_000_"}) {
      SCOPED_TRACE(::testing::Message() << "dialect " << int(d) << ": " << sql);
      const Tokens t = tokenize(sql, d);
      ASSERT_TRUE(t.error.has_value());
      EXPECT_EQ(t.error->what, std::string_view("Trailing junk after numeric literal"));
    }
  }
  // SQLite rejects an underscore right after 0x, while PostgreSQL accepts it after 0x, 0o and 0b.
  // The generic dialect fails on none of these: "1_" splits into the number 1 and the word "_".
  run({
      {kS, "0x_1", "", "Trailing junk after numeric literal at Line: 1, Column: 1"},
      {kP, "0x_1 0o_7 0b_1", "num{0x_1} num{0o_7} num{0b_1}", ""},
      {kG, "1_000 1_", "num{1_000} num{1} word{_}", ""},
  });
}

TEST(Tokenizer, PostgresForms) {
  run({
      {kP, "SELECT \"A\"\"b\", ünï", "word{SELECT}! word/dq{A\"b} ,{,} word{ünï}", ""},
      {kP, "'a\\b' 'it''s'", "str/sq{a\\b} str/sq{it's}", ""},
      {kP, "'a'\n'b'  -- c\n  'c'", "str/sq{abc}", ""},
      {kP, "'a' 'b'", "str/sq{a} str/sq{b}", ""},
      {kP, "'a' /* c */\n'b'", "str/sq{a} block str/sq{b}", ""},
      {kP, "E'\\x41\\101\\u0042\\U00000043\\q\\'\\n'", "str/e{AABCq'\n}", ""},
      {kP, "e'\\uD83D\\uDE00' E'a''b'\n'\\t'", "str/e{😀} str/e{a'b\t}", ""},
      {kP, "U&'d\\0061t\\+000061'", "str/u{data}", ""},
      {kP, "U&'d!0061t!!' UESCAPE '!'", "str/u{dat!}", ""},
      {kP, "u&\"a\\00e9\" uescape /* c */ '\\'", "word/u{aé}", ""},
      {kP, "N'x' B'0101' X'F0a'", "str/n{x} bits/sq{0101} blob/sq{F0a}", ""},
      {kP, "$$a'b$$ $x$a$y$b$x$ $Tag_1$ $$ $Tag_1$",
       "str/dollar{a'b} str/dollar{a$y$b} "
       "str/dollar{ $$ }",
       ""},
      {kP, "$1 $23", "ph{$1} ph{$23}", ""},
      {kP, "a$b$ c", "word{a$b$} word{c}", ""},
      {kP, "1 1.5 .5 5. 1.2e3 1E+5 1..2",
       "num{1} num{1.5} num{.5} num{5.} num{1.2e3} num{1E+5} "
       "num{1} op{..} num{2}",
       ""},
      {kP, "0x1F 0XaB 0o17 0O7 0b101 0B1 1_000_000 1_000.5e0_1 1_0..2",
       "num{0x1F} num{0XaB} num{0o17} num{0O7} num{0b101} num{0B1} num{1_000_000} "
       "num{1_000.5e0_1} num{1_0} op{..} num{2}",
       ""},
      {kP, "/* a /* b */ c */ x -- d\r y", "block word{x} line word{y}", ""},
      {kP, "1+-2 a@-b c!=-d e<=f g=>h i||j k*-l",
       "num{1} op{+} op{-} num{2} word{a} op{@-} "
       "word{b} word{c} op{!=-} word{d} word{e} op{<=} word{f} word{g} op{=>} word{h} word{i} "
       "op{||} word{j} word{k} op{*} op{-} word{l}",
       ""},
      {kP, "a--b\nc/*d*/e +/*f*/g", "word{a} line word{c} block word{e} op{+} block word{g}", ""},
      {kP, "a ? b ?| c #> d `e",
       "word{a} op{?} word{b} op{?|} word{c} op{#>} word{d} op{`} word{e}", ""},
      {kP, "x::int a[1:2] b := 1",
       "word{x} op{::} word{int}! word{a} [{[} num{1} :{:} num{2} ]{]} "
       "word{b} op{:=} num{1}",
       ""},
      {kP, "select NAME, user", "word{select}! word{NAME}! ,{,} word{user}!", ""},
      // A vertical tab is white space (from PostgreSQL 17), wherever white
      // space may stand.
      {kP, "SELECT\v1\v+\v\v2", "word{SELECT}! num{1} op{+} num{2}", ""},
      {kP, "'a'\v\n\v'b' U&'d!0061t' UESCAPE\v'!'", "str/sq{ab} str/u{dat}", ""},
  });
}

// Unlike SQLite, PostgreSQL rejects an empty quoted identifier, a "$name" parameter, a number with
// a bad digit for its base, and escapes that decode to a zero byte or invalid text. Every failure
// is still reported at the token's start, column 8.
TEST(Tokenizer, PostgresErrorsKeepTheTokensRead) {
  run({
      {kP, "SELECT 'abc", "word{SELECT}!", "Unterminated string literal at Line: 1, Column: 8"},
      {kP, "SELECT E'ab\\'", "word{SELECT}!", "Unterminated string literal at Line: 1, Column: 8"},
      {kP, "SELECT \"\"", "word{SELECT}!",
       "Zero-length delimited identifier at Line: 1, Column: 8"},
      {kP, "SELECT $$abc", "word{SELECT}!",
       "Unterminated dollar-quoted string at Line: 1, Column: 8"},
      {kP, "SELECT $a$ x $b$", "word{SELECT}!",
       "Unterminated dollar-quoted string at Line: 1, Column: 8"},
      {kP, "SELECT 1 /* a /* b */", "word{SELECT}! num{1}",
       "Unterminated block comment at Line: 1, Column: 10"},
      {kP, "SELECT 123abc", "word{SELECT}!",
       "Trailing junk after numeric literal at Line: 1, Column: 8"},
      {kP, "SELECT 0x1G", "word{SELECT}!",
       "Trailing junk after numeric literal at Line: 1, Column: 8"},
      {kP, "SELECT 0b102", "word{SELECT}!",
       "Trailing junk after numeric literal at Line: 1, Column: 8"},
      {kP, "SELECT 0o8", "word{SELECT}!",
       "Trailing junk after numeric literal at Line: 1, Column: 8"},
      {kP, "SELECT 0x", "word{SELECT}!", "Invalid hexadecimal integer at Line: 1, Column: 8"},
      {kP, "SELECT 0o_ ", "word{SELECT}!", "Invalid octal integer at Line: 1, Column: 8"},
      {kP, "SELECT 0b+1", "word{SELECT}!", "Invalid binary integer at Line: 1, Column: 8"},
      {kP, "SELECT 1e+", "word{SELECT}!",
       "Trailing junk after numeric literal at Line: 1, Column: 8"},
      {kP, "SELECT 5.a", "word{SELECT}!",
       "Trailing junk after numeric literal at Line: 1, Column: 8"},
      {kP, "SELECT $1abc", "word{SELECT}!", "Trailing junk after parameter at Line: 1, Column: 8"},
      {kP, "SELECT $a", "word{SELECT}!", "Unexpected character at Line: 1, Column: 8"},
      {kP, "SELECT E'\\u00'", "word{SELECT}!", "Invalid Unicode escape at Line: 1, Column: 8"},
      {kP, "SELECT E'\\uD83D'", "word{SELECT}!",
       "Invalid Unicode surrogate pair at Line: 1, Column: 8"},
      {kP, "SELECT E'\\U00110000'", "word{SELECT}!",
       "Invalid Unicode escape value at Line: 1, Column: 8"},
      {kP, "SELECT E'\\0'", "word{SELECT}!",
       "Invalid byte sequence in string at Line: 1, Column: 8"},
      {kP, "SELECT E'\\xff'", "word{SELECT}!",
       "Invalid byte sequence in string at Line: 1, Column: 8"},
      {kP, "SELECT U&'\\00'", "word{SELECT}!", "Invalid Unicode escape at Line: 1, Column: 8"},
      {kP, "SELECT U&'x' UESCAPE 'a'", "word{SELECT}!",
       "Invalid Unicode escape character at Line: 1, Column: 8"},
      {kP, "SELECT U&'x' UESCAPE x", "word{SELECT}!",
       "UESCAPE must be followed by a simple string literal at Line: 1, Column: 8"},
      {kP, "SELECT U&'x' UESCAPE '\v'", "word{SELECT}!",
       "Invalid Unicode escape character at Line: 1, Column: 8"},
      {kP, "SELECT a\n  \\b", "word{SELECT}! word{a}",
       "Unexpected character at Line: 2, Column: 3"},
  });
}

// The generic dialect accepts every quoting and parameter form of both dialects, but stays lenient
// where they fail. An unterminated block comment is no error. "123abc" and "1e" split into a
// number and a word. Strings on two lines stay separate.
TEST(Tokenizer, GenericTakesEveryForm) {
  run({
      {kG, "\"a\" `b` [c] 'd' E'\\n' $$e$$ $t$f$t$",
       "word/dq{a} word/bt{b} word/br{c} str/sq{d} "
       "str/e{\n} str/dollar{e} str/dollar{f}",
       ""},
      {kG, "? ?1 :a @b $c $1 x::y a[1",
       "ph{?} ph{?1} ph{:a} ph{@b} ph{$c} ph{$1} word{x} op{::} "
       "word{y} word{a} [{[} num{1}",
       ""},
      {kG, "/* a /* b */ c */ /* open", "block block", ""},
      {kG, "0x1F 123abc 1e", "num{0x1F} num{123} word{abc} num{1} word{e}", ""},
      {kG, "'a'\n'b' U&'x'", "str/sq{a} str/sq{b} str/u{x}", ""},
      {kG, "SELECT 'abc", "word{SELECT}!", "Unterminated string literal at Line: 1, Column: 8"},
  });
}

// Words and periods are read one way with sixteen bytes of text left and
// another near its end: both must give the same tokens, for words on either
// side of sixteen bytes and keywords of up to seventeen.
TEST(Tokenizer, WordsReadTheSameFarFromAndNearTheEnd) {
  // A word and the tokens show() should render for it when it stands alone.
  struct WordCase {
    std::string word;
    std::string tokens;  // as show() writes them
  };
  // The words sit around the lengths where keyword_table changes method: "characteristics" (15
  // bytes) is a keyword, "current_timestam" (16) is not, "Current_Timestamp" (17) is in mixed
  // case, and "current_timestamps" (18) is one byte too long. The non-ASCII word has 7 bytes but 5
  // characters.
  const std::vector<WordCase> cases = {
      {"AS", "word{AS}!"},
      {"SeLeCt", "word{SeLeCt}!"},
      {"select1", "word{select1}"},
      {"as$", "word{as$}"},
      {"_as", "word{_as}"},
      {"characteristics", "word{characteristics}!"},
      {"current_timestam", "word{current_timestam}"},
      {"Current_Timestamp", "word{Current_Timestamp}!"},
      {"current_timestamps", "word{current_timestamps}"},
      {"a0123456789abcdef", "word{a0123456789abcdef}"},
      {"gr\xc3\xbc\xc3\x9f"
       "e",
       "word{gr\xc3\xbc\xc3\x9f"
       "e}"},
      {"a.b", "word{a} .{.} word{b}"},
  };
  struct Tail {
    std::string text;
    std::string tokens;
  };
  // With the empty tail the word ends the text; twenty blanks leave more than sixteen readable
  // bytes after it. The ",1" tail adds tokens, which show() renders after a separating space.
  const std::vector<Tail> tails = {
      {"", ""}, {std::string(20, ' '), ""}, {",1" + std::string(20, ' '), " ,{,} num{1}"}};
  for (Dialect d : {kS, kP, kG}) {
    for (const WordCase& c : cases) {
      for (const Tail& tail : tails) {
        const std::string sql = c.word + tail.text;
        SCOPED_TRACE(::testing::Message() << "dialect " << int(d) << ": '" << sql << "'");
        const Tokens t = tokenize(sql, d);
        EXPECT_FALSE(t.error.has_value());
        EXPECT_EQ(show(t.tokens), c.tokens + tail.tokens);
        ASSERT_FALSE(t.tokens.empty());
        std::uint32_t characters = 0;
        // Counts characters as bytes that are not UTF-8 continuation bytes (10xxxxxx);
        // "gr\xc3\xbc\xc3\x9fe" gives 5.
        for (const char ch : sql) characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        EXPECT_EQ(t.tokens.back().stop, (Location{1, characters + 1}));
      }
    }
  }
}

// Every keyword, whatever its length and case, is read as that keyword, far
// from the end of the text and at it; one letter more or less is no keyword.
TEST(Tokenizer, ReadsEveryKeywordAsItself) {
  // Each keyword is tried in upper and lower case, with and without trailing blanks, in all three
  // dialects.
  for (std::size_t i = 0; i < kKeywordCount; ++i) {
    const Keyword k = keyword_at(i);
    const std::string upper(keyword_info(k).word);
    std::string lower = upper;
    // '_' is kept as it is because OR-ing 0x20 would turn it into 0x7F; keywords hold only letters
    // and '_'.
    for (char& c : lower) c = c == '_' ? c : static_cast<char>(c | 0x20);
    for (const std::string& word : {upper, lower}) {
      for (const std::string& tail : {std::string(), std::string(20, ' ')}) {
        SCOPED_TRACE(word + "|" + tail + "|");
        for (Dialect d : {kS, kP, kG}) {
          const Tokens t = tokenize(word + tail, d);
          ASSERT_FALSE(t.tokens.empty());
          EXPECT_EQ(t.tokens[0].keyword, k);
          // The lengthened and shortened words are compared with lookup_keyword() rather than
          // None, because such a word can itself be another keyword.
          EXPECT_EQ(tokenize(word + "x" + tail, d).tokens[0].keyword, lookup_keyword(word + "x"));
          EXPECT_EQ(tokenize(word.substr(1) + tail, d).tokens[0].keyword,
                    lookup_keyword(word.substr(1)));
        }
      }
    }
  }
}

// The expected byte range [begin, end) and the line/column range of one token.
struct Span {
  std::uint32_t begin, end;
  Location start, stop;
};

TEST(Tokenizer, PositionsCountCharactersAndSplitLinesAtLineFeeds) {
  // 'é' is 2 bytes, '😀' 4; a carriage return is a character of its line.
  const std::string sql = "é '😀'\r\n  x\n\n/*\na*/";
  const Tokens t = tokenize(sql, Dialect::Sqlite);
  ASSERT_FALSE(t.error.has_value());
  const std::vector<Span> want = {
      {0, 2, {1, 1}, {1, 2}},    // é
      {2, 3, {1, 2}, {1, 3}},    // blank
      {3, 9, {1, 3}, {1, 6}},    // '😀'
      {9, 13, {1, 6}, {2, 3}},   // \r\n and two blanks
      {13, 14, {2, 3}, {2, 4}},  // x
      {14, 16, {2, 4}, {4, 1}},  // two line feeds
      {16, 22, {4, 1}, {5, 4}},  // the comment
  };
  ASSERT_EQ(t.tokens.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.tokens[i].begin, want[i].begin);
    EXPECT_EQ(t.tokens[i].end, want[i].end);
    EXPECT_EQ(t.tokens[i].start, want[i].start);
    EXPECT_EQ(t.tokens[i].stop, want[i].stop);
  }
  // text() slices the source by byte offsets, so it keeps the quotes that `value` drops.
  EXPECT_EQ(t.tokens[2].text(sql), "'😀'");
}

// Long tokens are walked eight bytes at a time; a line feed, a non-ASCII
// character or a bad byte anywhere in those eight must still count.
TEST(Tokenizer, PositionsInsideLongTokens) {
  struct PosCase {
    std::string sql;
    Location stop;      // where the first token ends
    std::string value;  // its value
  };
  const std::vector<PosCase> cases = {
      {"'abcdefghijklmnopq'", {1, 20}, "abcdefghijklmnopq"},
      {"'abcdefg\nhijklmnopq'", {2, 12}, "abcdefg\nhijklmnopq"},
      {"'abcdefgh\r\nijklmnop\tq'", {2, 12}, "abcdefgh\r\nijklmnop\tq"},
      {"'abcdefgh\xc3\xa9ijklmnop'", {1, 20}, "abcdefgh\xc3\xa9ijklmnop"},
      {"'\xf0\x9f\x98\x80\xf0\x9f\x98\x80xxxxxxxx'",
       {1, 13},
       "\xf0\x9f\x98\x80\xf0\x9f\x98\x80xxxxxxxx"},
      {"/* abcdefgh\nijklmnop */", {2, 12}, ""},
      {"-- abcdefgh\xc3\xa9ijklmnop\n", {1, 21}, ""},
      {"abc\xc3\xa9"
       "defghijklmnopqrstuvwxyz",
       {1, 28},
       "abc\xc3\xa9"
       "defghijklmnopqrstuvwxyz"},
      {"a", {1, 2}, "a"},
      {"abcd", {1, 5}, "abcd"},
      {"abcdefgh", {1, 9}, "abcdefgh"},
      {"abcdefghijklmnop", {1, 17}, "abcdefghijklmnop"},
      {"abcdefghijklmnopq", {1, 18}, "abcdefghijklmnopq"},
      {"\t\t\r\n\n   \t", {3, 5}, ""},
  };
  for (const PosCase& c : cases) {
    SCOPED_TRACE(c.sql);
    const Tokens t = tokenize(c.sql, Dialect::Sqlite);
    ASSERT_FALSE(t.error.has_value()) << t.error->message;
    ASSERT_FALSE(t.tokens.empty());
    EXPECT_EQ(t.tokens[0].stop, c.stop);
    EXPECT_EQ(t.tokens[0].value, c.value);
  }
  // A bad byte deep in a long token fails at the token's start.
  for (const std::string sql : {"x 'abcdefghij\xffklmnopq'", "x abcdefghij\xc3klmnopq",
                                "x /* abcdefghij\xed\xa0\x80klmnopq */"}) {
    SCOPED_TRACE(sql);
    const Tokens t = tokenize(sql, Dialect::Sqlite);
    ASSERT_TRUE(t.error.has_value());
    EXPECT_EQ(t.error->message, "Invalid UTF-8 at Line: 1, Column: 3");
    EXPECT_EQ(t.tokens.size(), 2u);
  }
}

TEST(Tokenizer, ErrorLocationIsWhereTheFailingTokenStarts) {
  const Tokens t = tokenize("SELECT 1,\n  'é' || 'x", Dialect::Postgres);
  ASSERT_TRUE(t.error.has_value());
  EXPECT_EQ(t.error->location, (Location{2, 10}));
  EXPECT_EQ(t.error->message, "Unterminated string literal at Line: 2, Column: 10");
  ASSERT_FALSE(t.tokens.empty());
  EXPECT_EQ(t.tokens.back().kind, TokenKind::Whitespace);
  EXPECT_EQ(t.tokens.back().stop, (Location{2, 10}));
}

TEST(Tokenizer, StreamingMatchesTokenizeAndStaysFailed) {
  const std::string sql = "SELECT a, 'b' FROM t WHERE c = $$d$$ AND e ! f";
  const Tokens all = tokenize(sql, Dialect::Generic);
  // The text is tokenized as generic above, where it succeeds, and streamed as SQLite here, where
  // '!' is no operator.
  Tokenizer tokenizer(sql, Dialect::Sqlite);
  Token token;
  std::size_t n = 0;
  for (;;) {
    auto more = tokenizer.next(token);
    if (!more) {
      EXPECT_EQ(more.error().message, "Unexpected character at Line: 1, Column: 44");
      break;
    }
    ASSERT_TRUE(*more) << "the text must fail";
    ++n;
  }
  // The 23 tokens run from SELECT to the blank before '!', white space included, since next()
  // returns trivia too.
  EXPECT_EQ(n, 23u);  // SQLite reads $$d$$ as a parameter, then fails at "!"
  // Once failed, the tokenizer gives the same error on every later call, with its location
  // unchanged.
  auto again = tokenizer.next(token);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().location, (Location{1, 44}));
  EXPECT_FALSE(all.error.has_value());
}

// Every token and failure one call at a time, as batches of each size see
// them: the same fields, the failure after the same tokens, and again after.
TEST(Tokenizer, BatchesReadWhatSingleCallsRead) {
  // The texts cover comments, quoted forms, CRLF, a numbered parameter, a failure inside a string,
  // a failure at an operator, and the empty text.
  const char* texts[] = {
      "SELECT a, 'b''c' FROM \"t\" -- x\n WHERE c = $$d$$ AND e <> 1.5e3 /* y */;",
      "SELECT 'caf\xc3\xa9',\n  x'CAFE', [q], `r` FROM t\r\nLIMIT ?1",
      "SELECT a, 'b FROM t",
      "SELECT 1 ! 2",
      "",
  };
  // Two tokens are the same when every field matches, values and both kinds of place included.
  auto same = [](const Token& a, const Token& b) {
    return a.kind == b.kind && a.quote == b.quote && a.keyword == b.keyword && a.begin == b.begin &&
           a.end == b.end && a.start == b.start && a.stop == b.stop && a.value == b.value;
  };
  // Every first byte, before what most often changes the token it starts
  // (nothing, a blank, a letter, a digit, a quote, '&', an operator
  // character, itself): the batches' shortcuts read what the full rules do.
  std::vector<std::string> starts;
  // 256 bytes, 11 suffixes and two arrangements make 5632 extra texts; a NUL byte is kept as part
  // of the std::string.
  for (int b = 0; b < 256; ++b) {
    for (const char* after : {"", " ", "a", "1", "'x'", "\"x\"", "&'x'", "=", "-", "*", "."}) {
      const char c = static_cast<char>(b);
      // The byte is repeated after a blank, so its token is also read away from the start of the
      // text.
      starts.push_back(std::string(1, c) + after + " " + c);
      starts.push_back(std::string(1, c) + c + after);
    }
  }
  std::vector<std::string> all(std::begin(texts), std::end(texts));
  all.insert(all.end(), starts.begin(), starts.end());
  for (Dialect d : {kS, kP, kG}) {
    for (const std::string& text : all) {
      SCOPED_TRACE(::testing::Message() << "dialect " << int(d) << ": " << text);
      std::vector<Token> singles;
      std::optional<TokenizeError> failure;
      Tokenizer one(text, d);
      for (Token t;;) {
        auto more = one.next(t);
        if (!more) {
          failure = more.error();
          break;
        }
        if (!*more) break;
        singles.push_back(t);
      }
      // Size 1 returns each token alone, 3 splits most texts across several calls, and 64 usually
      // takes a whole text in one call.
      for (std::size_t size : {1, 3, 64}) {
        SCOPED_TRACE(size);
        Tokenizer batched(text, d);
        std::vector<Token> batch(size);
        std::vector<Token> read;
        std::optional<TokenizeError> batch_failure;
        for (;;) {
          auto n = batched.next(std::span<Token>(batch));
          if (!n) {
            batch_failure = n.error();
            break;
          }
          // A count of 0 means the end of the text, with no failure.
          if (*n == 0) break;
          read.insert(read.end(), batch.begin(), batch.begin() + *n);
        }
        ASSERT_EQ(read.size(), singles.size());
        for (std::size_t i = 0; i < read.size(); ++i) EXPECT_TRUE(same(read[i], singles[i])) << i;
        ASSERT_EQ(batch_failure.has_value(), failure.has_value());
        if (failure) {
          EXPECT_EQ(batch_failure->message, failure->message);
          EXPECT_EQ(batch_failure->location, failure->location);
          // A failed batch tokenizer also keeps failing on later calls.
          EXPECT_FALSE(batched.next(std::span<Token>(batch)).has_value());
        }
      }
    }
  }
}

// Empty text gives no tokens and no error in every dialect.
TEST(Tokenizer, EmptyTextHasNoTokens) {
  for (Dialect d : {kS, kP, kG}) {
    const Tokens t = tokenize("", d);
    EXPECT_TRUE(t.tokens.empty());
    EXPECT_FALSE(t.error.has_value());
  }
}

}  // namespace
}  // namespace tarvex::sql
