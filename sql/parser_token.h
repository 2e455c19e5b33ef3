// The parser's compact record of a token (Tok), which the tokenizer's intake
// for the parser writes directly; sql/token.h's Token is the full token that
// every other reader of tokens sees. Not for other users.
#pragma once

#include <cstdint>
#include <string_view>

#include "sql/token.h"

namespace tarvex::sql::detail {

// The kind of the record that marks the end of the text. The parser never
// sees white space, so no token it reads has this kind: a test for any other
// kind needs no separate test for the end.
inline constexpr TokenKind kEndOfText = TokenKind::Whitespace;

// A token as the parser sees it: trivia dropped, 24 bytes. Its text is the
// statement text's bytes [begin, end); so is its value, unless `value` is set
// (a quoted token whose value differs from its text, copied into the tree's
// arena). Places are not kept: a failure works out its line and column from
// the offset.
struct Tok {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  TokenKind kind = kEndOfText;
  QuoteStyle quote = QuoteStyle::None;
  Keyword keyword = Keyword::None;
  std::uint32_t value_size = 0;
  const char* value = nullptr;

  bool is_end() const { return kind == kEndOfText; }
  // The token as written, in `sql`, the text it was read from.
  std::string_view text(std::string_view sql) const {
    return std::string_view(sql.data() + begin, end - begin);
  }
  std::string_view value_in(std::string_view sql) const {
    return value != nullptr ? std::string_view(value, value_size) : text(sql);
  }
};
static_assert(sizeof(Tok) == 24);

}  // namespace tarvex::sql::detail
