/*
 * Builds the shell's view model from the current model. It copies the screen, error, search focus
 * and update availability. It derives breadcrumbs from an open query's trail plus a crumb for its
 * table, or otherwise from the index screen's entries.
 */
#include "core/view.h"

#include <span>

#include "core/index.h"

namespace tarvex::app {

wire::ViewModel view(const Model& model) {
  wire::ViewModel out;
  out.app_name = "Tarvex";
  out.screen = model.screen;
  out.error = model.error;
  if (const wire::QueryScreen* query = model.open_query()) {
    out.breadcrumbs = query->trail;
    std::span<const wire::DatabaseTable> tables;
    // An unknown database id leaves the span empty, so subject_crumb still runs, with no tables to
    // look in.
    if (auto known = model.tables.find(query->database_id); known != model.tables.end()) {
      tables = known->second;
    }
    out.breadcrumbs.push_back(subject_crumb(query->table, tables));
    out.leave_warning = leave_warning(*query);
  } else {
    // Assumes the screen holds the Index alternative whenever no query is open; std::get throws
    // std::bad_variant_access otherwise.
    out.breadcrumbs =
        index_crumbs(std::get<wire::Screen::Index>(model.screen.value).screen.entries);
  }
  out.focus_search = model.focus_search;
  out.can_check_for_updates = model.updater == Updater::Started;
  return out;
}

}  // namespace tarvex::app
