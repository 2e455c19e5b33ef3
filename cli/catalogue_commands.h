// The `tarvex` commands that manage the catalogue: database, group and user
// commands, and the lookups and describers they share.
// Each runs once on the caller's thread against an open catalogue.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/store.h"
#include "cli/command_error.h"
#include "cli/command_tree.h"
#include "cli/grid.h"
#include "cli/run.h"

namespace tarvex::cli {

// The saved database whose id is exactly `id`; "Saved database not found"
// when there is none.
std::expected<Database, CommandError> find_database(const DatabaseStore& store,
                                                    std::string_view id);
// The group whose id is exactly `id`; "Group not found" when there is none.
std::expected<Group, CommandError> find_group(const DatabaseStore& store, std::string_view id);
// The name of the saved database, as find_database finds it.
std::expected<EscapedText, CommandError> database_name(const DatabaseStore& store,
                                                       std::string_view id);

// The URL argument, or for "-" all of standard input (64 KiB at most)
// without the carriage returns and line feeds at its end.
std::expected<std::string, CommandError> read_url(const std::string& argument,
                                                  const ReadInput& read_input);

// The names joined by " > ".
std::string describe_path(std::span<const EscapedText> path);
// "read-only" and "write" with what their last check found; red when a user
// can write, a dim "-" for no users.
Cell describe_users(std::span<const CredentialSummary> users);

std::expected<void, CommandError> run_database(DatabaseStore& store, const DatabaseCommand& command,
                                               const RunSettings& settings);
std::expected<void, CommandError> run_group(DatabaseStore& store, const GroupCommand& command);
std::expected<void, CommandError> run_user(DatabaseStore& store, const UserCommand& command,
                                           const RunSettings& settings);

}  // namespace tarvex::cli
