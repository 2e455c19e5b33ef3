// What the fake updater plugins built for the updater's tests record, and how
// a test steers them. A test reaches a loaded fake through its symbol
// "fake_updater_state".
#pragma once

#include <string>

struct FakeUpdaterState {
  // One letter per call, in order: c create, u updater, q can_check,
  // s start_updater, k check_for_updates.
  std::string calls;
  bool startedAtOnce = false;
  bool delegatesGiven = false;
  bool senderGiven = false;
  // Steering: what the next calls give.
  bool canCheck = true;
  bool noTable = false;          // the factory gives no table
  bool incompleteTable = false;  // the table lacks check_for_updates
  bool noController = false;     // create gives no controller
};
