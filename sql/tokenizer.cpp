#include "sql/tokenizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

#include "sql/arena.h"
#include "sql/parser_token.h"
#include "sql/tokenizer_keyword_table.h"
#include "util/utf8.h"

namespace tarvex::sql {
namespace {

// Character classes, one table lookup per byte on the hot paths.
enum : std::uint8_t {
  kDigit = 1,        // 0-9
  kHex = 2,          // 0-9 A-F a-f
  kIdentStart = 4,   // A-Z a-z _ and every byte of a non-ASCII character
  kIdentChar = 8,    // kIdentStart, digits and $
  kPgOperator = 16,  // PostgreSQL operator characters
  kTagChar = 32,     // dollar-quote tag characters: kIdentStart and digits
  // What a run of white space holds: blank, tab, line feed, vertical tab,
  // form feed, carriage return. Which of them start one is the start table's.
  kSpace = 64,
};
// Classes of their own, asked only by the number rules.
constexpr std::uint16_t kOctal = 256;   // 0-7
constexpr std::uint16_t kBinary = 512;  // 0 1

constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t f = 0;
    const bool digit = c >= '0' && c <= '9';
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (digit) f |= kDigit;
    if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) f |= kHex;
    if (alpha || c == '_' || c >= 0x80) f |= kIdentStart | kIdentChar | kTagChar;
    if (digit) f |= kIdentChar | kTagChar;
    if (c == '$') f |= kIdentChar;
    t[static_cast<std::size_t>(c)] = f;
  }
  for (char c : std::string_view(" \t\n\v\f\r")) t[static_cast<unsigned char>(c)] |= kSpace;
  for (char c : std::string_view("~!@#^&|`?+-*/%<>=")) {
    t[static_cast<unsigned char>(c)] |= kPgOperator;
  }
  return t;
}();

constexpr bool has(char c, std::uint8_t flag) {
  return (kClass[static_cast<unsigned char>(c)] & flag) != 0;
}

// A digit of the class kDigit, kHex, kOctal or kBinary.
constexpr bool is_digit(char c, std::uint16_t digit) {
  if (digit == kOctal) return c >= '0' && c <= '7';
  if (digit == kBinary) return c == '0' || c == '1';
  return has(c, static_cast<std::uint8_t>(digit));
}

constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max() - 1;

constexpr const char* kUnterminatedString = "Unterminated string literal";
constexpr const char* kUnterminatedIdentifier = "Unterminated quoted identifier";
constexpr const char* kUnterminatedDollar = "Unterminated dollar-quoted string";
constexpr const char* kUnterminatedComment = "Unterminated block comment";
constexpr const char* kEmptyIdentifier = "Zero-length delimited identifier";
constexpr const char* kNumberJunk = "Trailing junk after numeric literal";
constexpr const char* kBadHex = "Invalid hexadecimal integer";
constexpr const char* kBadOctal = "Invalid octal integer";
constexpr const char* kBadBinary = "Invalid binary integer";
constexpr const char* kParameterJunk = "Trailing junk after parameter";
constexpr const char* kBadParameter = "Invalid parameter name";
constexpr const char* kBadBlob = "Invalid blob literal";
constexpr const char* kBadEscape = "Invalid Unicode escape";
constexpr const char* kBadEscapeValue = "Invalid Unicode escape value";
constexpr const char* kBadSurrogate = "Invalid Unicode surrogate pair";
constexpr const char* kBadEscapeChar = "Invalid Unicode escape character";
constexpr const char* kBadUescape = "UESCAPE must be followed by a simple string literal";
constexpr const char* kBadBytes = "Invalid byte sequence in string";
constexpr const char* kBadUtf8 = "Invalid UTF-8";
constexpr const char* kUnexpected = "Unexpected character";
constexpr const char* kTooLong = "SQL text is too long";

// What a token starts with, by its first byte and the dialect: the one
// decision of which rule reads a token, as SQLite's tokenizer has one class
// table. Lexer::token reads any token by it; the loops that read the common
// tokens themselves (Tokenizer::read, Tokenizer::batch) take their shortcuts
// by the same class, and leave every token they do not finish to the rule
// Lexer::token gives that class. A rule may still look at the bytes after
// the first (a comment after '-', a fraction after '.').
enum class Start : std::uint8_t {
  Illegal,        // no token starts so
  Blank,          // white space
  Word,           // an unquoted word
  Prefix,         // X, B, E or N before a quote: the literal it prefixes
  UnicodePrefix,  // U& before a quote: a Unicode string or identifier
  Digit,          // a number
  Punct,          // a one-character token of kPunct's kind
  Op,             // alone an operator; with more operator characters, or
                  // as "--" and "/*", the dialect's operator rule decides
  Operator,       // the dialect's operator rule decides (SQLite's '!')
  Period,         // a period, a fraction, or ".." (outside SQLite)
  Quote,          // '...'
  DoubleQuote,    // "..."
  Backtick,       // `...`
  Bracket,        // [x] (SQLite; in Generic an unclosed one is a bracket)
  Question,       // ? and ?N
  Dollar,         // $n and dollar quotes (and Generic's $name)
  Colon,          // :: := and a lone ':' (and Generic's :name)
  Variable,       // SQLite's $a :a @a #a
  VariableOrOp,   // Generic's @: @a, else an operator
};

constexpr std::array<TokenKind, 256> kPunct = [] {
  std::array<TokenKind, 256> t{};
  t['('] = TokenKind::LeftParen;
  t[')'] = TokenKind::RightParen;
  t[','] = TokenKind::Comma;
  t[';'] = TokenKind::Semicolon;
  t['['] = TokenKind::LeftBracket;  // PostgreSQL only (the start table's)
  t[']'] = TokenKind::RightBracket;
  return t;
}();

