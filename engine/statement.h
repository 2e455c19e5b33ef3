// The read-only statement check: a SQL text is accepted only as exactly one
// read-only statement of its dialect (and, for callers that may only count
// rows, only as a row count), and the accepted statement's kind is named.
// Stateless; safe from any thread.
#pragma once

#include <expected>
#include <string_view>

#include "engine/dialect.h"
#include "engine/error.h"

namespace tarvex::statement {

// The kind of the one accepted statement, or the refusal. Nothing is opened
// or sent; callers run this before touching a database.
std::expected<StatementKind, Error> parse_read_only(std::string_view sql, SqlDialect dialect,
                                                    bool counts_only);

}  // namespace tarvex::statement
