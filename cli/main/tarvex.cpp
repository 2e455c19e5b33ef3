// The `tarvex` program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/entry.h"
#include "cli/run.h"
#include "telemetry/telemetry.h"

namespace {

// A standard stream the program was started without is opened on /dev/null,
// so the first file the program opens (the catalogue, its journal) can never
// become standard input or output.
void open_missing_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) std::_Exit(1);  // the lowest free descriptor is this one
  }
}

}  // namespace

int main(int argc, char** argv) {
  open_missing_standard_streams();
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
