/*
 * Carries out one parsed command and reads standard input for the commands that need it. `run`
 * first sets up the handling of termination requests and then calls `run_with` with default
 * settings. `run_with` fills in a missing input reader, opens the database store in the data
 * folder, and applies any TLS trust before visiting the command variant and handing each
 * alternative to its own runner. `read_text_input` wraps any reader with an optional size bound
 * and a UTF-8 check.
 */
#include "cli/run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "catalogue/databases.h"
#include "catalogue/store.h"
#include "cli/catalogue_commands.h"
#include "cli/query_commands.h"
#include "util/termination.h"
#include "util/utf8.h"

#ifndef TARVEX_LINK_OPENER
// This is used when the build does not define its own opener.
#define TARVEX_LINK_OPENER "xdg-open"
#endif

namespace tarvex::cli {

namespace {

// Standard input read to its end, or to `most` bytes, as bytes.
std::expected<std::string, std::error_code> read_standard_input(std::size_t most) {
  std::string text;
  char buffer[64 * 1024];
  while (text.size() < most) {
    // Each read asks for at most the buffer size or what is left of `most`, so the total never
    // goes past `most`.
    const ssize_t n = ::read(STDIN_FILENO, buffer, std::min(sizeof buffer, most - text.size()));
    if (n == 0) return text;
    if (n < 0) {
      // A read cut short by a signal is simply retried.
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

std::expected<std::string, CommandError> read_text_input(const ReadInput& read_input,
                                                         std::string_view context,
                                                         std::optional<std::size_t> bound) {
  // One byte past the bound tells a longer input from one of its length.
  auto text = read_input(bound ? *bound + 1 : std::numeric_limits<std::size_t>::max());
  // The length is checked before UTF-8, so with a bound of 10, an 11-byte read fails as too long
  // even if its last byte splits a character.
  if (text && bound && text->size() > *bound) {
    return std::unexpected(
        CommandError::context(context, "Longer than " + std::to_string(*bound) + " bytes"));
  }
  if (text && !utf8::valid(*text)) {
    // Invalid UTF-8 becomes an error code, so it is reported with `context` in front, just like a
    // failed read.
    text = std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  }
  if (!text) return std::unexpected(CommandError::context(context, text.error()));
  return std::move(*text);
}

std::string RunSettings::default_link_opener() { return TARVEX_LINK_OPENER; }

std::expected<void, CommandError> run(Cli cli) {
  // Ctrl-C, Ctrl-\, SIGTERM and SIGHUP still end the program by the
  // signal, but after a keyring write and its catalogue write, never between
  // them.
  termination::catch_requests();
  return run_with(std::move(cli), RunSettings{});
}

std::expected<void, CommandError> run_with(Cli cli, const RunSettings& given) {
  RunSettings settings = given;
  // An empty reader means the process's own standard input.
  if (!settings.read_input) settings.read_input = read_standard_input;

  auto data_dir = databases::data_dir();
  if (!data_dir) return std::unexpected(std::move(data_dir.error()));
  // An injected keyring replaces the store's default backend.
  auto opened = settings.keyring ? DatabaseStore::open(*data_dir, Caller::Cli, settings.keyring)
                                 : DatabaseStore::open(*data_dir, Caller::Cli);
  if (!opened) return std::unexpected(std::move(opened.error()));
  DatabaseStore& store = *opened;
  if (settings.tls_trust) store.set_tls_trust(*settings.tls_trust);

  // Every alternative is routed to its own runner; only the group commands get no settings.
  return std::visit(
      [&](const auto& command) -> std::expected<void, CommandError> {
        using T = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<T, Command::Query>) return run_query(store, command, settings);
        if constexpr (std::is_same_v<T, Command::Table>) return run_table(store, command, settings);
        if constexpr (std::is_same_v<T, Command::Database>) {
          return run_database(store, command, settings);
        }
        if constexpr (std::is_same_v<T, Command::Group>) return run_group(store, command);
        if constexpr (std::is_same_v<T, Command::User>) return run_user(store, command, settings);
      },
      cli.command.command);
}

}  // namespace tarvex::cli
