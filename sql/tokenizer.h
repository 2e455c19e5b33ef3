// The SQL tokenizer for the SQLite, PostgreSQL and generic dialects.
// Stateless functions and a cursor object; a Tokenizer belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sql/token.h"

namespace tarvex::sql {

class Arena;
namespace detail {
class Parser;
struct Tok;
}  // namespace detail

struct TokenizeError {
  // What went wrong followed by " at Line: L, Column: C", the place where the
  // failing token starts; for example "Unterminated string literal at Line:
  // 1, Column: 8".
  std::string message;
  Location location;
  std::string_view what;     // the message without its place
  std::uint32_t offset = 0;  // the byte where the failing token starts
};

// Reads one token at a time. The text must outlive the tokenizer. Text that
// is not valid UTF-8, or longer than 4 GiB - 2 bytes, fails.
class Tokenizer {
 public:
  Tokenizer(std::string_view sql, Dialect dialect);
  // Reads the next token into `out`: true when a token was read, false at
  // the end of the text. On failure returns the error, and so does every
  // later call; `out` is then unspecified.
  std::expected<bool, TokenizeError> next(Token& out);
  // Reads up to out.size() tokens into `out`, in a tight loop: how many were
  // read, 0 at the end of the text. The same tokens as one call of next per
  // token: at a failure the tokens before it are given, and the failure
  // comes with the next call (and every later one).
  std::expected<std::size_t, TokenizeError> next(std::span<Token> out);
  // Where the next token starts.
  Location location() const;

 private:
  friend class detail::Parser;
  // The parser's intake: reads up to `budget` tokens, as next(span) does,
  // and writes the ones that are no trivia as the parser's records from
  // `out` on (moving it past them; it has room for `budget` of them);
  // values that differ from their text are copied into `arena`. How many
  // tokens were read, trivia included, with the failure as next(span) gives
  // it. It keeps no places, so location() is not kept either.
  std::expected<std::size_t, TokenizeError> next(detail::Tok*& out, std::size_t budget,
                                                 Arena& arena);
  // The batch loop of both forms, over a sink (tokenizer.cpp) that says
  // where each token goes.
  template <class Sink>
  std::expected<std::size_t, TokenizeError> batch(Sink& sink);

  std::string_view sql_;
  Dialect dialect_;
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 1;
  std::optional<TokenizeError> error_;

  template <bool places>
  bool read(Token& out, std::size_t& pos, std::uint64_t& at, const char*& why) const;
};

// Where byte `offset` of `sql` stands, counted as the tokenizer counts
// (Location): for failures, whose place is worked out when they happen.
Location location_of(std::string_view sql, std::size_t offset);

struct Tokens {
  std::vector<Token> tokens;           // every token read, trivia included
  std::optional<TokenizeError> error;  // set when tokenizing stopped early
};

// Tokenizes the whole text; on failure the tokens read so far are kept.
Tokens tokenize(std::string_view sql, Dialect dialect);

}  // namespace tarvex::sql
