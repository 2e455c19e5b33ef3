// Carries out one parsed command of the `tarvex` command line.
// Runs on the caller's thread; one command per process.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "catalogue/keychain.h"
#include "cli/command_error.h"
#include "cli/command_tree.h"
#include "engine/postgres_tls.h"

namespace tarvex::cli {

// Standard input as bytes, to its end or to the given number of bytes,
// whichever comes first; or the system error that stopped the read.
using ReadInput = std::function<std::expected<std::string, std::error_code>(std::size_t most)>;

// What a command reaches outside the catalogue folder. The program always
// runs with the defaults; tests put their own pieces in.
struct RunSettings {
  // Null: the desktop's Secret Service.
  std::shared_ptr<keychain::Backend> keyring{};
  // The program that hands application links to the application.
  std::string opener = default_link_opener();
  // Reads standard input; empty: the process's own.
  ReadInput read_input{};
  // The CA certificates that verify PostgreSQL servers; none: the system's.
  std::optional<postgres::TlsSettings> tls_trust{};

  // The opener chosen when the tool was built.
  static std::string default_link_opener();
};

// All of standard input through `read_input`, checked as UTF-8; a failure
// is `context` in front of the system error. With a bound, no more than one
// byte past it is read, and an input longer than the bound fails with
// `context` in front of "Longer than <bound> bytes".
std::expected<std::string, CommandError> read_text_input(
    const ReadInput& read_input, std::string_view context,
    std::optional<std::size_t> bound = std::nullopt);

// Runs the command, printing its results to standard output; returns
// success or the error that ended it.
std::expected<void, CommandError> run(Cli cli);

// The same with the given settings.
std::expected<void, CommandError> run_with(Cli cli, const RunSettings& given);

}  // namespace tarvex::cli
