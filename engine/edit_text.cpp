// The text half of the sort and page edits: where a query's ORDER BY and
// LIMIT/OFFSET clauses are, taken from the spans of its syntax tree (byte
// offsets into the text it was parsed from), and the splices that put new
// clauses there. The parse has already decided what is code, so a clause is
// never found inside a string, a quoted identifier or a comment.
#include <fmt/format.h>

#include <optional>

#include "engine/edit.h"
#include "engine/edit_internal.h"

namespace tarvex::edit {

std::string_view as_sql(SortDirection direction) {
  return direction == SortDirection::Ascending ? "ASC" : "DESC";
}

ClauseSpan order_by_clause(const sql::Query& query) {
  if (!query.order_by().empty()) {
    return ClauseSpan{query.order_by_span().begin, query.order_by_span().end, true};
  }
  // The body's span ends at its last token, before any comment after it.
  const std::size_t at = query.body->span.end;
  return ClauseSpan{at, at, false};
}

ClauseSpan limit_clause(const sql::Query& query) {
  if (const sql::Limit* limit = query.limit()) {
    return ClauseSpan{limit->span.begin, limit->span.end, true};
  }
  const std::size_t at = order_by_clause(query).end;
  return ClauseSpan{at, at, false};
}

std::string sort_edit(std::string_view sql, const sql::Query& query,
                      std::optional<ColumnSort> sort) {
  const ClauseSpan span = order_by_clause(query);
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

std::string with_page(std::string_view sql, const sql::Query& query, Page page) {
  const ClauseSpan span = limit_clause(query);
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