constexpr std::array<Start, 256> start_table(Dialect d) {
  const bool sqlite = d == Dialect::Sqlite;
  const bool postgres = d == Dialect::Postgres;
  std::array<Start, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<char>(c);
    Start s = Start::Illegal;
    if (has(b, kSpace)) {
      // SQLite skips a vertical tab only after other white space;
      // PostgreSQL reads it as white space from 17 on (15 and 16 refuse it,
      // as they refuse the other newer forms the dialect reads).
      s = b == '\v' && sqlite ? Start::Illegal : Start::Blank;
    } else if (has(b, kDigit)) {
      s = Start::Digit;
    } else if (has(b, kIdentStart)) {
      const char lower = static_cast<char>(c | 0x20);
      if (lower == 'x' || (!sqlite && (lower == 'b' || lower == 'e' || lower == 'n'))) {
        s = Start::Prefix;
      } else if (!sqlite && lower == 'u') {
        s = Start::UnicodePrefix;
      } else {
        s = Start::Word;
      }
    } else if (std::string_view("(),;").find(b) != std::string_view::npos) {
      s = Start::Punct;
    } else {
      switch (b) {
        case '[':
          s = postgres ? Start::Punct : Start::Bracket;
          break;
        case ']':
          s = sqlite ? Start::Illegal : Start::Punct;
          break;
        case '\'':
          s = Start::Quote;
          break;
        case '"':
          s = Start::DoubleQuote;
          break;
        case '.':
          s = Start::Period;
          break;
        case '`':
          s = postgres ? Start::Op : Start::Backtick;
          break;
        case '?':
          s = postgres ? Start::Op : Start::Question;
          break;
        case '$':
          s = sqlite ? Start::Variable : Start::Dollar;
          break;
        case ':':
          s = sqlite ? Start::Variable : Start::Colon;
          break;
        case '@':
          s = sqlite ? Start::Variable : postgres ? Start::Op : Start::VariableOrOp;
          break;
        case '#':
          s = sqlite ? Start::Variable : Start::Op;
          break;
        case '!':
          s = sqlite ? Start::Operator : Start::Op;
          break;
        case '^':
          s = sqlite ? Start::Illegal : Start::Op;
          break;
        default:
          if (has(b, kPgOperator)) s = Start::Op;  // = < > + - * / % ~ | &
          break;
      }
    }
    t[static_cast<std::size_t>(c)] = s;
  }
  return t;
}

constexpr std::array<std::array<Start, 256>, 3> kStart = {
    start_table(Dialect::Sqlite), start_table(Dialect::Postgres), start_table(Dialect::Generic)};

constexpr bool is_prefix(Start start) {
  return start == Start::Prefix || start == Start::UnicodePrefix;
}

// What the token at p starts, given its first byte's class: that class,
// except that a prefix no quote follows begins a word. Every reader resolves
// a prefix here; the loops test their common classes first, which no prefix
// resolves to but Word.
[[gnu::always_inline]] inline Start start_at(Start first, const char* s, std::size_t size,
                                             std::size_t p) {
  if (first == Start::Prefix) return size - p > 1 && s[p + 1] == '\'' ? first : Start::Word;
  if (first == Start::UnicodePrefix) {
    return size - p > 2 && s[p + 1] == '&' && (s[p + 2] == '\'' || s[p + 2] == '"') ? first
                                                                                    : Start::Word;
  }
  return first;
}

// What one lexical rule read: the end of the token and what it is, or why
// it failed. `plain` promises the token is ASCII without a line feed, so its
// end is its start moved by its length in columns. The caller stores the
// fields into the Token once, from registers.
struct Lexed {
  std::size_t end = 0;
  const char* error = nullptr;
  TokenKind kind = TokenKind::Whitespace;
  QuoteStyle quote = QuoteStyle::None;
  Keyword keyword = Keyword::None;
  bool plain = false;
};

Lexed fail(const char* why) { return Lexed{0, why}; }

// Sets a token's value. The streaming API reuses one Token, so the string
// usually has the capacity already and this is a bare copy.
void set_value(std::string& value, const char* text, std::size_t n) {
  // The length comes from the capture: libstdc++ 12 may hand the operation
  // the grown capacity instead of n.
  value.resize_and_overwrite(n, [text, k = n](char* out, std::size_t) {
    // Most values are short: fixed-size overlapping copies avoid a call.
    if (k >= 8 && k <= 16) {
      std::memcpy(out, text, 8);
      std::memcpy(out + k - 8, text + k - 8, 8);
    } else if (k >= 4 && k < 8) {
      std::memcpy(out, text, 4);
      std::memcpy(out + k - 4, text + k - 4, 4);
    } else if (k > 0 && k < 4) {
      out[0] = text[0];
      out[k / 2] = text[k / 2];
      out[k - 1] = text[k - 1];
    } else {
      std::memcpy(out, text, k);
    }
    return k;
  });
}

// Sets the value of the unquoted token s[p, p + n), whose value is its text.
// Most are short: with sixteen bytes readable, two fixed loads copy it.
[[gnu::always_inline]] inline void set_plain_value(std::string& value, const char* s,
                                                   std::size_t size, std::size_t p, std::size_t n) {
  if (n < 16 && size - p >= 16) {
    value.resize_and_overwrite(15, [from = s + p, n](char* to, std::size_t) {
      // Fifteen bytes, of which the first n are the token's.
      std::memcpy(to, from, 8);
      std::memcpy(to + 7, from + 7, 8);
      return n;
    });
  } else {
    set_value(value, s + p, n);
  }
}

// Reads one token starting at `start`, filling the value of `out` and
// returning the rest. One member function per lexical rule; `s` is the whole text.
class Lexer {
 public:
  Lexer(std::string_view s, Dialect d, Token& out) : s_(s), d_(d), out_(out) {}

  // Any token, by what it starts with (start_at); the ones below are the
  // rules of the common starts, inlined into the loops that read tokens.
  Lexed token(std::size_t p, Start start);
  [[gnu::always_inline]] Lexed simple(std::size_t p, std::size_t n, TokenKind kind);
  [[gnu::always_inline]] Lexed whitespace(std::size_t p);
  [[gnu::always_inline]] Lexed word(std::size_t p);
  Lexed number(std::size_t p);

 private:
  std::size_t digits(std::size_t i, std::uint16_t digit) const;
  Lexed pg_based_integer(std::size_t p, std::uint16_t digit, const char* invalid);
  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  bool sqlite() const { return d_ == Dialect::Sqlite; }
  bool postgres() const { return d_ == Dialect::Postgres; }
  bool generic() const { return d_ == Dialect::Generic; }

  Lexed line_comment(std::size_t p);
  Lexed block_comment(std::size_t p);
  Lexed quoted_word(std::size_t p, char close, QuoteStyle quote);
  Lexed bracket_word(std::size_t p);
  Lexed operator_or_comment(std::size_t p);
  Lexed sqlite_operator(std::size_t p);
  Lexed pg_operator(std::size_t p);
  Lexed sqlite_variable(std::size_t p);
  Lexed dollar(std::size_t p);
  std::size_t dollar_delimiter(std::size_t p) const;
  Lexed string(std::size_t quote_at, QuoteStyle quote, TokenKind kind);
  Lexed escape_string(std::size_t p);
  Lexed unicode(std::size_t p);
  std::size_t continuation(std::size_t after_quote) const;
  std::size_t skip_trivia(std::size_t p) const;
  Lexed blob_check(Lexed r);

  std::string_view s_;
  Dialect d_;
  Token& out_;
};

// Every caller but sqlite_variable reads ASCII punctuation, digits or
// letters only, hence plain.
inline Lexed Lexer::simple(std::size_t p, std::size_t n, TokenKind kind) {
  set_value(out_.value, s_.data() + p, n);
  return Lexed{p + n, nullptr, kind, QuoteStyle::None, Keyword::None, true};
}

