// The read-only statement check: a SQL text is accepted only as exactly one
// read-only statement of its dialect (and, for callers that may only count
// rows, only as a row count), and the accepted statement's kind is named.
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include <optional>

#include "engine/error.h"
#include "sql/ast.h"
#include "sql/token.h"

namespace tarvex {

enum class SqlDialect : std::uint8_t { Sqlite, Postgres };

// The SQL front end's dialect for a database dialect.
constexpr sql::Dialect parser_dialect(SqlDialect d) {
  return d == SqlDialect::Sqlite ? sql::Dialect::Sqlite : sql::Dialect::Postgres;
}

enum class Allowed : std::uint8_t { All, CountsOnly };

enum class StatementKind : std::uint8_t {
  Query,
  SqliteQueryPlan,
  PostgresExplain,
  SqliteExplain,
  ShowSetting,
  ShowAll,
};

namespace statement {

// The kind of the one accepted statement, or the refusal. Nothing is opened
// or sent; callers run this before touching a database.
std::expected<StatementKind, Error> parse_read_only(std::string_view sql, SqlDialect dialect,
                                                    bool counts_only);

// True when the first token that is neither white space nor a comment is the
// unquoted keyword PRAGMA; false when the text cannot be tokenized.
bool starts_with_pragma(std::string_view sql, sql::Dialect dialect);

// Nothing when the parsed statement is a plain row count, else the refusal.
std::optional<Error> counts_only(const sql::Statement& statement);

// True when the expression is the call count(*).
bool is_count_star(const sql::Expr& expression);

// The kind of an accepted statement.
StatementKind statement_kind(const sql::Statement& statement, SqlDialect dialect);

}  // namespace statement
}  // namespace tarvex
