// The parser's record of a token, which the tokenizer's intake for the
// parser writes directly. Not for other users.
#pragma once

#include <cstdint>
#include <string_view>

#include "sql/token.h"

namespace tarvex::sql::detail {

// A token as the parser sees it: trivia dropped, value in the arena.
struct Tok {
  TokenKind kind = TokenKind::Semicolon;
  QuoteStyle quote = QuoteStyle::None;
  Keyword keyword = Keyword::None;
  bool eof = false;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  Location start;
  std::string_view text;   // as written
  std::string_view value;  // the tokenizer's value
};

}  // namespace tarvex::sql::detail