Lexed Lexer::token(std::size_t p, Start start) {
  const char c = s_[p];
  const char c1 = at(p + 1);
  switch (start) {
    case Start::Blank:
      return whitespace(p);
    case Start::Word:
      return word(p);
    case Start::Prefix:
      switch (c | 0x20) {
        case 'x':
          return blob_check(string(p + 1, QuoteStyle::Single, TokenKind::Blob));
        case 'b':
          return string(p + 1, QuoteStyle::Single, TokenKind::BitString);
        case 'e':
          return escape_string(p);
        default:
          return string(p + 1, QuoteStyle::National, TokenKind::String);
      }
    case Start::UnicodePrefix:
      return unicode(p);
    case Start::Digit:
      return number(p);
    case Start::Punct:
      return simple(p, 1, kPunct[static_cast<unsigned char>(c)]);
    case Start::Op:
    case Start::Operator:
      return operator_or_comment(p);
    case Start::Period:
      if (has(c1, kDigit)) return number(p);
      if (!sqlite() && c1 == '.') return simple(p, 2, TokenKind::Operator);
      return simple(p, 1, TokenKind::Period);
    case Start::Quote:
      return string(p, QuoteStyle::Single, TokenKind::String);
    case Start::DoubleQuote:
      return quoted_word(p, '"', QuoteStyle::Double);
    case Start::Backtick:
      return quoted_word(p, '`', QuoteStyle::Backtick);
    case Start::Bracket:
      return bracket_word(p);
    case Start::Question: {
      std::size_t i = p + 1;
      while (has(at(i), kDigit)) ++i;
      return simple(p, i - p, TokenKind::Placeholder);
    }
    case Start::Dollar:
      return dollar(p);
    case Start::Colon:
      if (c1 == ':' || c1 == '=') return simple(p, 2, TokenKind::Operator);
      if (generic() && has(c1, kIdentChar)) return sqlite_variable(p);
      return simple(p, 1, TokenKind::Colon);
    case Start::Variable:
      return sqlite_variable(p);
    case Start::VariableOrOp:
      return has(c1, kIdentChar) ? sqlite_variable(p) : pg_operator(p);
    case Start::Illegal:
      break;
  }
  return fail(kUnexpected);
}

// An operator, or the comment "--" or "/*" starts.
Lexed Lexer::operator_or_comment(std::size_t p) {
  const char c = s_[p];
  const char c1 = at(p + 1);
  if (c == '-' && c1 == '-') return line_comment(p);
  if (c == '/' && c1 == '*') return block_comment(p);
  return sqlite() ? sqlite_operator(p) : pg_operator(p);
}

// The white space starting at p: where it ends and whether it holds a line
// feed.
struct Blank {
  std::size_t end;
  bool line_feed;
};

[[gnu::always_inline]] inline Blank scan_blank(const char* s, std::size_t size, std::size_t p) {
  bool line_feed = s[p] == '\n';
  std::size_t i = p + 1;
  for (; i < size && has(s[i], kSpace); ++i) line_feed |= s[i] == '\n';
  return Blank{i, line_feed};
}

inline Lexed Lexer::whitespace(std::size_t p) {
  const Blank b = scan_blank(s_.data(), s_.size(), p);
  out_.value.clear();
  return Lexed{b.end,         nullptr,     TokenKind::Whitespace, QuoteStyle::None,
               Keyword::None, !b.line_feed};
}

// -- up to the line break; PostgreSQL also ends it at a carriage return.
Lexed Lexer::line_comment(std::size_t p) {
  std::size_t i = p + 2;
  while (i < s_.size() && s_[i] != '\n' && !(s_[i] == '\r' && postgres())) ++i;
  out_.value.clear();
  return Lexed{i, nullptr, TokenKind::LineComment};
}

// SQLite's comments do not nest and an unterminated one runs to the end of
// the text (SQLite accepts it); PostgreSQL's nest and must be closed. Generic
// nests, but forgives the missing end.
Lexed Lexer::block_comment(std::size_t p) {
  out_.value.clear();
  if (sqlite()) {
    const std::size_t close = s_.find("*/", p + 2);
    return Lexed{close == std::string_view::npos ? s_.size() : close + 2, nullptr,
                 TokenKind::BlockComment};
  }
  std::size_t depth = 1;
  std::size_t i = p + 2;
  while (i < s_.size()) {
    if (s_[i] == '*' && at(i + 1) == '/') {
      i += 2;
      if (--depth == 0) return Lexed{i, nullptr, TokenKind::BlockComment};
    } else if (s_[i] == '/' && at(i + 1) == '*') {
      i += 2;
      ++depth;
    } else {
      ++i;
    }
  }
  if (postgres()) return fail(kUnterminatedComment);
  return Lexed{s_.size(), nullptr, TokenKind::BlockComment};
}

// An unquoted word starting at p: where it ends and whether it is ASCII.
struct Scanned {
  std::size_t end;
  bool ascii;
};

[[gnu::always_inline]] inline Scanned scan_word(const char* s, std::size_t size, std::size_t p) {
  unsigned high = static_cast<unsigned char>(s[p]);
  std::size_t i = p + 1;
  for (; i < size; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((kClass[b] & kIdentChar) == 0) break;
    high |= b;
  }
  return Scanned{i, high < 0x80};
}

// The keyword the ASCII word s[p, end) is. Most words are short: with eight
// or sixteen bytes readable, it comes from fixed-size loads.
[[gnu::always_inline]] inline Keyword word_keyword(const char* s, std::size_t size, std::size_t p,
                                                   std::size_t end) {
  const std::size_t n = end - p;
  if (n <= 8 && size - p >= 8) return keyword_table::lookup_eight(s + p, n);
  if (n < 16 && size - p >= 16) return keyword_table::lookup_short(s + p, n);
  return keyword_table::lookup(s + p, n);
}

// No non-ASCII word is a keyword, so only ASCII words are looked up.
inline Lexed Lexer::word(std::size_t p) {
  const char* const s = s_.data();
  const std::size_t size = s_.size();
  const Scanned w = scan_word(s, size, p);
  set_plain_value(out_.value, s, size, p, w.end - p);
  const Keyword keyword = w.ascii ? word_keyword(s, size, p, w.end) : Keyword::None;
  return Lexed{w.end, nullptr, TokenKind::Word, QuoteStyle::None, keyword, w.ascii};
}

