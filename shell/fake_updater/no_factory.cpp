// A fake updater plugin that loads but has no factory symbol: a library built
// for another version of the table.
#include "shell/updater_plugin.h"

extern "C" __attribute__((visibility("default"))) const TarvexUpdaterPlugin*
tarvex_updater_plugin_v0() {
  return nullptr;
}
