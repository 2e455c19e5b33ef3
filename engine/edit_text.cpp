// The token-level half of the sort and page edits: finding the top-level
// ORDER BY and LIMIT/OFFSET clauses among a text's tokens and splicing new
// clauses in. The dialect's tokenizer decides what is code, so a clause is
// never found inside a string, a quoted identifier or a comment.
#include <fmt/format.h>

#include <optional>

#include "engine/edit.h"
#include "engine/edit_internal.h"
#include "sql/tokenizer.h"

namespace tarvex::edit {
namespace {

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
  std::int64_t depth = 0;
  std::optional<std::size_t> start;
  std::size_t last_end = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const sql::Token& token = tokens[i];
    if (depth == 0 && stops(token, clause, dialect)) break;
    if (!start && depth == 0 && opens(tokens, i, clause)) {
      start = token.begin;
    }
    if (token.kind == sql::TokenKind::LeftParen) ++depth;
    if (token.kind == sql::TokenKind::RightParen) --depth;
    if (!token.is_trivia()) last_end = token.end;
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