// "x" or `x`: a doubled closing quote stands for itself.
Lexed Lexer::quoted_word(std::size_t p, char close, QuoteStyle quote) {
  out_.value.clear();
  std::size_t i = p + 1;
  for (;;) {
    const void* hit = std::memchr(s_.data() + i, close, s_.size() - i);
    if (hit == nullptr) return fail(kUnterminatedIdentifier);
    const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(hit) - s_.data());
    out_.value.append(s_.data() + i, q - i);
    if (at(q + 1) != close) {
      if (postgres() && q == p + 1) return fail(kEmptyIdentifier);
      return Lexed{q + 1, nullptr, TokenKind::Word, quote};
    }
    out_.value.push_back(close);
    i = q + 2;
  }
}

// [x]: SQLite's bracket quoting, without any escape for ']'. Generic reads an
// unclosed '[' as an array bracket instead of failing.
Lexed Lexer::bracket_word(std::size_t p) {
  const std::size_t close = s_.find(']', p + 1);
  if (close == std::string_view::npos) {
    if (generic()) return simple(p, 1, TokenKind::LeftBracket);
    return fail(kUnterminatedIdentifier);
  }
  out_.value.assign(s_.data() + p + 1, close - p - 1);
  return Lexed{close + 1, nullptr, TokenKind::Word, QuoteStyle::Bracket};
}

// Integers, decimals (5. and .5), exponents, and SQLite's 0x hexadecimal
// integers. A number running straight into a letter is refused by both
// databases (SQLite: unrecognized token; PostgreSQL 15: trailing junk); the
// generic mode just ends the number there.
// The digits from i on, of the class `digit`, with the underscores that
// stand between two of them (digit separators, in both dialects): where
// the run ends.
std::size_t Lexer::digits(std::size_t i, std::uint16_t digit) const {
  for (;;) {
    if (is_digit(at(i), digit)) {
      ++i;
    } else if (at(i) == '_' && i > 0 && is_digit(s_[i - 1], digit) && is_digit(at(i + 1), digit)) {
      i += 2;
    } else {
      return i;
    }
  }
}

// PostgreSQL's 0x, 0o and 0b integers: after the prefix an underscore may
// stand before the first digit too.
Lexed Lexer::pg_based_integer(std::size_t p, std::uint16_t digit, const char* invalid) {
  std::size_t i = p + 2;
  if (at(i) == '_') ++i;
  if (!is_digit(at(i), digit)) return fail(has(at(i), kIdentChar) ? kNumberJunk : invalid);
  i = digits(i + 1, digit);
  if (has(at(i), kIdentChar)) return fail(kNumberJunk);
  return simple(p, i - p, TokenKind::Number);
}

Lexed Lexer::number(std::size_t p) {
  const char c1 = at(p + 1);
  if (s_[p] == '0' && (c1 == 'x' || c1 == 'X')) {
    if (postgres()) return pg_based_integer(p, kHex, kBadHex);
    if (has(at(p + 2), kHex)) {
      const std::size_t i = digits(p + 3, kHex);
      if (sqlite() && has(at(i), kIdentChar)) return fail(kNumberJunk);
      return simple(p, i - p, TokenKind::Number);
    }
  }
  if (postgres() && s_[p] == '0') {
    if (c1 == 'o' || c1 == 'O') return pg_based_integer(p, kOctal, kBadOctal);
    if (c1 == 'b' || c1 == 'B') return pg_based_integer(p, kBinary, kBadBinary);
  }
  std::size_t i = digits(p, kDigit);
  // PostgreSQL reads 1..2 as 1 followed by "..".
  if (at(i) == '.' && !(postgres() && at(i + 1) == '.')) i = digits(i + 1, kDigit);
  if (at(i) == 'e' || at(i) == 'E') {
    const char sign = at(i + 1);
    if (has(sign, kDigit)) {
      i = digits(i + 1, kDigit);
    } else if ((sign == '+' || sign == '-') && has(at(i + 2), kDigit)) {
      i = digits(i + 2, kDigit);
    } else if (postgres() && (sign == '+' || sign == '-')) {
      return fail(kNumberJunk);
    }
  }
  const std::uint8_t junk = sqlite() ? kIdentChar : kIdentStart;
  if (!generic() && has(at(i), junk)) return fail(kNumberJunk);
  return simple(p, i - p, TokenKind::Number);
}

// SQLite's operators, longest match first.
Lexed Lexer::sqlite_operator(std::size_t p) {
  const char c = s_[p];
  const char c1 = at(p + 1);
  std::size_t n = 1;
  switch (c) {
    case '-':
      if (c1 == '>') n = at(p + 2) == '>' ? 3 : 2;
      break;
    case '=':
      if (c1 == '=') n = 2;
      break;
    case '<':
      if (c1 == '=' || c1 == '>' || c1 == '<') n = 2;
      break;
    case '>':
      if (c1 == '=' || c1 == '>') n = 2;
      break;
    case '!':
      if (c1 != '=') return fail(kUnexpected);
      n = 2;
      break;
    case '|':
      if (c1 == '|') n = 2;
      break;
    case '+':
    case '*':
    case '/':
    case '%':
    case '&':
    case '~':
      break;
    default:
      return fail(kUnexpected);
  }
  return simple(p, n, TokenKind::Operator);
}

// PostgreSQL's operator rule: the longest run of operator characters, cut
// before any "--" or "/*" inside it; a run of several characters may end in
// + or - only when it holds one of ~ ! @ # % ^ & | ` ?, otherwise the
// trailing + and - are given back (so 1+-2 is 1 + -2).
Lexed Lexer::pg_operator(std::size_t p) {
  std::size_t i = p;
  while (i < s_.size() && has(s_[i], kPgOperator)) {
    if (i > p && ((s_[i] == '-' && s_[i - 1] == '-') || (s_[i] == '*' && s_[i - 1] == '/'))) {
      --i;
      break;
    }
    ++i;
  }
  std::size_t n = i - p;
  if (n > 1 && (s_[p + n - 1] == '+' || s_[p + n - 1] == '-')) {
    bool special = false;
    for (std::size_t k = p; k + 1 < p + n; ++k) {
      if (std::strchr("~!@#^&|`?%", s_[k]) != nullptr) {
        special = true;
        break;
      }
    }
    if (!special) {
      do {
        --n;
      } while (n > 1 && (s_[p + n - 1] == '+' || s_[p + n - 1] == '-'));
    }
  }
  return simple(p, n, TokenKind::Operator);
}

// SQLite's $a, :a, @a and #a: identifier characters, "::" inside (Tcl
// namespaces) and, for $a, a trailing "(...)" up to a blank (Tcl arrays).
Lexed Lexer::sqlite_variable(std::size_t p) {
  std::size_t i = p + 1;
  std::size_t n = 0;
  for (; i < s_.size(); ++i) {
    const char c = s_[i];
    if (has(c, kIdentChar)) {
      ++n;
    } else if (c == '(' && n > 0) {
      do {
        ++i;
      } while (i < s_.size() && s_[i] != ')' && std::strchr(" \t\n\v\f\r", s_[i]) == nullptr);
      if (at(i) != ')') return fail(kBadParameter);
      ++i;
      break;
    } else if (c == ':' && at(i + 1) == ':') {
      ++i;
    } else {
      break;
    }
  }
  if (n == 0) return fail(kBadParameter);
  Lexed r = simple(p, i - p, TokenKind::Placeholder);
  r.plain = false;  // names and Tcl array subscripts may be non-ASCII
  return r;
}

