// Inside the parser: the styled pieces shared by help and error texts
// (argument spellings, usage lines, the closing lines of an error) and the
// "did you mean" search. Stateless; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args/args.h"

namespace tarvex::args::detail {

// The width help and usage texts are laid out for, whatever the terminal.
inline constexpr std::size_t kWidth = 100;
// What the `help` subcommand does.
inline constexpr std::string_view kHelpCommandAbout =
    "Print this message or the help of the given subcommand(s)";

// The commands from the root to the current one.
using Path = std::span<const Command* const>;

// "--database <ID>", "--open", "<SQL>", styled.
std::string spelling(const Arg& arg);
// "tarvex query [OPTIONS] --database <ID> <SQL>", styled, without heading.
std::string usage(Path path);
// "Usage: ..." and the pointer to --help, each after a blank line; the end
// of every usage error.
std::string error_tail(Path path);
// "error: " (styled) + message + error_tail.
std::string usage_error_text(Path path, std::string_view message);
// The help of the last command of the path.
std::string help_text(Path path);

// The candidate most like `word`, when one is close enough to be meant.
std::optional<std::string> suggest(std::string_view word, std::span<const std::string> candidates);

}  // namespace tarvex::args::detail
