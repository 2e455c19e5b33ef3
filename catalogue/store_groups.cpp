// DatabaseStore's group operations: the name rule, then the groups module.
#include "catalogue/databases.h"
#include "catalogue/store.h"

namespace tarvex {

// Listing applies no name rule and simply passes the store's connection to groups::list.
std::expected<std::vector<Group>, Error> DatabaseStore::groups() const {
  return groups::list(db());
}

std::expected<Group, Error> DatabaseStore::add_group(std::string_view name,
                                                     std::optional<std::string_view> parent_id) {
  // The name goes through databases::parse_name before groups::add sees it. A refused name returns
  // its error unchanged without touching the database, and only the parsed value is passed on.
  auto checked = databases::parse_name(name);
  if (!checked) return std::unexpected(checked.error());
  return groups::add(db(), *checked, parent_id);
}

std::expected<Group, Error> DatabaseStore::rename_group(std::string_view id,
                                                        std::string_view name) {
  // Renaming keeps the same rule as adding, so a name refused here could not have been added
  // either.
  auto checked = databases::parse_name(name);
  if (!checked) return std::unexpected(checked.error());
  return groups::rename(db(), id, *checked);
}

std::expected<Group, Error> DatabaseStore::move_group(std::string_view id,
                                                      std::optional<std::string_view> parent_id) {
  // Moving and removing take only ids, so no name rule applies.
  return groups::move_to(db(), id, parent_id);
}

std::expected<EscapedText, Error> DatabaseStore::remove_group(std::string_view id) {
  return groups::remove(db(), id);
}

}  // namespace tarvex