// The end of a dollar-quote delimiter ($$ or $tag$) starting at p, or 0.
std::size_t Lexer::dollar_delimiter(std::size_t p) const {
  std::size_t i = p + 1;
  if (has(at(i), kIdentStart)) {
    while (has(at(i), kTagChar)) ++i;
  }
  return at(i) == '$' ? i + 1 : 0;
}

// $n parameters and dollar-quoted strings; the generic mode also takes
// SQLite's $name.
Lexed Lexer::dollar(std::size_t p) {
  if (const std::size_t open = dollar_delimiter(p); open != 0) {
    const std::string_view delimiter = s_.substr(p, open - p);
    const std::size_t close = s_.find(delimiter, open);
    if (close != std::string_view::npos) {
      out_.value.assign(s_.data() + open, close - open);
      return Lexed{close + delimiter.size(), nullptr, TokenKind::String, QuoteStyle::Dollar};
    }
    if (postgres()) return fail(kUnterminatedDollar);
  }
  if (has(at(p + 1), kDigit)) {
    std::size_t i = p + 1;
    while (has(at(i), kDigit)) ++i;
    if (postgres() && has(at(i), kIdentStart)) return fail(kParameterJunk);
    return simple(p, i - p, TokenKind::Placeholder);
  }
  if (generic()) return sqlite_variable(p);
  return fail(kUnexpected);
}

// Where a PostgreSQL string continues after its closing quote: white space
// holding at least one line break (line comments allowed) and then another
// quote. Returns the position after that quote, or 0.
std::size_t Lexer::continuation(std::size_t after_quote) const {
  if (!postgres()) return 0;
  bool newline = false;
  std::size_t i = after_quote;
  while (i < s_.size()) {
    const char c = s_[i];
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
      ++i;
    } else if (c == '\n' || c == '\r') {
      newline = true;
      ++i;
    } else if (c == '-' && at(i + 1) == '-') {
      while (i < s_.size() && s_[i] != '\n' && s_[i] != '\r') ++i;
    } else {
      break;
    }
  }
  return newline && at(i) == '\'' ? i + 1 : 0;
}

// '...' with '' for a quote, and the prefixed forms that share its rules
// (X'', B'', N''). A backslash is an ordinary character.
Lexed Lexer::string(std::size_t quote_at, QuoteStyle quote, TokenKind kind) {
  out_.value.clear();
  std::size_t i = quote_at + 1;
  for (;;) {
    const void* hit = std::memchr(s_.data() + i, '\'', s_.size() - i);
    if (hit == nullptr) return fail(kUnterminatedString);
    const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(hit) - s_.data());
    out_.value.append(s_.data() + i, q - i);
    if (at(q + 1) == '\'') {
      out_.value.push_back('\'');
      i = q + 2;
    } else if (const std::size_t next = continuation(q + 1); next != 0) {
      i = next;
    } else {
      return Lexed{q + 1, nullptr, kind, quote};
    }
  }
}

// SQLite's blobs need an even number of hexadecimal digits. PostgreSQL's
// X'..' is a bit string whose digits the server checks later.
Lexed Lexer::blob_check(Lexed r) {
  if (r.error != nullptr || postgres()) return r;
  if (out_.value.size() % 2 != 0) return fail(kBadBlob);
  for (char c : out_.value) {
    if (!has(c, kHex)) return fail(kBadBlob);
  }
  return r;
}

// Appends a code point from a Unicode escape, pairing UTF-16 surrogates:
// `pending` holds a high surrogate waiting for its low half.
const char* append_code_point(std::string& out, char32_t cp, char32_t& pending) {
  const bool high = cp >= 0xD800 && cp <= 0xDBFF;
  const bool low = cp >= 0xDC00 && cp <= 0xDFFF;
  if (pending != 0) {
    if (!low) return kBadSurrogate;
    cp = 0x10000 + ((pending - 0xD800) << 10) + (cp - 0xDC00);
    pending = 0;
  } else if (high) {
    pending = cp;
    return nullptr;
  } else if (low) {
    return kBadSurrogate;
  }
  if (cp == 0 || cp > 0x10FFFF) return kBadEscapeValue;
  utf8::append(out, cp);
  return nullptr;
}

// Reads exactly `n` hexadecimal digits at i, or fails.
bool hex_digits(std::string_view s, std::size_t i, std::size_t n, char32_t& value) {
  if (i + n > s.size()) return false;
  value = 0;
  for (std::size_t k = i; k < i + n; ++k) {
    const char c = s[k];
    if (!has(c, kHex)) return false;
    const unsigned digit = has(c, kDigit) ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
    value = value * 16 + digit;
  }
  return true;
}

// A string's value must itself be well-formed UTF-8 without NUL, as the
// server requires of escapes that produce bytes.
bool valid_value(std::string_view value) {
  return value.find('\0') == std::string_view::npos && utf8::valid(value);
}

// E'...': backslash escapes (\b \f \n \r \t, octal, \xHH, \uXXXX,
// \UXXXXXXXX, any other character as itself) and '' for a quote.
Lexed Lexer::escape_string(std::size_t p) {
  std::string& v = out_.value;
  v.clear();
  char32_t pending = 0;
  std::size_t i = p + 2;
  for (;;) {
    if (i >= s_.size()) return fail(kUnterminatedString);
    const char c = s_[i];
    if (pending != 0 && c != '\\') return fail(kBadSurrogate);
    if (c == '\'') {
      if (at(i + 1) == '\'') {
        v.push_back('\'');
        i += 2;
      } else if (const std::size_t next = continuation(i + 1); next != 0) {
        i = next;
      } else {
        if (!valid_value(v)) return fail(kBadBytes);
        return Lexed{i + 1, nullptr, TokenKind::String, QuoteStyle::Escape};
      }
      continue;
    }
    if (c != '\\') {
      v.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= s_.size()) return fail(kUnterminatedString);
    const char e = s_[i + 1];
    if (pending != 0 && e != 'u' && e != 'U') return fail(kBadSurrogate);
    i += 2;
    switch (e) {
      case 'b':
        v.push_back('\b');
        break;
      case 'f':
        v.push_back('\f');
        break;
      case 'n':
        v.push_back('\n');
        break;
      case 'r':
        v.push_back('\r');
        break;
      case 't':
        v.push_back('\t');
        break;
      case 'x':
        if (has(at(i), kHex)) {
          char32_t byte = 0;
          const std::size_t n = has(at(i + 1), kHex) ? 2 : 1;
          hex_digits(s_, i, n, byte);
          v.push_back(static_cast<char>(byte));
          i += n;
        } else {
          v.push_back('x');
        }
        break;
      case 'u':
      case 'U': {
        const std::size_t n = e == 'u' ? 4 : 8;
        char32_t cp = 0;
        if (!hex_digits(s_, i, n, cp)) return fail(kBadEscape);
        i += n;
        if (const char* why = append_code_point(v, cp, pending)) return fail(why);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          unsigned byte = unsigned(e - '0');
          for (int k = 0; k < 2 && at(i) >= '0' && at(i) <= '7'; ++k, ++i) {
            byte = byte * 8 + unsigned(at(i) - '0');
          }
          v.push_back(static_cast<char>(byte & 0xFF));
        } else {
          v.push_back(e);
        }
    }
  }
}

