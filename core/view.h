// The view model of the model as it is now: what the shell shows.
// Pure: reads the model only (never its store), so it is safe under the
// core's read lock.
#pragma once

#include "core/model.h"
#include "wire/view_model.h"

namespace tarvex::app {

wire::ViewModel view(const Model& model);

}  // namespace tarvex::app
