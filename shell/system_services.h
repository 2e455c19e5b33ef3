// The application services of a running program: the process's software
// updater (Updater::shared()) and the command-line link of its install root.
#pragma once

#include "shell/app_services.h"

namespace tarvex::shell {

class SystemServices final : public AppServices {
 public:
  bool startUpdater() override;
  void checkForUpdates() override;
  wire::CliLink linkCli() override;
};

}  // namespace tarvex::shell
