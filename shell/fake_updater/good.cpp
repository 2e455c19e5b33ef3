// A fake updater plugin that answers the shell's table and records each call.
#include "shell/fake_updater/fake_updater.h"
#include "shell/updater_plugin.h"

// Defined only so the plugin table's pointer types have complete objects; the fake hands out the
// addresses of the single instances below.
struct TarvexUpdaterController {
  int unused;
};
struct TarvexUpdaterHandle {
  int unused;
};

namespace {

// One state for the whole library: every call records into it and every steering flag is read from
// it, which a test reaches through fake_updater_state.
FakeUpdaterState state;
TarvexUpdaterController controller{};
TarvexUpdaterHandle handle{};

TarvexUpdaterController* create(bool startUpdater, void* updaterDelegate,
                                void* userDriverDelegate) {
  state.calls += 'c';
  state.startedAtOnce = startUpdater;
  state.delegatesGiven = updaterDelegate != nullptr || userDriverDelegate != nullptr;
  return state.noController ? nullptr : &controller;
}

TarvexUpdaterHandle* updater(TarvexUpdaterController* c) {
  state.calls += 'u';
  // Gives the handle only for the controller that create returned, so canCheck then answers false
  // for any other pointer.
  return c == &controller ? &handle : nullptr;
}

bool canCheck(TarvexUpdaterHandle* h) {
  state.calls += 'q';
  return h == &handle && state.canCheck;
}

void startUpdater(TarvexUpdaterController*) { state.calls += 's'; }

void checkForUpdates(TarvexUpdaterController*, void* sender) {
  state.calls += 'k';
  state.senderGiven = sender != nullptr;
}

const TarvexUpdaterPlugin table{create, updater, canCheck, startUpdater, checkForUpdates};
const TarvexUpdaterPlugin incomplete{create, updater, canCheck, startUpdater, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TarvexUpdaterPlugin*
tarvex_updater_plugin_v1() {
  // Steering is read at each call of the factory, so a test sets noTable or incompleteTable before
  // the shell asks for the table.
  if (state.noTable) {
    return nullptr;
  }
  return state.incompleteTable ? &incomplete : &table;
}

extern "C" __attribute__((visibility("default"))) FakeUpdaterState* fake_updater_state() {
  return &state;
}
