/*
 * Turns a parser failure, a SQLite error or a PostgreSQL error into a Diagnosis: a problem kind
 * picked from the message or error code, an optional place in the statement, and the message and
 * hint in visible form. Each entry point converts its source's offset (bytes for the parser and
 * SQLite, a 1-based character position for PostgreSQL) into a 0-based scalar offset. It passes
 * that offset, with a word taken from the message, to located. located falls back to the word's
 * first use when there is no offset, and asks position for the line, column and UTF-16 span.
 * Ill-formed bytes read as U+FFFD, so no step fails.
 */
#include "engine/diagnosis.h"

#include <limits>

#include "engine/diagnosis_internal.h"
#include "sql/keywords.h"
#include "sql/tokenizer.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace tarvex::diagnosis {
namespace {

// Upper bound for the four SqlPosition fields, checked in position before narrowing.
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// One scalar of possibly ill-formed text: an ill-formed byte reads as
// U+FFFD, one byte long, so every walk below terminates and never fails.
utf8::Decoded scalar_at(std::string_view text, std::size_t pos) {
  if (auto d = utf8::decode(text, pos)) return *d;
  return utf8::Decoded{U'\uFFFD', 1};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text without leading and trailing Unicode white space.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto d = scalar_at(text, begin);
    if (!is_white_space(d.scalar)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  // Walking backwards, lead steps back to the start of the last scalar. Trimming stops if that
  // scalar does not end exactly at end, as with a broken sequence, or is not white space.
  while (end > begin) {
    std::size_t lead = end - 1;
    while (lead > begin && !utf8::is_boundary(text, lead)) --lead;
    const auto d = scalar_at(text, lead);
    if (lead + d.length != end || !is_white_space(d.scalar)) break;
    end = lead;
  }
  return text.substr(begin, end - begin);
}

// The offset, in scalars, of byte `bytes` of `sql`; nothing past the end or
// inside a character.
std::optional<std::uint64_t> scalars_before(std::string_view sql, std::size_t bytes) {
  // An offset equal to the size is allowed, so a place just after the last character still gets a
  // count. Byte 9 of "SELECT 'é'" lies inside é and gives nothing.
  if (bytes > sql.size() || !utf8::is_boundary(sql, bytes)) return std::nullopt;
  return utf8::count_scalars(sql.substr(0, bytes));
}

// Splits "table.column" at its last dot: (table, column).
std::pair<std::optional<std::string_view>, std::string_view> split_qualified(
    std::string_view name) {
  // Splitting at the last dot means s.t.c gives table s.t and column c. A name without a dot has
  // no table.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::nullopt, name};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

Problem unknown_column(std::string_view qualified) {
  const auto [table, column] = split_qualified(qualified);
  problem::UnknownColumn p{escape::visible(column), std::nullopt};
  if (table) p.table = escape::visible(*table);
  return p;
}

}  // namespace

Diagnosis syntax(std::string_view sql, std::optional<std::string_view> near,
                 std::optional<std::uint64_t> offset, std::string_view message,
                 std::optional<std::string_view> hint) {
  problem::Syntax p;
  // keyword is set only for a near word; without one, near stays empty and keyword stays false.
  if (near) {
    p.near = escape::visible(*near);
    p.keyword = is_keyword(*near);
  }
  return located(p, sql, offset, near, message, hint);
}

Diagnosis located(Problem problem, std::string_view sql, std::optional<std::uint64_t> offset,
                  std::optional<std::string_view> word, std::string_view message,
                  std::optional<std::string_view> hint) {
  // A place reported by the source always wins over the search.
  if (!offset && word) offset = first_use(sql, *word);
  Diagnosis d;
  d.problem = std::move(problem);
  // When the position cannot be computed (offset past the text, or a field over 32 bits), the
  // diagnosis has no position, but the problem and message are still filled.
  if (offset) d.position = position(sql, *offset, word);
  d.message = escape::visible(message);
  if (hint) d.hint = escape::visible(*hint);
  return d;
}

Diagnosis parser(const ParserFailure& error, std::string_view sql) {
  std::optional<std::string> word;
  // A found token that is empty or only white space gives no word, so nothing is searched or
  // highlighted. Quotes are stripped, so a found "1" is searched as 1.
  if (error.found && !trim(*error.found).empty()) word = unquoted(*error.found);
  std::optional<std::uint64_t> offset;
  // A byte offset inside a character or past the text gives no offset, which leaves located to try
  // the word's first use.
  if (error.offset) offset = scalars_before(sql, *error.offset);
  return syntax(sql, word ? std::optional<std::string_view>(*word) : std::nullopt, offset,
                error.message, std::nullopt);
}

Diagnosis sqlite(std::string_view message, std::int32_t offset, std::string_view sql) {
  std::optional<std::uint64_t> chars;
  // Any negative offset, not only -1, means none; the cast is reached only for non-negative
  // values.
  if (offset >= 0) chars = scalars_before(sql, static_cast<std::size_t>(offset));

  constexpr std::string_view kNoTable = "no such table: ";
  constexpr std::string_view kNoColumn = "no such column: ";
  // For "no such table: user_s" the name is user_s. It both names the problem and is the word
  // searched or highlighted.
  if (message.starts_with(kNoTable)) {
    const std::string_view name = message.substr(kNoTable.size());
    return located(problem::UnknownTable{escape::visible(name)}, sql, chars, name, message,
                   std::nullopt);
  }
  if (message.starts_with(kNoColumn)) {
    const std::string_view rest = message.substr(kNoColumn.size());
    // Only the column part is searched and highlighted: for u.nme the word is nme, while the
    // problem keeps table u.
    return located(unknown_column(rest), sql, chars, split_qualified(rest).second, message,
                   std::nullopt);
  }
  if (message.ends_with("syntax error") || message == "incomplete input") {
    // SQLite's form: near "WORD": syntax error.
    std::optional<std::string_view> word;
    if (message.starts_with("near \"")) {
      // Skips the six characters of near, its space and opening quote. A message without the
      // closing quote followed by a colon and space, such as near "FROM: syntax error, gets no
      // word.
      const std::string_view rest = message.substr(6);
      if (const std::size_t end = rest.find("\": "); end != std::string_view::npos) {
        word = rest.substr(0, end);
      }
    }
    return syntax(sql, word, chars, message, std::nullopt);
  }
  return located(problem::Other{}, sql, chars, std::nullopt, message, std::nullopt);
}

Diagnosis postgres(std::string_view code, std::string_view message,
                   std::optional<std::string_view> hint, std::optional<std::uint32_t> position,
                   std::string_view sql) {
  std::optional<std::uint64_t> offset;
  // The server's position is 1-based, so 11 becomes offset 10. A position of 0 is treated as
  // absent rather than wrapping.
  if (position && *position >= 1) offset = std::uint64_t{*position} - 1;
  // Needed by the table and column branches. A message without two double quotes makes those codes
  // fall through to Other.
  const std::optional<std::string> quoted = between_quotes(message);

  if (code == "42601") {
    constexpr std::string_view kNear = "syntax error at or near ";
    std::optional<std::string> word;
    // For syntax error at or near "FROM" the word is FROM. "syntax error at end of input" lacks
    // the prefix and gets no word.
    if (message.starts_with(kNear)) word = unquoted(message.substr(kNear.size()));
    return syntax(sql, word ? std::optional<std::string_view>(*word) : std::nullopt, offset,
                  message, hint);
  }
  if (code == "42P01" && quoted) {
    return located(problem::UnknownTable{escape::visible(*quoted)}, sql, offset, *quoted, message,
                   hint);
  }
  if (code == "42703" && quoted) {
    return located(unknown_column(*quoted), sql, offset, split_qualified(*quoted).second, message,
                   hint);
  }
  return located(problem::Other{}, sql, offset, std::nullopt, message, hint);
}

std::optional<SqlPosition> position(std::string_view sql, std::uint64_t offset,
                                    std::optional<std::string_view> word) {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::uint64_t start = 0;
  std::size_t pos = 0;
  // Each step passes one scalar, adds its UTF-16 length to start, and moves to a new line after a
  // line feed. For example, offset 2 in "x 😀y" passes x and the space, giving column 3 and start
  // 2, and the four-byte character there lights 2 units.
  for (std::uint64_t walked = 0; walked < offset; ++walked) {
    // Running out of text before offset scalars gives nothing. An offset equal to the scalar count
    // lands just past the end with length 0.
    if (pos >= sql.size()) return std::nullopt;  // fewer characters than the offset
    const auto d = scalar_at(sql, pos);
    start += utf8::utf16_length(d.scalar);
    if (d.scalar == U'\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    pos += d.length;
  }
  const std::string_view rest = sql.substr(pos);
  std::uint64_t length = 0;
  // The highlight counts the word's own UTF-16 units, so été over ÉTÉ lights 3. When the text
  // there does not start with the word, one character is lit, or none at the end.
  if (word && starts_with_ignoring_case(rest, *word)) {
    for (std::size_t i = 0; i < word->size();) {
      const auto d = scalar_at(*word, i);
      length += utf8::utf16_length(d.scalar);
      i += d.length;
    }
  } else if (!rest.empty()) {
    length = utf8::utf16_length(scalar_at(rest, 0).scalar);
  }
  // Any field above 32 bits gives no position at all rather than a clipped one.
  if (line > kMax32 || column > kMax32 || start > kMax32 || length > kMax32) {
    return std::nullopt;
  }
  return SqlPosition{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column),
                     static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length)};
}

std::optional<std::uint64_t> character_at(std::string_view sql, std::uint64_t line,
                                          std::uint64_t column) {
  if (line == 0 || column == 0) return std::nullopt;
  std::uint64_t offset = 0;
  std::uint64_t pieces = 0;  // whole lines (with their line feed) counted so far
  for (std::size_t pos = 0; pieces + 1 < line;) {
    if (pos >= sql.size()) {
      // The last piece has no line feed of its own but still counts one.
      ++offset;
      break;
    }
    const auto d = scalar_at(sql, pos);
    ++offset;
    pos += d.length;
    if (d.scalar == U'\n') ++pieces;
  }
  // Keeps offset plus column minus one from overflowing 64 bits.
  if (offset > std::numeric_limits<std::uint64_t>::max() - (column - 1)) return std::nullopt;
  return offset + (column - 1);
}

std::optional<std::uint64_t> first_use(std::string_view sql, std::string_view name) {
  sql::Tokenizer tokenizer(sql, sql::Dialect::Generic);
  sql::Token token;
  std::optional<std::size_t> found;  // byte offset
  for (;;) {
    auto more = tokenizer.next(token);
    // A tokenizer failure anywhere, even after a match, means there is no first use.
    if (!more) return std::nullopt;  // the whole text must tokenize
    if (!*more) break;
    // Tokenizing continues after a match only so the rest of the text is checked. The comparison
    // folds ASCII letters only.
    if (!found && token.kind == sql::TokenKind::Word && token.value.size() == name.size()) {
      bool equal = true;
      for (std::size_t i = 0; equal && i < name.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        equal = lower(token.value[i]) == lower(name[i]);
      }
      if (equal) found = token.begin;
    }
  }
  if (!found) return std::nullopt;
  return scalars_before(sql, *found);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  std::size_t t = 0;
  for (std::size_t p = 0; p < prefix.size();) {
    if (t >= text.size()) return false;
    const auto a = scalar_at(prefix, p);
    const auto b = scalar_at(text, t);
    if (a.scalar != b.scalar) {
      // ASCII pairs fold A–Z only, and other pairs go through unicode::lower. Each scalar is
      // matched against exactly one, so ß never matches SS.
      if (a.scalar < 0x80 && b.scalar < 0x80) {
        auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(a.scalar) != lower(b.scalar)) return false;
      } else if (unicode::lower(a.scalar) != unicode::lower(b.scalar)) {
        return false;
      }
    }
    p += a.length;
    t += b.length;
  }
  return true;
}

bool is_keyword(std::string_view word) {
  // Ill-formed UTF-8 is never a keyword; the lookup uses the upper-cased word.
  if (!utf8::valid(word)) return false;
  return sql::lookup_keyword(unicode::to_upper(word)) != sql::Keyword::None;
}

std::string unquoted(std::string_view text) {
  const std::string_view t = trim(text);
  // Removes one pair of matching quotes, and only when the trimmed text is at least two bytes
  // long. A single quote or a mismatched pair stays as written.
  for (char q : {'"', '\'', '`'}) {
    if (t.size() >= 2 && t.front() == q && t.back() == q) {
      return std::string(t.substr(1, t.size() - 2));
    }
  }
  return std::string(t);
}

std::optional<std::string> between_quotes(std::string_view text) {
  // Only the text between the first two double quotes counts. An empty pair gives an empty string,
  // and a single quote gives nothing.
  const std::size_t first = text.find('"');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find('"', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(first + 1, second - first - 1));
}

}  // namespace tarvex::diagnosis
