// Fuzzes the whole command line: the parser, the tree, the records and the
// entry's printing, in process, with captured streams and a command that
// does nothing. The first byte picks the terminals, the environment and
// whether the command fails; the rest, split at NUL bytes, is the argument
// vector. Any exit status but 0, 1 or 2, any raw control character in the
// output without colour, or any ill-formed UTF-8 in it is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/entry.h"
#include "cli/terminal.h"
#include "util/utf8.h"

namespace {

using tarvex::cli::CapturedTerminal;
using tarvex::cli::Stream;

// Text the user never typed may only hold printable characters and line
// feeds (and SGR sequences when colour is possible).
bool plain(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\n') || b == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> args{"tarvex"};
  std::size_t start = 0;
  while (!rest.empty() && start <= rest.size() && args.size() < 64) {
    const std::size_t end = rest.find('\0', start);
    args.emplace_back(rest.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  const bool out_tty = (flags & 1) != 0;
  const bool err_tty = (flags & 2) != 0;
  const bool fail = (flags & 4) != 0;
  const bool force = (flags & 8) != 0;
  const bool no_color = (flags & 16) != 0;
  const bool term = (flags & 32) != 0;
  const tarvex::args::Environment environment =
      [&](const char* name) -> std::optional<std::string> {
    const std::string_view n(name);
    if (n == "CLICOLOR_FORCE" && force) return "1";
    if (n == "NO_COLOR" && no_color) return "1";
    if (n == "TERM" && term) return "xterm";
    return std::nullopt;
  };

  CapturedTerminal terminal;
  terminal.set(Stream::Stdout, out_tty, std::nullopt);
  terminal.set(Stream::Stderr, err_tty, std::nullopt);
  tarvex::cli::ScopedTerminal scoped(terminal);
  const auto outcome = tarvex::cli::entry(
      args, environment,
      [&](const tarvex::cli::Cli&) -> std::expected<void, tarvex::cli::CommandError> {
        if (fail) return std::unexpected(tarvex::cli::CommandError::message("boom"));
        return {};
      });

  if (outcome.status != 0 && outcome.status != 1 && outcome.status != 2) std::abort();
  if (outcome.command_ran && (outcome.status != 0 || !terminal.out().empty())) std::abort();
  if (outcome.status == 2 && !terminal.out().empty()) std::abort();
  if (outcome.status == 0 && !terminal.err().empty()) std::abort();
  if (!tarvex::utf8::valid(terminal.out()) || !tarvex::utf8::valid(terminal.err())) std::abort();
  const bool colour_possible = out_tty || err_tty || force;
  if (!colour_possible && (!plain(terminal.out()) || !plain(terminal.err()))) std::abort();
  return 0;
}
