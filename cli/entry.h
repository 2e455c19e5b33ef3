// The logic of the `tarvex` program's main: parse the process arguments with
// the command tree, run the chosen command, print what the outcome calls for
// and decide the exit status; and the printing of usage errors.
// Everything is written through cli::terminal(); one thread, one run.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "cli/args/args.h"
#include "cli/args/style.h"
#include "cli/command_error.h"
#include "cli/command_tree.h"

namespace tarvex::cli {

using RunCommand = std::function<std::expected<void, CommandError>(Cli)>;

struct EntryOutcome {
  int status = 0;            // 0, 1 or 2
  bool command_ran = false;  // true only when the command ran and succeeded
};

// Parses `args` (the first is the program's path), hands the records to
// `run_command` and prints: help and the version on standard output
// (status 0), the help of a root or group given no arguments on standard
// error (2), other usage errors through print_usage_error (2), a failed
// command through print_error (1). Whatever happened, a failed write of
// standard output then makes it a failure (1) with one line on standard
// error. `environment` feeds only the parser's colour choice for its help
// and version.
EntryOutcome entry(std::span<const std::string> args, const args::Environment& environment,
                   const RunCommand& run_command);

// The parser's error as one block on standard error: its first line without
// the "error: " opening and capitalised (red when standard error is a
// terminal), then its further lines as they are, blank lines right after
// the first dropped.
void print_usage_error(const args::Error& error);

// The process's environment variables.
args::Environment process_environment();

}  // namespace tarvex::cli
