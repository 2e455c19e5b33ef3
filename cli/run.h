// Carries out one parsed command of the `tarvex` command line.
// Runs on the caller's thread; one command per process.
#pragma once

#include <expected>

#include "cli/command_error.h"
#include "cli/command_tree.h"

namespace tarvex::cli {

// Runs the command, printing its results to standard output; returns
// success or the error that ended it.
std::expected<void, CommandError> run(Cli cli);

}  // namespace tarvex::cli
