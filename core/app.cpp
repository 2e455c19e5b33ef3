#include "core/app.h"

#include <utility>

namespace tarvex::app {

// Until the event handling lands, every event only asks for a render.
CoreCommand Tarvex::update(wire::Event event, Model& model) {
  (void)event;
  (void)model;
  return render();
}

wire::ViewModel Tarvex::view(const Model& model) {
  wire::ViewModel view_model;
  view_model.app_name = "Tarvex";
  view_model.screen = model.screen;
  view_model.error = model.error;
  view_model.focus_search = model.focus_search;
  view_model.can_check_for_updates = model.updater == Updater::Started;
  return view_model;
}

wire::TablesOutput Tarvex::tables(std::string_view database_id) {
  (void)database_id;
  return wire::TablesOutput::Failed{"Listing tables is not available yet"};
}

}  // namespace tarvex::app
