#include "core/effects.h"

namespace tarvex::app {

CoreCommand render() { return CoreCommand::notify(wire::Effect::Render{}); }

}  // namespace tarvex::app