// White space and comments between a U& literal and its UESCAPE clause.
std::size_t Lexer::skip_trivia(std::size_t p) const {
  for (;;) {
    const char c = at(p);
    if (has(c, kSpace)) {
      ++p;
    } else if (c == '-' && at(p + 1) == '-') {
      while (p < s_.size() && s_[p] != '\n' && s_[p] != '\r') ++p;
    } else if (c == '/' && at(p + 1) == '*') {
      std::size_t depth = 1;
      p += 2;
      while (p < s_.size() && depth > 0) {
        if (s_[p] == '*' && at(p + 1) == '/') {
          --depth;
          p += 2;
        } else if (s_[p] == '/' && at(p + 1) == '*') {
          ++depth;
          p += 2;
        } else {
          ++p;
        }
      }
    } else {
      return p;
    }
  }
}

// Resolves the escapes of a U& literal: the escape character twice for
// itself, then four hexadecimal digits, or '+' and six.
const char* unescape_unicode(std::string_view raw, char esc, std::string& out) {
  out.clear();
  char32_t pending = 0;
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] != esc) {
      if (pending != 0) return kBadSurrogate;
      out.push_back(raw[i++]);
      continue;
    }
    if (i + 1 < raw.size() && raw[i + 1] == esc) {
      if (pending != 0) return kBadSurrogate;
      out.push_back(esc);
      i += 2;
      continue;
    }
    char32_t cp = 0;
    if (i + 1 < raw.size() && raw[i + 1] == '+') {
      if (!hex_digits(raw, i + 2, 6, cp)) return kBadEscape;
      i += 8;
    } else {
      if (!hex_digits(raw, i + 1, 4, cp)) return kBadEscape;
      i += 5;
    }
    if (const char* why = append_code_point(out, cp, pending)) return why;
  }
  return pending != 0 ? kBadSurrogate : nullptr;
}

// U&'...' strings and U&"..." identifiers, with an optional UESCAPE 'c'
// after them, which becomes part of the token.
Lexed Lexer::unicode(std::size_t p) {
  const bool identifier = s_[p + 2] == '"';
  Lexed r = identifier ? quoted_word(p + 2, '"', QuoteStyle::Unicode)
                       : string(p + 2, QuoteStyle::Unicode, TokenKind::String);
  if (r.error != nullptr) return r;
  const std::string raw = out_.value;
  char esc = '\\';
  const std::size_t u = skip_trivia(r.end);
  if (s_.size() - u >= 7 && lookup_keyword(s_.substr(u, 7)) == Keyword::Uescape &&
      !has(at(u + 7), kIdentChar)) {
    const std::size_t q = skip_trivia(u + 7);
    if (at(q) != '\'') return fail(kBadUescape);
    Lexed e = string(q, QuoteStyle::Single, TokenKind::String);
    if (e.error != nullptr) return e;
    const std::string& c = out_.value;
    if (c.size() != 1 || has(c[0], kHex) || has(c[0], kSpace) ||
        std::strchr("+'\"", c[0]) != nullptr) {
      return fail(kBadEscapeChar);
    }
    esc = c[0];
    r.end = e.end;
  }
  r.kind = identifier ? TokenKind::Word : TokenKind::String;
  r.quote = QuoteStyle::Unicode;
  std::string value;
  if (const char* why = unescape_unicode(raw, esc, value)) return fail(why);
  if (!valid_value(value)) return fail(kBadBytes);
  if (identifier && value.empty()) return fail(kEmptyIdentifier);
  out_.value = std::move(value);
  return r;
}

// Moves `line` and `column` over s[i, end), checking its UTF-8; false at an
// ill-formed sequence. Eight bytes at a time while they are ASCII without a
// line feed.
bool advance(std::string_view s, std::size_t i, std::size_t end, std::uint64_t& line,
             std::uint64_t& column) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  while (i < end) {
    if (end - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      const std::uint64_t lf = w ^ (kOnes * '\n');  // a zero byte where a line feed was
      if (((w | ((lf - kOnes) & ~lf)) & kHighs) == 0) {
        i += 8;
        column += 8;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
      ++i;
    } else if (const auto d = utf8::decode(s, i)) {
      ++column;
      i += d->length;
    } else {
      return false;
    }
  }
  return true;
}

std::string located(const char* what, Location at) {
  std::string m(what);
  m += " at Line: ";
  m += std::to_string(at.line);
  m += ", Column: ";
  m += std::to_string(at.column);
  return m;
}

}  // namespace

Tokenizer::Tokenizer(std::string_view sql, Dialect dialect) : sql_(sql), dialect_(dialect) {
  // With at most kMaxText bytes no byte offset, line or column can exceed
  // 32 bits, so the 64-bit counters below always fit their fields.
  if (sql_.size() > kMaxText) error_ = TokenizeError{located(kTooLong, {}), {}, kTooLong, 0};
}

Location Tokenizer::location() const {
  return Location{static_cast<std::uint32_t>(line_), static_cast<std::uint32_t>(column_)};
}

namespace {

// A place as one word: the line in the low half, the column in the high
// half, as Location lays them out. Both stay below 2^32 (see kMaxText), so
// adding to the column never carries into the line.
std::uint64_t pack(std::uint64_t line, std::uint64_t column) { return line | (column << 32); }

Location unpack(std::uint64_t at) {
  return Location{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at >> 32)};
}

// advance() on a packed place.
[[gnu::always_inline]] inline bool advance_at(std::string_view s, std::size_t i, std::size_t end,
                                              std::uint64_t& at) {
  std::uint64_t line = at & 0xFFFFFFFFu;
  std::uint64_t column = at >> 32;
  if (!advance(s, i, end, line, column)) return false;
  at = pack(line, column);
  return true;
}

}  // namespace

