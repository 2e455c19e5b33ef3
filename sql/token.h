// Tokens of the SQL front end, shared by the tokenizer, the parser and every
// caller that looks at SQL text (diagnosis, sort and page edits).
// Plain data; safe to move between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sql/keywords.h"

namespace tarvex::sql {

// Lexical rules to apply. Generic is the permissive mode used to find words in
// any statement (diagnosis): it accepts the union of both dialects' forms.
enum class Dialect : std::uint8_t { Sqlite, Postgres, Generic };

enum class TokenKind : std::uint8_t {
  Whitespace,    // blanks, tabs, line breaks
  LineComment,   // -- ... up to (not including) the line break
  BlockComment,  // /* ... */ (nested on PostgreSQL and in Generic)
  Word,          // identifier or keyword, quoted or not
  String,        // character string literal of any form
  Blob,          // X'..' (a blob on SQLite, a hexadecimal bit string on PostgreSQL)
  BitString,     // PostgreSQL B'..'
  Number,        // integer, decimal, float, hex (SQLite 0x..)
  Placeholder,   // ?, ?N, :a, @a, $a (SQLite); $n (PostgreSQL)
  Operator,      // runs of operator characters, :: := and ..
  LeftParen,
  RightParen,
  LeftBracket,  // [ (PostgreSQL arrays; on SQLite [x] is a quoted word)
  RightBracket,
  Comma,
  Semicolon,
  Period,
  Colon,  // a lone ':' (PostgreSQL slices)
};

// How a Word or String was quoted.
enum class QuoteStyle : std::uint8_t {
  None,
  Double,    // "x"
  Backtick,  // `x`   (SQLite)
  Bracket,   // [x]   (SQLite)
  Single,    // 'x'
  Escape,    // E'x'  (PostgreSQL)
  Unicode,   // U&'x' or U&"x", with an optional UESCAPE 'c' (PostgreSQL)
  National,  // N'x'  (PostgreSQL)
  Dollar,    // $$x$$ or $tag$x$tag$ (PostgreSQL)
};

// 1-based line and column; lines split at line feeds only, columns counted in
// Unicode scalar values (a carriage return is a character of its line).
struct Location {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  friend bool operator==(const Location&, const Location&) = default;
};

struct Token {
  TokenKind kind = TokenKind::Whitespace;
  QuoteStyle quote = QuoteStyle::None;
  // The keyword an unquoted word is; Keyword::None for quoted words and
  // for every other kind of token.
  Keyword keyword = Keyword::None;
  // Byte offsets [begin, end) into the tokenized text.
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  Location start;  // first character
  Location stop;   // position just after the last character
  // The value of every token but white space and comments (whose value is
  // empty): words without their quotes (doubled quotes collapsed, U&
  // escapes resolved), strings with quotes removed and escapes resolved
  // (continued PostgreSQL strings joined), X'..' and B'..' as their digits,
  // everything else as written.
  std::string value;

  // The token as written, given the text it was read from.
  std::string_view text(std::string_view sql) const { return sql.substr(begin, end - begin); }
  bool is_trivia() const {
    return kind == TokenKind::Whitespace || kind == TokenKind::LineComment ||
           kind == TokenKind::BlockComment;
  }
  // An unquoted word that is `k`.
  bool is(Keyword k) const { return keyword == k && k != Keyword::None; }
};

}  // namespace tarvex::sql
