// The token-level half of the sort and page edits: finding the top-level
// ORDER BY and LIMIT/OFFSET clauses among a text's tokens and splicing new
// clauses in. The dialect's tokenizer decides what is code, so a clause is
// never found inside a string, a quoted identifier or a comment.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "engine/edit.h"
#include "engine/edit_internal.h"
#include "sql/tokenizer.h"

namespace tarvex::edit {
namespace {

// Bytes of the UTF-8 sequence a lead byte opens (1 for a stray byte, so the
// walk always advances).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

enum class Clause : std::uint8_t { OrderBy, Limit };

// Where the search for the clause ends: the clauses that may follow it, or
// the end of the statement.
bool stops(const sql::Token& token, Clause clause, SqlDialect dialect) {
  if (token.kind == sql::TokenKind::Semicolon) return true;
  // SQLite has no locking or FETCH clause, and its OFFSET only follows a
  // LIMIT: there FOR, FETCH and OFFSET may be ordinary names.
  const bool postgres = dialect == SqlDialect::Postgres;
  if (postgres && token.is(sql::Keyword::For)) return true;
  if (clause == Clause::Limit) return false;
  return token.is(sql::Keyword::Limit) ||
         (postgres && (token.is(sql::Keyword::Offset) || token.is(sql::Keyword::Fetch)));
}

bool opens(std::span<const sql::Token> tokens, std::size_t index, Clause clause) {
  const sql::Token& token = tokens[index];
  if (clause == Clause::OrderBy) return token.is(sql::Keyword::Order) && follows_by(tokens, index);
  return (token.is(sql::Keyword::Limit) || token.is(sql::Keyword::Offset)) &&
         takes_a_count(tokens, index);
}

ClauseSpan find_clause(std::string_view sql, SqlDialect dialect, Clause clause) {
  // A tokenizer failure leaves the tokens read so far, which is all the
  // search can use.
  const sql::Tokens read = sql::tokenize(sql, parser_dialect(dialect));
  const std::span<const sql::Token> tokens(read.tokens);
  const Offsets table = offsets(sql);
  std::int64_t depth = 0;
  std::optional<std::size_t> start;
  std::size_t last_end = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const sql::Token& token = tokens[i];
    if (depth == 0 && stops(token, clause, dialect)) break;
    if (!start && depth == 0 && opens(tokens, i, clause)) {
      start = offset(table, token.start.line, token.start.column);
    }
    if (token.kind == sql::TokenKind::LeftParen) ++depth;
    if (token.kind == sql::TokenKind::RightParen) --depth;
    if (!token.is_trivia()) last_end = offset(table, token.stop.line, token.stop.column);
  }
  if (!start) return ClauseSpan{last_end, last_end, false};
  return ClauseSpan{*start, last_end, true};
}

// The first token after `index` that is not white space or a comment.
const sql::Token* next_significant(std::span<const sql::Token> tokens, std::size_t index) {
  for (std::size_t i = index + 1; i < tokens.size(); ++i) {
    if (!tokens[i].is_trivia()) return &tokens[i];
  }
  return nullptr;
}

}  // namespace

std::string_view as_sql(SortDirection direction) {
  return direction == SortDirection::Ascending ? "ASC" : "DESC";
}

Offsets offsets(std::string_view sql) {
  Offsets table;
  table.entries.reserve(sql.size() + 1);
  table.line_starts.push_back(0);
  std::size_t pos = 0;
  while (pos < sql.size()) {
    table.entries.push_back(pos);
    if (sql[pos] == '\n') {
      ++pos;
      table.line_starts.push_back(table.entries.size());
      continue;
    }
    pos += std::min(sequence_length(static_cast<unsigned char>(sql[pos])), sql.size() - pos);
  }
  table.entries.push_back(sql.size());
  return table;
}

std::size_t offset(const Offsets& table, std::uint32_t line, std::uint32_t column) {
  if (line == 0 || line > table.line_starts.size()) return 0;
  const std::size_t first = table.line_starts[line - 1];
  const std::size_t next =
      line < table.line_starts.size() ? table.line_starts[line] : table.entries.size();
  // The line's last entry is its end.
  const std::size_t count = next - first;
  const std::size_t index = column == 0 ? 0 : column - 1;
  return table.entries[index < count ? first + index : next - 1];
}

bool follows_by(std::span<const sql::Token> tokens, std::size_t index) {
  const sql::Token* next = next_significant(tokens, index);
  return next != nullptr && next->is(sql::Keyword::By);
}

bool takes_a_count(std::span<const sql::Token> tokens, std::size_t index) {
  const sql::Token* next = next_significant(tokens, index);
  return next != nullptr && (next->kind == sql::TokenKind::Number || next->is(sql::Keyword::All));
}

ClauseSpan order_by_clause(std::string_view sql, SqlDialect dialect) {
  return find_clause(sql, dialect, Clause::OrderBy);
}

ClauseSpan limit_clause(std::string_view sql, SqlDialect dialect) {
  return find_clause(sql, dialect, Clause::Limit);
}

std::string sort_edit(std::string_view sql, SqlDialect dialect, std::optional<ColumnSort> sort) {
  const ClauseSpan span = order_by_clause(sql, dialect);
  std::string_view before = sql.substr(0, span.start);
  const std::string_view after = sql.substr(span.end);
  if (!sort) {
    if (!span.found) return std::string(sql);
    // Drop the blanks that separated the clause, but not a line break.
    const std::size_t kept = before.find_last_not_of(" \t");
    before = before.substr(0, kept == std::string_view::npos ? 0 : kept + 1);
  }
  std::string out;
  out.reserve(sql.size() + 24);
  out.append(before);
  if (sort) {
    if (!span.found && !before.empty()) out += ' ';
    out += "ORDER BY ";
    // In 64 bits, so the last column cannot wrap round to "ORDER BY 0".
    out += fmt::format_int(std::uint64_t{sort->column} + 1).c_str();
    out += ' ';
    out += as_sql(sort->direction);
  }
  out.append(after);
  return out;
}

std::string with_page(std::string_view sql, SqlDialect dialect, Page page) {
  const ClauseSpan span = limit_clause(sql, dialect);
  const std::string_view before = sql.substr(0, span.start);
  std::string out;
  out.reserve(sql.size() + 32);
  out.append(before);
  if (!span.found && !before.empty()) out += ' ';
  out += "LIMIT ";
  out += fmt::format_int(page.limit).c_str();
  if (page.offset != 0) {
    out += " OFFSET ";
    out += fmt::format_int(page.offset).c_str();
  }
  out.append(sql.substr(span.end));
  return out;
}

}  // namespace tarvex::edit
