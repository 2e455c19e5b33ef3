// The application type of Tarvex: the framework's update and view over the
// Model, and the core object the C interface serves.
// `update` and `view` are called on the core's main thread with the model
// locked by the core object; `tables` on any thread.
#pragma once

#include <string_view>

#include "core/core_object.h"
#include "core/effects.h"
#include "core/model.h"
#include "wire/types.h"
#include "wire/view_model.h"

namespace tarvex::app {

struct Tarvex {
  // Reacts to one event: changes the model, returns the effects it asks for.
  static CoreCommand update(wire::Event event, Model& model);
  // The view model of the model as it is.
  static wire::ViewModel view(const Model& model);
  // The tables of a saved database, read on a catalogue handle of the call's
  // own; for any thread, without a model.
  static wire::TablesOutput tables(std::string_view database_id);
};

using CoreFfi = BasicCoreFfi<Tarvex>;
using CoreFfiHandle = BasicCoreFfiHandle<CoreFfi>;

}  // namespace tarvex::app
