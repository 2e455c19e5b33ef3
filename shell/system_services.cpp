/*
 * Passes each service call straight to the process-wide Updater or to CommandLineLink, keeping no
 * state of its own.
 */
#include "shell/system_services.h"

#include "shell/command_line_link.h"
#include "shell/updater.h"

namespace tarvex::shell {

bool SystemServices::startUpdater() { return Updater::shared().start(); }

void SystemServices::checkForUpdates() { Updater::shared().check(); }

wire::CliLink SystemServices::linkCli() { return CommandLineLink::link(); }

}  // namespace tarvex::shell
