// The `tarvex` program.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/entry.h"
#include "cli/run.h"
#include "telemetry/telemetry.h"

int main(int argc, char** argv) {
  // Writing into a closed pipe ends the process quietly (`tarvex ... | head`).
  std::signal(SIGPIPE, SIG_DFL);
  tarvex::telemetry::Telemetry telemetry = tarvex::telemetry::init("cli", "0.1.0");
  const std::vector<std::string> args(argv, argv + argc);
  const auto outcome =
      tarvex::cli::entry(args, tarvex::cli::process_environment(), tarvex::cli::run);
  // Every exit but a command's success ends the process here, without
  // closing crash reporting.
  if (!outcome.command_ran) std::exit(outcome.status);
  return 0;
}
