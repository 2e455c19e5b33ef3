// The parts of the read-only check that work on the syntax tree, shared with
// the engine's other users of the parser (edits, table queries). Not part of
// the engine's public face: it brings in the SQL front end.
#pragma once

#include <optional>
#include <string_view>

#include "engine/error.h"
#include "engine/statement.h"
#include "sql/ast.h"
#include "sql/token.h"

namespace tarvex {

// The SQL front end's dialect for a database dialect.
constexpr sql::Dialect parser_dialect(SqlDialect d) {
  return d == SqlDialect::Sqlite ? sql::Dialect::Sqlite : sql::Dialect::Postgres;
}

namespace statement {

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
