// The read commands of `tarvex`: `query`, `table list` and `table show`, and
// the time-limit check they share with `user privileges`.
// Each runs once on the caller's thread against an open catalogue.
#pragma once

#include <cstdint>
#include <expected>

#include "catalogue/store.h"
#include "cli/command_error.h"
#include "cli/command_tree.h"
#include "cli/run.h"

namespace tarvex::cli {

// The time limit of a command, 1 to 86400 seconds.
std::expected<QueryTimeout, CommandError> command_timeout(std::uint32_t seconds);

std::expected<void, CommandError> run_query(DatabaseStore& store, const Command::Query& query,
                                            const RunSettings& settings);
std::expected<void, CommandError> run_table(DatabaseStore& store, const TableCommand& command,
                                            const RunSettings& settings);

}  // namespace tarvex::cli
