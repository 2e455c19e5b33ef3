/*
 * Builds the styled texts shown to the user (usage lines, full help pages, the usage part of
 * errors, and close-match suggestions) from a path of commands running from the root to the
 * command in question. help_text collects sections of rows, each pairing a styled left cell with
 * plain help. append_sections then sets every help text in one shared column, or on its own line
 * when that column would sit too far right, and wraps it to the remaining width. The public help
 * and usage_error first walk subcommand names from the root. help gives nothing for an unknown
 * name, while usage_error formats against as far as the walk got.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "cli/args/args.h"
#include "cli/args/render.h"
#include "cli/args/style.h"

namespace tarvex::args::detail {
namespace {

constexpr std::string_view kHelpAbout = "Print help";
constexpr std::string_view kVersionAbout = "Print version";
// Help that would start further right than this goes on the next line.
constexpr std::size_t kMaxHelpColumn = 60;
// Column where help starts when it is moved to the line below its left cell.
constexpr std::size_t kNextLineIndent = 10;

std::string literal(std::string_view text) { return style::apply(style::kLiteral, text); }
std::string placeholder(std::string_view name) {
  return style::apply(style::kPlaceholder, fmt::format("<{}>", name));
}

// Used to leave group members out of the plain option list in usage, since each group's own
// "<a|b>" entry already spells them.
bool in_group(const Command& command, const Arg& arg) {
  for (const Group& group : command.groups) {
    if (std::ranges::find(group.members, arg.id) != group.members.end()) return true;
  }
  return false;
}

// One line of a help section; several rows may wrap into more output lines.
struct Row {
  std::string left;  // styled
  std::string help;  // plain
};

struct Section {
  std::string_view heading;
  std::vector<Row> rows;
};

// Without a short name, four spaces stand in for "-x, " so that long names line up, e.g. "-d,
// --database <ID>" above "    --limit <N>".
std::string option_left(const Arg& arg) {
  std::string left = arg.short_name ? literal(std::string{'-', arg.short_name}) + ", " : "    ";
  left += literal("--" + arg.long_name);
  if (arg.action != Action::Flag) {
    left += ' ';
    left += placeholder(arg.value_name);
  }
  return left;
}

// Notes are appended after the help text, e.g. help "Output format", default "table", possible
// values table and json give "Output format [default: table] [possible values: table, json]".
std::string arg_help(const Arg& arg) {
  std::string help = arg.help;
  if (arg.default_value) help += " [default: " + *arg.default_value + "]";
  if (!arg.possible_values.empty()) {
    help += " [possible values: ";
    for (std::size_t i = 0; i < arg.possible_values.size(); ++i) {
      if (i) help += ", ";
      help += arg.possible_values[i];
    }
    help += "]";
  }
  return help;
}

// Words of `text` in lines of at most `width` columns (a longer word stands
// alone on its line).
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t space = text.find(' ', pos);
    const std::size_t end = space == std::string_view::npos ? text.size() : space;
    const std::string_view word = text.substr(pos, end - pos);
    // A word ending at the text's end leaves pos at the size, which ends the loop; otherwise pos
    // skips the single space. Runs of spaces yield empty words, skipped next.
    pos = end == text.size() ? end : end + 1;
    if (word.empty()) continue;
    // Trace with width 4 and text "a bb ccc": "a" then "a bb" (1+1+2 = 4, not over), then "ccc"
    // would make 8, so lines are "a bb" and "ccc".
    if (!line.empty() && display_width(line) + 1 + display_width(word) > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  // Empty text still yields one empty line, so each row ends with a line feed.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

// The column is shared by every section of the page, so Commands, Arguments and Options all align.
// With a widest left cell of 20, help starts at 2+20+2 = 24. With 58, 62 exceeds kMaxHelpColumn,
// so every help text goes on the next line at column 10.
void append_sections(std::string& out, const std::vector<Section>& sections) {
  std::size_t left_width = 0;
  for (const Section& section : sections) {
    for (const Row& row : section.rows) left_width = std::max(left_width, display_width(row.left));
  }
  const std::size_t same_line_column = 2 + left_width + 2;
  const bool next_line = same_line_column > kMaxHelpColumn;
  const std::size_t column = next_line ? kNextLineIndent : same_line_column;
  for (const Section& section : sections) {
    // Empty sections get no heading, so a command without positionals shows no "Arguments:".
    if (section.rows.empty()) continue;
    out += "\n";
    out += style::apply(style::kHeader, section.heading);
    out += "\n";
    for (const Row& row : section.rows) {
      out += "  " + row.left;
      if (row.help.empty()) {
        out += "\n";
        continue;
      }
      if (next_line) {
        out += "\n";
      } else {
        // Pads every left cell to the widest one plus two spaces, so the first help line starts at
        // `column`.
        out.append(left_width - display_width(row.left) + 2, ' ');
      }
      const std::vector<std::string> lines = wrap(row.help, kWidth - column);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first line already follows the left cell unless help was moved below it.
        if (i > 0 || next_line) out.append(column, ' ');
        out += lines[i];
        out += "\n";
      }
    }
  }
}

}  // namespace

// Options are spelled by their long name only, even when a short one exists; flags take no
// placeholder. Both usage and error messages use this spelling.
std::string spelling(const Arg& arg) {
  if (arg.positional()) return placeholder(arg.value_name);
  std::string text = literal("--" + arg.long_name);
  if (arg.action != Action::Flag) {
    text += ' ';
    text += placeholder(arg.value_name);
  }
  return text;
}

std::string usage(Path path) {
  std::string out;
  for (const Command* command : path) {
    if (!out.empty()) out += ' ';
    out += literal(command->name);
  }
  const Command& command = *path.back();
  // A command with subcommands lists only <COMMAND>, never its own options or positionals.
  if (!command.subcommands.empty()) {
    out += ' ';
    out += placeholder("COMMAND");
    return out;
  }
  // -h/--help is not counted, so [OPTIONS] appears only for declared optional options outside any
  // group.
  const bool optional_options = std::ranges::any_of(command.args, [&](const Arg& arg) {
    return !arg.positional() && !arg.required && !in_group(command, arg);
  });
  if (optional_options) {
    out += ' ';
    out += style::apply(style::kPlaceholder, "[OPTIONS]");
  }
  for (const Arg& arg : command.args) {
    if (!arg.positional() && arg.required && !in_group(command, arg)) {
      out += ' ';
      out += spelling(arg);
    }
  }
  // Each group is shown as one alternative such as "<--id <ID>|--name <NAME>>", after the required
  // options.
  for (const Group& group : command.groups) {
    out += " <";
    for (std::size_t i = 0; i < group.members.size(); ++i) {
      if (i) out += '|';
      if (const Arg* arg = command.find(group.members[i])) out += spelling(*arg);
    }
    out += ">";
  }
  // Positionals come last, in declaration order, with optional ones in brackets, e.g. "[QUERY]".
  for (const Arg& arg : command.args) {
    if (!arg.positional()) continue;
    out += " ";
    out += arg.required ? placeholder(arg.value_name)
                        : style::apply(style::kPlaceholder, "[" + arg.value_name + "]");
  }
  return out;
}

std::string error_tail(Path path) {
  return "\n\n" + style::apply(style::kUsage, "Usage:") + " " + usage(path) +
         "\n\nFor more information, try '" + literal("--help") + "'.\n";
}

// The message is inserted unescaped, so callers must escape any command-line text they put in it.
std::string usage_error_text(Path path, std::string_view message) {
  return style::apply(style::kError, "error:") + " " + std::string(message) + error_tail(path);
}

std::string help_text(Path path) {
  const Command& command = *path.back();
  std::string out;
  // About text, when present, comes first with a blank line before the usage line.
  if (!command.about.empty()) out += command.about + "\n\n";
  out += style::apply(style::kUsage, "Usage:") + " " + usage(path) + "\n";

  std::vector<Section> sections;
  if (!command.subcommands.empty()) {
    Section commands{"Commands:", {}};
    for (const Command& sub : command.subcommands) {
      commands.rows.push_back({literal(sub.name), sub.about});
    }
    // The built-in help subcommand is always listed after the declared ones.
    commands.rows.push_back({literal("help"), std::string(kHelpCommandAbout)});
    sections.push_back(std::move(commands));
  }
  Section arguments{"Arguments:", {}};
  Section options{"Options:", {}};
  for (const Arg& arg : command.args) {
    if (arg.positional()) {
      arguments.rows.push_back({arg.required
                                    ? placeholder(arg.value_name)
                                    : style::apply(style::kPlaceholder, "[" + arg.value_name + "]"),
                                arg_help(arg)});
    } else {
      options.rows.push_back({option_left(arg), arg_help(arg)});
    }
  }
  // -h/--help is listed after the declared options on every command; -V/--version follows only
  // when the command has a version.
  options.rows.push_back({literal("-h") + ", " + literal("--help"), std::string(kHelpAbout)});
  if (command.version) {
    options.rows.push_back(
        {literal("-V") + ", " + literal("--version"), std::string(kVersionAbout)});
  }
  // Section order is Commands, Arguments, Options.
  sections.push_back(std::move(arguments));
  sections.push_back(std::move(options));
  append_sections(out, sections);

  if (!command.after_help.empty()) out += "\n" + command.after_help + "\n";
  return out;
}

// Returns the candidate most similar to `word`, or nothing when none scores above 0.7. Trace
// "jsno" against "json": reach 1, all 4 characters match, and the matched order j,s,n,o against
// j,s,o,n gives 2 transposed. The score is (4/4 + 4/4 + (4 - 1)/4) / 3 ≈ 0.92, so "json" is
// suggested.
std::optional<std::string> suggest(std::string_view word, std::span<const std::string> candidates) {
  // Jaro similarity: matching characters within a window, less half the
  // transpositions among them.
  const auto jaro = [](std::string_view a, std::string_view b) {
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    const std::size_t window = std::max(a.size(), b.size()) / 2;
    // Matching characters may be at most window-1 positions apart. With strings of length 4,
    // window is 2 and reach is 1. With length 1, reach is 0, so only the same position counts.
    const std::size_t reach = window > 0 ? window - 1 : 0;
    std::vector<bool> a_used(a.size()), b_used(b.size());
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const std::size_t from = i > reach ? i - reach : 0;
      const std::size_t to = std::min(b.size(), i + reach + 1);
      for (std::size_t j = from; j < to; ++j) {
        if (b_used[j] || a[i] != b[j]) continue;
        a_used[i] = b_used[j] = true;
        ++matches;
        break;
      }
    }
    if (matches == 0) return 0.0;
    std::size_t transposed = 0;
    for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
      if (!a_used[i]) continue;
      while (!b_used[j]) ++j;
      if (a[i] != b[j]) ++transposed;
      ++j;
    }
    const double m = static_cast<double>(matches);
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
            (m - static_cast<double>(transposed) / 2.0) / m) /
           3.0;
  };
  std::optional<std::string> best;
  // The comparison is strict, so a tie keeps the earlier candidate and a score of exactly 0.7
  // suggests nothing.
  double best_score = 0.7;  // below this, nothing is suggested
  for (const std::string& candidate : candidates) {
    const double score = jaro(word, candidate);
    if (score > best_score) {
      best_score = score;
      best = candidate;
    }
  }
  return best;
}

}  // namespace tarvex::args::detail

namespace tarvex::args {
namespace {

// The commands along `names` from the root, as far as they lead; sets
// `complete` to whether every name was found.
std::vector<const Command*> walk(const Command& root, std::span<const std::string> names,
                                 bool& complete) {
  // The path always holds the root, so back() is valid even when `names` is empty.
  std::vector<const Command*> path{&root};
  complete = true;
  for (const std::string& name : names) {
    const Command* next = path.back()->subcommand(name);
    if (!next) {
      complete = false;
      break;
    }
    path.push_back(next);
  }
  return path;
}

}  // namespace

std::optional<std::string> help(const Command& root, std::span<const std::string> path) {
  bool complete = false;
  const auto commands = walk(root, path, complete);
  // Any name not found along the way makes the whole request unknown rather than falling back to a
  // parent's help.
  if (!complete) return std::nullopt;
  return detail::help_text(commands);
}

Error usage_error(const Command& root, std::span<const std::string> path, Error::Kind kind,
                  std::string_view message) {
  bool complete = false;
  // `complete` is ignored here: the error is formatted against the deepest command reached.
  const auto commands = walk(root, path, complete);
  return Error(kind, detail::usage_error_text(commands, message));
}

}  // namespace tarvex::args
