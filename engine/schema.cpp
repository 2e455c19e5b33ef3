/*
 * Gives names for table kinds and referential actions, and provides checked readers that turn
 * query cells into typed schema values. Each reader returns an Error instead of a value when a
 * row's width or a cell's kind differs from what is expected. The optional readers take Null as
 * absent and hand any other cell to the plain readers. parse_qualified_name rejects empty or
 * unsafe names, then splits on a dot into views of the input.
 */
#include "engine/schema.h"

#include "util/utf8.h"

namespace tarvex {

std::string_view as_str(TableKind kind) {
  switch (kind) {
    case TableKind::Table:
      return "table";
    case TableKind::View:
      return "view";
    case TableKind::MaterializedView:
      return "materialized view";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer, and then
  // it falls back to "table".
  return "table";
}

std::string_view as_str(ReferentialAction action) {
  switch (action) {
    case ReferentialAction::NoAction:
      return "no action";
    case ReferentialAction::Restrict:
      return "restrict";
    case ReferentialAction::Cascade:
      return "cascade";
    case ReferentialAction::SetNull:
      return "set null";
    case ReferentialAction::SetDefault:
      return "set default";
  }
  // As above, an out-of-range value falls back to "no action".
  return "no action";
}

namespace schema {

Error not_found() { return error::message("Table not found"); }
Error unexpected_value() { return error::message("The schema query returned an unexpected value"); }

std::expected<std::span<const QueryCell>, Error> cells(std::span<const QueryCell> row,
                                                       std::size_t width) {
  if (row.size() != width) {
    return std::unexpected(error::message("The schema query returned a row of unexpected width"));
  }
  // On a match, the same span is returned unchanged.
  return row;
}

std::expected<EscapedText, Error> text(const QueryCell& cell) {
  if (cell.kind() != QueryCell::Kind::Text) return std::unexpected(unexpected_value());
  // A Text cell already holds escape::text output.
  return EscapedText::from_escaped(std::string(cell.as_text()));
}

std::expected<std::int64_t, Error> integer(const QueryCell& cell) {
  if (cell.kind() != QueryCell::Kind::Integer) return std::unexpected(unexpected_value());
  return cell.as_integer();
}

std::expected<std::optional<EscapedText>, Error> optional_text(const QueryCell& cell) {
  // Only Null is absent here, and any other non-Text kind still fails inside text().
  if (cell.kind() == QueryCell::Kind::Null) return std::optional<EscapedText>();
  auto value = text(cell);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<EscapedText>(std::move(*value));
}

std::expected<std::optional<std::int64_t>, Error> optional_integer(const QueryCell& cell) {
  if (cell.kind() == QueryCell::Kind::Null) return std::optional<std::int64_t>();
  auto value = integer(cell);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<std::int64_t>(*value);
}

std::expected<QualifiedName, Error> parse_qualified_name(std::string_view text) {
  // An empty text starts out unsafe, so the loop is skipped and the same message is returned.
  bool unsafe = text.empty();
  for (std::size_t pos = 0; !unsafe && pos < text.size();) {
    auto decoded = utf8::decode(text, pos);
    if (!decoded) {  // an ill-formed byte is no character of any category
      // Skipping one byte resumes the scan, so ill-formed bytes alone never make a name unsafe.
      ++pos;
      continue;
    }
    unsafe = escape::is_unsafe(decoded->scalar);
    pos += decoded->length;
  }
  if (unsafe) {
    return std::unexpected(error::message(
        "Table name must not be empty or contain control, invisible, or line-breaking "
        "characters"));
  }
  // With no dot, "t" gives an absent schema. "s.t" splits at the first dot, while ".t", "s." and
  // "a.b.c" all fail.
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return QualifiedName{std::nullopt, text};
  std::string_view schema = text.substr(0, dot);
  std::string_view name = text.substr(dot + 1);
  if (schema.empty() || name.empty() || name.find('.') != std::string_view::npos) {
    return std::unexpected(
        error::message("Expected a table name, or a schema-qualified schema.table"));
  }
  return QualifiedName{schema, name};
}

}  // namespace schema
}  // namespace tarvex
