/*
 * Backs the core's model with a metadata store opened on first demand. It also hands out pointers
 * into the screen while that screen holds a query, and builds the table-list request and the width
 * reads and writes on top of the store.
 */
#include "core/model.h"

#include <utility>

#include "catalogue/databases.h"
#include "core/convert.h"

namespace tarvex::app {

std::expected<DatabaseStore*, Error> Model::store() {
  // Only a successful opening is emplaced, so after a failure store_ stays empty and the next call
  // tries again from the data directory.
  if (!store_) {
    auto dir = databases::data_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    auto opened = DatabaseStore::open(*dir, Caller::App);
    if (!opened) return std::unexpected(std::move(opened.error()));
    store_.emplace(std::move(*opened));
  }
  // The pointer stays valid for the model's lifetime, since store_ is only ever emplaced here,
  // never reset.
  return &*store_;
}

wire::QueryScreen* Model::open_query() {
  auto* query = std::get_if<wire::Screen::Query>(&screen.value);
  return query != nullptr ? &query->screen : nullptr;
}

const wire::QueryScreen* Model::open_query() const {
  const auto* query = screen.get_if<wire::Screen::Query>();
  return query != nullptr ? &query->screen : nullptr;
}

CoreCommand load_tables(std::string_view database_id) {
  std::string id(database_id);
  // The view is copied into an owned string because the callback runs later, when the caller's
  // characters may be gone.
  return request(wire::Effect::Tables{wire::TablesOperation{id}},
                 [id](wire::TablesOutput output) -> wire::Event {
                   return wire::Event::TablesLoaded{id, std::move(output)};
                 });
}

std::vector<wire::ColumnWidth> saved_widths(Model& model, std::string_view database_id,
                                            std::span<const std::string> columns) {
  std::vector<wire::ColumnWidth> out;
  auto store = model.store();
  // A store that cannot be opened and widths that cannot be read both give the same empty list.
  if (!store) return out;
  auto widths = (*store)->column_widths(database_id, columns);
  if (!widths) return out;
  out.reserve(widths->size());
  for (const widths::ColumnWidth& width : *widths) out.push_back(to_wire(width));
  return out;
}

std::expected<void, Error> remember_width(Model& model, std::string_view database_id,
                                          std::span<const std::string> columns,
                                          const wire::ColumnWidth& width) {
  auto store = model.store();
  if (!store) return std::unexpected(std::move(store.error()));
  return (*store)->set_column_width(database_id, columns, width.column, width.width);
}

}  // namespace tarvex::app
