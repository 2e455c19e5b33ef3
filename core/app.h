// The application type of Tarvex: the framework's update and view over the
// Model, and the core object the C interface serves.
// Called on the core's main thread, with the model locked by the core object.
#pragma once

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
};

using CoreFfi = BasicCoreFfi<Tarvex>;
using CoreFfiHandle = BasicCoreFfiHandle<CoreFfi>;

}  // namespace tarvex::app
