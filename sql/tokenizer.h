// The SQL tokenizer for the SQLite, PostgreSQL and generic dialects.
// Stateless functions and a cursor object; a Tokenizer belongs to one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/token.h"

namespace tarvex::sql {

struct TokenizeError {
  // Ends with " at Line: L, Column: C".
  std::string message;
  Location location;
};

// Reads one token at a time. The text must outlive the tokenizer.
class Tokenizer {
 public:
  Tokenizer(std::string_view sql, Dialect dialect);
  // Reads the next token into `out`: true when a token was read, false at
  // the end of the text. On failure returns the error; `out` is unspecified.
  std::expected<bool, TokenizeError> next(Token& out);
  // ... (private state is the implementer's)
};

struct Tokens {
  std::vector<Token> tokens;           // every token read, trivia included
  std::optional<TokenizeError> error;  // set when tokenizing stopped early
};

// Tokenizes the whole text; on failure the tokens read so far are kept.
Tokens tokenize(std::string_view sql, Dialect dialect);

}  // namespace tarvex::sql