// Reads the token at `pos` into `out` and moves `pos` past it; with `places`,
// moves `at` (a packed place) past it too, and out.start and out.stop are
// set. False with `why` set when it fails, and then out.start is where the
// failing token starts (with `places`). Any token; the batch form reads the
// common ones itself.
template <bool places>
[[gnu::always_inline]] inline bool Tokenizer::read(Token& out, std::size_t& pos, std::uint64_t& at,
                                                   const char*& why) const {
  const std::size_t p = pos;
  // The inlined rules use a Lexer of their own, which stays in registers;
  // only the out-of-line ones get one in memory.
  const auto lexer = [&] { return Lexer(sql_, dialect_, out); };
  const Start first =
      kStart[static_cast<std::size_t>(dialect_)][static_cast<unsigned char>(sql_[p])];
  Lexed r;
  if (first == Start::Blank) {
    r = lexer().whitespace(p);
  } else if (first == Start::Word ||
             (is_prefix(first) && start_at(first, sql_.data(), sql_.size(), p) == Start::Word)) {
    r = lexer().word(p);
  } else if (first == Start::Punct) {
    r = lexer().simple(p, 1, kPunct[static_cast<unsigned char>(sql_[p])]);
  } else if (first == Start::Digit) {
    r = lexer().number(p);
  } else {
    r = lexer().token(p, start_at(first, sql_.data(), sql_.size(), p));
  }
  const std::uint64_t start = at;
  why = r.error;
  if (why == nullptr) {
    if constexpr (places) {
      if (r.plain) {
        at += static_cast<std::uint64_t>(r.end - p) << 32;
      } else if (!advance_at(sql_, p, r.end, at)) {
        why = kBadUtf8;
      }
    } else if (!r.plain && !utf8::valid(sql_.substr(p, r.end - p))) {
      // Only the check of the UTF-8: the place is not kept.
      why = kBadUtf8;
    }
  }
  if (why != nullptr) [[unlikely]] {
    if constexpr (places) out.start = unpack(start);
    return false;
  }
  // Each field once, in order: a reader's wide load then never waits on
  // several narrow stores to the same bytes.
  out.kind = r.kind;
  out.quote = r.quote;
  out.keyword = r.keyword;
  out.begin = static_cast<std::uint32_t>(p);
  out.end = static_cast<std::uint32_t>(r.end);
  if constexpr (places) {
    out.start = unpack(start);
    out.stop = unpack(at);
  }
  pos = r.end;
  return true;
}

std::expected<bool, TokenizeError> Tokenizer::next(Token& out) {
  if (error_) [[unlikely]]
    return std::unexpected(*error_);
  if (pos_ >= sql_.size()) return false;
  const char* why = nullptr;
  std::uint64_t at = pack(line_, column_);
  if (!read<true>(out, pos_, at, why)) [[unlikely]] {
    const Location start = out.start;
    error_ = TokenizeError{located(why, start), start, why, static_cast<std::uint32_t>(pos_)};
    return std::unexpected(*error_);
  }
  line_ = at & 0xFFFFFFFFu;
  column_ = at >> 32;
  return true;
}

namespace {

// Where the parser's intake puts tokens: the parser's records of the ones
// that are no trivia. It says whether it has room for the next token, takes
// the common tokens the loop reads itself as fields in registers (their
// value is their text, so they need no Token at all), and gives a Token for
// any other one, which it then takes. `scratch` lives apart from the sink,
// so that the sink's own fields can stay in registers. It keeps no places:
// the loop then moves none.
class TokSink {
 public:
  static constexpr bool kPlaces = false;
  // `out` has room for `budget` records: a token makes at most one.
  TokSink(detail::Tok* out, std::size_t budget, Arena& arena, Token& scratch)
      : out_(out), budget_(budget), arena_(arena), scratch_(scratch) {}
  bool room(std::size_t n) const { return n != budget_; }
  [[gnu::always_inline]] void trivia(std::size_t, std::size_t, std::size_t, std::uint64_t,
                                     std::uint64_t) {}
  [[gnu::always_inline]] void token(std::size_t, std::string_view, TokenKind kind, Keyword keyword,
                                    std::size_t p, std::size_t end, std::uint64_t, std::uint64_t) {
    // The record as three words: the bytes, then kind, quote (none) and
    // keyword with no value size, then no value.
    const std::uint64_t bytes = p | static_cast<std::uint64_t>(end) << 32;
    const std::uint64_t what = static_cast<std::uint64_t>(kind) |
                               static_cast<std::uint64_t>(static_cast<std::uint16_t>(keyword))
                                   << 16;
    auto* const at = reinterpret_cast<char*>(out_);
    std::memcpy(at, &bytes, 8);
    std::memcpy(at + 8, &what, 8);
    std::memset(at + 16, 0, 8);
    ++out_;
  }
  Token& slot(std::size_t) { return scratch_; }
  void took(std::size_t, std::string_view sql) {
    const Token& t = scratch_;
    if (t.is_trivia()) return;
    detail::Tok& out = *new (out_) detail::Tok{t.begin, t.end, t.kind, t.quote, t.keyword};
    // Only a quoted token's value can differ from its text.
    if (t.quote != QuoteStyle::None && t.value != t.text(sql)) {
      const std::string_view value = arena_.copy(std::string_view(t.value));
      out.value = value.empty() ? "" : value.data();
      out.value_size = static_cast<std::uint32_t>(value.size());
    }
    ++out_;
  }
  detail::Tok* out() const { return out_; }

 private:
  detail::Tok* out_;
  const std::size_t budget_;
  Arena& arena_;
  Token& scratch_;
};

// token() writes the record's words in this layout.
static_assert(offsetof(detail::Tok, begin) == 0 && offsetof(detail::Tok, end) == 4 &&
              offsetof(detail::Tok, kind) == 8 && offsetof(detail::Tok, quote) == 9 &&
              offsetof(detail::Tok, keyword) == 10 && offsetof(detail::Tok, value_size) == 12 &&
              offsetof(detail::Tok, value) == 16 && std::endian::native == std::endian::little);
static_assert(std::is_trivially_copyable_v<detail::Tok>);

// Where the span form puts tokens: every token, trivia included, as a
// Token of the caller's.
class SpanSink {
 public:
  static constexpr bool kPlaces = true;
  explicit SpanSink(std::span<Token> out) : out_(out) {}
  bool room(std::size_t n) const { return n != out_.size(); }
  [[gnu::always_inline]] void trivia(std::size_t n, std::size_t p, std::size_t end,
                                     std::uint64_t start, std::uint64_t stop) {
    place(n, TokenKind::Whitespace, Keyword::None, p, end, start, stop).value.clear();
  }
  [[gnu::always_inline]] void token(std::size_t n, std::string_view sql, TokenKind kind,
                                    Keyword keyword, std::size_t p, std::size_t end,
                                    std::uint64_t start, std::uint64_t stop) {
    Token& t = place(n, kind, keyword, p, end, start, stop);
    set_plain_value(t.value, sql.data(), sql.size(), p, end - p);
  }
  Token& slot(std::size_t n) { return out_[n]; }
  void took(std::size_t, std::string_view) {}

