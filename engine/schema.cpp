#include "engine/schema.h"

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
  return "no action";
}

namespace schema {

Error not_found() { return error::message("Table not found"); }
Error unexpected() { return error::message("The schema query returned an unexpected value"); }

std::expected<std::span<const QueryCell>, Error> cells(std::span<const QueryCell> row,
                                                       std::size_t width) {
  if (row.size() != width) {
    return std::unexpected(error::message("The schema query returned a row of unexpected width"));
  }
  return row;
}

std::expected<EscapedText, Error> text(const QueryCell& cell) {
  if (cell.kind() != QueryCell::Kind::Text) return std::unexpected(unexpected());
  // A Text cell already holds escape::text output.
  return EscapedText::from_escaped(std::string(cell.as_text()));
}

std::expected<std::int64_t, Error> integer(const QueryCell& cell) {
  if (cell.kind() != QueryCell::Kind::Integer) return std::unexpected(unexpected());
  return cell.as_integer();
}

std::expected<std::optional<EscapedText>, Error> optional_text(const QueryCell& cell) {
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

}  // namespace schema
}  // namespace tarvex
