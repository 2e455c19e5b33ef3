/*
 * Forwards the framework's update and view hooks to app::update and app::view, moving each event.
 */
#include "core/app.h"

#include <utility>

#include "core/update.h"
#include "core/view.h"

namespace tarvex::app {

CoreCommand Tarvex::update(wire::Event event, Model& model) {
  return app::update(model, std::move(event));
}

wire::ViewModel Tarvex::view(const Model& model) { return app::view(model); }

}  // namespace tarvex::app