 private:
  // Token n as an unquoted token of `kind`; its value is the caller's.
  [[gnu::always_inline]] Token& place(std::size_t n, TokenKind kind, Keyword keyword, std::size_t p,
                                      std::size_t end, std::uint64_t start, std::uint64_t stop) {
    Token& t = out_[n];
    t.kind = kind;
    t.quote = QuoteStyle::None;
    t.keyword = keyword;
    t.begin = static_cast<std::uint32_t>(p);
    t.end = static_cast<std::uint32_t>(end);
    t.start = unpack(start);
    t.stop = unpack(stop);
    return t;
  }

  std::span<Token> out_;
};

}  // namespace

template <class Sink>
std::expected<std::size_t, TokenizeError> Tokenizer::batch(Sink& sink) {
  // Without places the loop moves no line and column: a failure works its
  // place out from its offset.
  constexpr bool kPlaces = Sink::kPlaces;
  if (error_) [[unlikely]]
    return std::unexpected(*error_);
  std::size_t pos = pos_;
  std::uint64_t at = kPlaces ? pack(line_, column_) : 0;
  const char* why = nullptr;
  // Local copies: stores to the tokens cannot alias them, so they stay in
  // registers.
  const std::string_view sql = sql_;
  const Dialect dialect = dialect_;
  const char* const s = sql.data();
  const std::size_t size = sql.size();
  const Start* const start_of = kStart[static_cast<std::size_t>(dialect)].data();
  std::size_t n = 0;
  for (; sink.room(n) && pos < size; ++n) {
    // White space, plain words, one-character punctuation, periods, lone
    // operator characters and integers are read here and handed to the
    // sink in registers; any other token, or one of these that needs more
    // care, goes through read().
    const std::size_t p = pos;
    // The first byte's class; start_at resolves a prefix.
    const Start start_as = start_of[static_cast<unsigned char>(s[p])];
    if (start_as == Start::Blank) {
      const Blank b = scan_blank(s, size, p);
      const std::uint64_t start = at;
      if constexpr (kPlaces) {
        if (!b.line_feed) [[likely]] {
          at += static_cast<std::uint64_t>(b.end - p) << 32;
        } else {
          // White space is ASCII: moving over it cannot fail.
          advance_at(sql, p, b.end, at);
        }
      }
      sink.trivia(n, p, b.end, start, at);
      pos = b.end;
      continue;
    }
    TokenKind kind = TokenKind::Whitespace;
    Keyword keyword = Keyword::None;
    std::size_t end = 0;
    if (start_as == Start::Word ||
        (is_prefix(start_as) && start_at(start_as, s, size, p) == Start::Word)) {
      const Scanned w = scan_word(s, size, p);
      // A non-ASCII word's UTF-8 needs checking.
      if (w.ascii) {
        kind = TokenKind::Word;
        keyword = word_keyword(s, size, p, w.end);
        end = w.end;
      }
    } else if (start_as == Start::Punct) {
      kind = kPunct[static_cast<unsigned char>(s[p])];
      end = p + 1;
    } else if (start_as == Start::Op) {
      // Followed by another operator character, it may be part of a longer
      // operator or start a comment: the dialect's rule decides.
      if (!(p + 1 < size && has(s[p + 1], kPgOperator))) {
        kind = TokenKind::Operator;
        end = p + 1;
      }
    } else if (start_as == Start::Period) {
      // A period, unless a fraction or ".." (an operator outside SQLite).
      const char c1 = p + 1 < size ? s[p + 1] : '\0';
      if (!has(c1, kDigit) && (dialect == Dialect::Sqlite || c1 != '.')) {
        kind = TokenKind::Period;
        end = p + 1;
      }
    } else if (start_as == Start::Digit) {
      std::size_t i = p + 1;
      while (i < size && has(s[i], kDigit)) ++i;
      // Fractions, exponents, hexadecimal and junk: number() decides.
      if (i == size || (s[i] != '.' && !has(s[i], kIdentChar))) {
        kind = TokenKind::Number;
        end = i;
      }
    }
    if (end != 0) [[likely]] {
      // These tokens are ASCII without a line feed.
      const std::uint64_t start = at;
      if constexpr (kPlaces) at += static_cast<std::uint64_t>(end - p) << 32;
      sink.token(n, sql, kind, keyword, p, end, start, at);
      pos = end;
      continue;
    }
    Token& t = sink.slot(n);
    if (!read<kPlaces>(t, pos, at, why)) [[unlikely]] {
      // The tokens before the failing one are kept; the failure comes with
      // the next call, as with one token at a time.
      const Location start = kPlaces ? t.start : location_of(sql, pos);
      error_ = TokenizeError{located(why, start), start, why, static_cast<std::uint32_t>(pos)};
      break;
    }
    sink.took(n, sql);
  }
  pos_ = pos;
  if constexpr (kPlaces) {
    line_ = at & 0xFFFFFFFFu;
    column_ = at >> 32;
  }
  if (n == 0 && error_) return std::unexpected(*error_);
  return n;
}

std::expected<std::size_t, TokenizeError> Tokenizer::next(std::span<Token> out) {
  SpanSink sink(out);
  return batch(sink);
}

std::expected<std::size_t, TokenizeError> Tokenizer::next(detail::Tok*& out, std::size_t budget,
                                                          Arena& arena) {
  Token scratch;
  TokSink sink(out, budget, arena, scratch);
  auto read = batch(sink);
  out = sink.out();
  return read;
}

Location location_of(std::string_view sql, std::size_t offset) {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  // The bytes before a token the tokenizer reached are well-formed; past an
  // ill-formed sequence the count stops.
  advance(sql, 0, std::min(offset, sql.size()), line, column);
  return Location{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)};
}

Tokens tokenize(std::string_view sql, Dialect dialect) {
  Tokens result;
  // Typical SQL has a token every four or five bytes; reserving for that
  // saves most of the regrowth of a large vector.
  result.tokens.reserve(sql.size() / 4 + 1);
  Tokenizer tokenizer(sql, dialect);
  // Batches read straight into the vector's tail.
  constexpr std::size_t kBatch = 64;
  for (;;) {
    const std::size_t have = result.tokens.size();
    result.tokens.resize(have + kBatch);
    auto read = tokenizer.next(std::span<Token>(result.tokens).subspan(have));
    result.tokens.resize(have + (read ? *read : 0));
    if (!read) {
      result.error = std::move(read.error());
      break;
    }
    if (*read == 0) break;
  }
  return result;
}

}  // namespace tarvex::sql
