// DatabaseStore's column widths and query history: the widths and queries
// modules on the store's connection. No environment rule applies.
#include "catalogue/store.h"

namespace tarvex {

std::expected<std::vector<widths::ColumnWidth>, Error> DatabaseStore::column_widths(
    std::string_view id, std::span<const std::string> columns) const {
  return widths::load(db(), id, columns);
}

std::expected<void, Error> DatabaseStore::set_column_width(std::string_view id,
                                                           std::span<const std::string> columns,
                                                           std::uint32_t position,
                                                           std::uint32_t width) {
  return widths::save(db(), id, columns, position, width);
}

std::expected<std::string, Error> DatabaseStore::save_query(std::string_view id,
                                                            std::string_view sql) {
  return queries::save(db(), id, sql);
}

std::expected<SavedQuery, Error> DatabaseStore::saved_query(std::string_view query_id) const {
  return queries::load(db(), query_id);
}

}  // namespace tarvex
