// Table queries: the statement that opens a table (its first 100 rows), with
// names quoted only when that is safe, and the reading back of SQL texts: is
// a text (still) such a table query, and which one table does a simple
// SELECT read. Stateless functions; safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/dialect.h"
#include "engine/error.h"
#include "engine/escape.h"
#include "engine/schema.h"

namespace tarvex::table_query {

// SELECT * FROM "schema"."name" LIMIT 100 (without a schema: "name" alone),
// or the refusal of `quoted`.
std::expected<std::string, Error> table_query(const std::optional<EscapedText>& schema,
                                              const EscapedText& name);

// The name between double quotes. A name with a backslash or a double quote is
// refused with "Tarvex cannot open a table whose name contains quotes,
// backslashes, or hidden characters": in escaped text every quote, backslash,
// line break and hidden character carries a backslash.
std::expected<std::string, Error> quoted(const EscapedText& name);

// The table a table query opens, also after it was filtered, sorted or paged;
// nothing for any other text.
std::optional<TableName> query_table(std::string_view sql, SqlDialect dialect);

// The one named table a plain SELECT reads from, whatever else it does;
// nothing for any other text.
std::optional<TableName> sole_table(std::string_view sql, SqlDialect dialect);

}  // namespace tarvex::table_query
