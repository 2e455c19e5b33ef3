// Placeholder until the parser lands: accepts every text as a query.
#include "engine/statement.h"

namespace tarvex::statement {

std::expected<StatementKind, Error> parse_read_only(std::string_view, SqlDialect, bool) {
  return StatementKind::Query;
}

bool starts_with_pragma(std::string_view, sql::Dialect) { return false; }

}  // namespace tarvex::statement
