// The core's whole state (Model) with its lazily opened metadata store, and
// the helpers the run and screen code share: the table-list request and the
// remembered column widths.
// The model is touched only on the core's main thread; nothing here locks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/store.h"
#include "core/effects.h"
#include "engine/error.h"
#include "wire/view_model.h"

namespace tarvex::app {

// The software updater as the core knows it, in this order.
enum class Updater : std::uint8_t { Idle, Starting, Missing, Started };

class Model {
 public:
  // The message shown to the user.
  std::optional<std::string> error;
  // What is shown; starts on the index screen with no entries.
  wire::Screen screen;
  // The tables last known per database id, in the catalogue's order.
  std::unordered_map<std::string, std::vector<wire::DatabaseTable>> tables;
  // Grows by one per focus request of the search field; never wraps.
  std::uint64_t focus_search = 0;
  Updater updater = Updater::Idle;

  // The metadata store, opened (Caller::App, the data directory) on first
  // use and kept from then on. A failed opening is not remembered: the next
  // call tries again.
  std::expected<DatabaseStore*, Error> store();

  // The open query: the query screen when one is shown.
  wire::QueryScreen* open_query();
  const wire::QueryScreen* open_query() const;

 private:
  std::optional<DatabaseStore> store_;
};

// The request for the database's tables, answered as TablesLoaded (the same
// id, the answer).
CoreCommand load_tables(std::string_view database_id);

// The widths remembered for this result layout, in the catalogue's order;
// empty when they cannot be read.
std::vector<wire::ColumnWidth> saved_widths(Model& model, std::string_view database_id,
                                            std::span<const std::string> columns);

// Remembers the width of one column of the layout.
std::expected<void, Error> remember_width(Model& model, std::string_view database_id,
                                          std::span<const std::string> columns,
                                          const wire::ColumnWidth& width);

}  // namespace tarvex::app
