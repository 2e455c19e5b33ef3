// The application services that `Core` performs for the core without owning
// them: the software updater and the command-line link. Injected, so that
// `Core` depends on neither and tests can script them.
#pragma once

#include "wire/types.h"

namespace tarvex::shell {

class AppServices {
 public:
  virtual ~AppServices() = default;
  // Starts the software updater; whether it runs. GUI thread.
  virtual bool startUpdater() = 0;
  // Looks for updates when the updater can; else does nothing. GUI thread.
  virtual void checkForUpdates() = 0;
  // Links the command-line tool; its outcome. Called on a background thread.
  virtual wire::CliLink linkCli() = 0;
};

}  // namespace tarvex::shell
