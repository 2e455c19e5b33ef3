#include "cli/entry.h"

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/error_output.h"
#include "cli/grid.h"
#include "cli/terminal.h"
#include "cli/width.h"
#include "engine/escape.h"

namespace tarvex::cli {
namespace {

bool blank(std::string_view line) { return trim_white_space_end(line).empty(); }

// What the parser's own exits print, and the status they end with.
EntryOutcome finish_parse_error(const args::Error& error, const args::Environment& environment) {
  Terminal& term = terminal();
  switch (error.kind()) {
    case args::Error::Kind::DisplayHelp:
    case args::Error::Kind::DisplayVersion:
      term.write(Stream::Stdout,
                 error.render(args::colour_enabled(environment, term.is_terminal(Stream::Stdout))));
      return {0, false};
    case args::Error::Kind::DisplayHelpOnMissingArgumentOrSubcommand:
      term.write(Stream::Stderr,
                 error.render(args::colour_enabled(environment, term.is_terminal(Stream::Stderr))));
      return {2, false};
    default:
      print_usage_error(error);
      return {2, false};
  }
}

// A failed write of standard output fails the run, whatever else it did.
EntryOutcome check_output(EntryOutcome outcome) {
  Terminal& term = terminal();
  const std::error_code failed = term.write_error(Stream::Stdout);
  if (!failed) return outcome;
  term.write(Stream::Stderr, render_block(BlockKind::Failure,
                                          "Could not write to standard output: " +
                                              escape::text(failed.message()).as_str(),
                                          {}, term.is_terminal(Stream::Stderr)));
  return {1, false};
}

}  // namespace

EntryOutcome entry(std::span<const std::string> args, const args::Environment& environment,
                   const RunCommand& run_command) {
  auto matches = args::parse(Cli::command_tree(), args);
  if (!matches) return check_output(finish_parse_error(matches.error(), environment));
  auto cli = Cli::from_matches(*matches);
  if (!cli) return check_output(finish_parse_error(cli.error(), environment));
  auto ran = run_command(std::move(*cli));
  if (!ran) {
    print_error(ran.error());
    return check_output({1, false});
  }
  return check_output({0, true});
}

void print_usage_error(const args::Error& error) {
  std::string text = error.render(false);
  if (text.size() >= 7 && text.starts_with("error: ")) text.erase(0, 7);
  text.resize(trim_white_space_end(text).size());

  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (true) {
    const std::size_t end = text.find('\n', pos);
    std::string_view line = std::string_view(text).substr(
        pos, end == std::string::npos ? std::string::npos : end - pos);
    if (end != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  const std::string headline = capitalize(lines.front());
  std::size_t first_extra = 1;
  while (first_extra < lines.size() && blank(lines[first_extra])) ++first_extra;
  const std::vector<std::string> extra(lines.begin() + static_cast<std::ptrdiff_t>(first_extra),
                                       lines.end());

  Terminal& term = terminal();
  term.write(Stream::Stderr,
             render_block(BlockKind::Failure, headline, extra, term.is_terminal(Stream::Stderr)));
}

args::Environment process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace tarvex::cli
