// Hands an application link to the program that opens such links.
// Blocks until that program ends.
#pragma once

#include <expected>
#include <string_view>

#include "cli/command_error.h"

namespace tarvex::cli {

// Starts `program` (looked up in PATH when it has no slash) with the link as
// its one argument, no shell, inheriting the standard streams, and waits for
// it. Fails with "Could not open the link" when it cannot be started (its
// cause naming the program and the system error) or ends unsuccessfully.
std::expected<void, CommandError> open_link(std::string_view link, std::string_view program);

}  // namespace tarvex::cli
