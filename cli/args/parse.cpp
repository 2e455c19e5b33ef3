/*
 * Matches the process arguments against a command tree, one command at a time. Parser holds the
 * token span and a single cursor shared by all its methods. parse_command consumes tokens for the
 * command at the back of the path: long options, clusters of short options, "--", and positionals
 * in declaration order. On a subcommand name it settles the current command with finish and
 * recurses with the path extended. take decides where an option's value comes from, and store runs
 * the value parser and the possible-values check before recording the value. Every error is
 * formatted against the current path. Command-line text in errors is escaped, and it is left out
 * for secret arguments.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "cli/args/args.h"
#include "cli/args/render.h"
#include "cli/args/style.h"
#include "engine/escape.h"
#include "util/utf8.h"

namespace tarvex::args {
namespace {

using Kind = Error::Kind;
using Path = std::vector<const Command*>;

// A value from the command line as shown in an error: escaped, so that no
// control character or ill-formed byte reaches the terminal.
std::string shown(std::string_view raw) {
  return style::apply(style::kInvalid, escape::text(raw).as_str());
}
std::string quoted(std::string_view styled) { return fmt::format("'{}'", styled); }
std::string valid(std::string_view text) { return style::apply(style::kValid, text); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "-5", "-1.5", "-.5", "-2e10": a minus sign and a decimal number.
bool is_negative_number(std::string_view token) {
  // Index 1 skips the minus sign; `digits` advances the shared index past a run of digits and
  // returns its length.
  std::size_t i = 1;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && is_digit(token[i])) ++i;
    return i - start;
  };
  // Traces: "-1.5" has 1 digit, a point, then 1 digit, reaching the end, so true. "-e5" has no
  // mantissa digits and "-5x" stops before the end, so both are false. "-" alone is too short.
  if (token.size() < 2 || token[0] != '-') return false;
  std::size_t mantissa = digits();
  if (i < token.size() && token[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == token.size();
}

// The first character of `text` from byte `pos` on (one byte when the bytes
// there are not UTF-8).
std::string_view character_at(std::string_view text, std::size_t pos) {
  // When the bytes at `pos` decode, the whole multibyte character is taken, so an error names "-é"
  // rather than half of it.
  const auto decoded = utf8::decode(text, pos);
  return text.substr(pos, decoded ? decoded->length : 1);
}

std::unexpected<Error> help_of(const Path& path) {
  return std::unexpected(Error(Kind::DisplayHelp, detail::help_text(path)));
}

// The version line: the command's name and its version.
std::unexpected<Error> version_of(const Command& command) {
  // Callers reach this only after checking that the command has a version.
  return std::unexpected(Error(Kind::DisplayVersion, command.name + " " + *command.version + "\n"));
}

// tokens_ is only viewed, not owned. pos_ is advanced by parse_command, help_command and take, and
// it is shared across nested commands, so a subcommand continues exactly where its parent stopped.
class Parser {
 public:
  explicit Parser(std::span<const std::string> tokens) : tokens_(tokens) {}

  std::expected<Matches, Error> parse_command(Path& path);

 private:
  std::unexpected<Error> fail(const Path& path, Kind kind, std::string_view message) const {
    return std::unexpected(Error(kind, detail::usage_error_text(path, message)));
  }
  std::expected<Matches, Error> help_command(Path path);
  std::expected<void, Error> take(const Path& path, const Arg& arg,
                                  std::optional<std::string_view> attached, Matches& matches);
  std::expected<void, Error> store(const Path& path, const Arg& arg, std::string_view raw,
                                   Matches& matches) const;
  std::unexpected<Error> unknown_argument(const Path& path, std::string_view shown_part,
                                          std::string_view name, bool long_form) const;
  std::unexpected<Error> unknown_subcommand(const Path& path, std::string_view word) const;
  std::expected<void, Error> finish(const Path& path, Matches& matches) const;

  bool at_end() const { return pos_ >= tokens_.size(); }

  std::span<const std::string> tokens_;
  std::size_t pos_ = 0;
};

std::expected<Matches, Error> Parser::parse_command(Path& path) {
  const Command& command = *path.back();
  // A command with subcommands given nothing more prints its help as an error (status 2), before
  // any option could be matched.
  if (!command.subcommands.empty() && at_end()) {
    return std::unexpected(
        Error(Kind::DisplayHelpOnMissingArgumentOrSubcommand, detail::help_text(path)));
  }
  Matches matches(command.name);
  // Bare tokens fill these in declaration order, one token each.
  std::vector<const Arg*> positionals;
  for (const Arg& arg : command.args) {
    if (arg.positional()) positionals.push_back(&arg);
  }
  std::size_t next_positional = 0;
  bool only_positionals = false;

  while (!at_end()) {
    const std::string_view token = tokens_[pos_++];
    // Only the first "--" switches modes; a later one is taken as a positional value.
    if (!only_positionals && token == "--") {
      only_positionals = true;
      continue;
    }
    if (!only_positionals && token.starts_with("--")) {
      // The name ends at the first '='. "--format=json" gives name "format" and value "json";
      // "--format=" attaches an empty value, which counts as given.
      const std::size_t equals = token.find('=');
      const std::string_view name =
          token.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
      std::optional<std::string_view> attached;
      if (equals != std::string_view::npos) attached = token.substr(equals + 1);
      const bool help = name == "help";
      // Without a version on the command, "--version" is looked up like any other option name.
      const bool version = name == "version" && command.version;
      if (help || version) {
        if (attached) {
          return fail(path, Kind::UnexpectedValue,
                      "unexpected value " + quoted(shown(*attached)) + " for " +
                          quoted(style::apply(style::kLiteral, "--" + std::string(name))) +
                          " found; no more were expected");
        }
        return help ? help_of(path) : version_of(command);
      }
      const auto arg = std::ranges::find_if(
          command.args, [&](const Arg& a) { return !a.positional() && a.long_name == name; });
      if (arg == command.args.end()) {
        // Only the name is shown: what follows an equals sign may be a secret.
        return unknown_argument(path, token.substr(0, equals), name, true);
      }
      if (auto taken = take(path, *arg, attached, matches); !taken) {
        return std::unexpected(std::move(taken.error()));
      }
      continue;
    }
    // A lone "-" has size 1 and so falls through to the positional or subcommand handling.
    if (!only_positionals && token.size() > 1 && token[0] == '-') {
      for (std::size_t i = 1; i < token.size();) {
        const char c = token[i];
        // An 'h' anywhere in a cluster wins, so "-vh" prints help even after flags were matched.
        if (c == 'h') return help_of(path);
        if (c == 'V' && command.version) return version_of(command);
        const auto arg = std::ranges::find_if(
            command.args, [&](const Arg& a) { return a.short_name != 0 && a.short_name == c; });
        if (arg == command.args.end()) {
          // The flag is built from a whole character, which may be several bytes.
          const std::string flag = "-" + std::string(character_at(token, i));
          // A lone unknown short option may have been meant as a value.
          return unknown_argument(path, i == 1 && token.size() == flag.size() ? token : flag, {},
                                  false);
        }
        // Flags continue with the next character, so "-abc" may set three flags.
        if (arg->action == Action::Flag) {
          if (auto taken = take(path, *arg, std::nullopt, matches); !taken) {
            return std::unexpected(std::move(taken.error()));
          }
          ++i;
          continue;
        }
        // The rest of the word is the value ("-dID", "-d=ID"); else the
        // next argument is.
        std::optional<std::string_view> attached;
        // A value option ends the cluster: "-dID" and "-d=ID" both give "ID" (one leading '=' is
        // dropped). Given as the last character, its value comes from the next token via take.
        if (i + 1 < token.size()) {
          std::string_view rest = token.substr(i + 1);
          if (rest.starts_with('=')) rest.remove_prefix(1);
          attached = rest;
        }
        if (auto taken = take(path, *arg, attached, matches); !taken) {
          return std::unexpected(std::move(taken.error()));
        }
        break;
      }
      continue;
    }
    // On a command with subcommands, a bare token is always a subcommand name, never a positional.
    if (!command.subcommands.empty()) {
      if (only_positionals) {
        return fail(path, Kind::UnknownArgument,
                    "unexpected argument " + quoted(shown(token)) + " found");
      }
      // "help" is checked before the declared subcommands.
      if (token == "help") return help_command(path);
      const Command* sub = command.subcommand(token);
      if (!sub) return unknown_subcommand(path, token);
      // The parent is settled (groups, required arguments, defaults) with only the options given
      // before the subcommand name; later tokens belong to the subcommand.
      if (auto done = finish(path, matches); !done) return std::unexpected(std::move(done.error()));
      path.push_back(sub);
      auto sub_matches = parse_command(path);
      if (!sub_matches) return sub_matches;
      matches.set_subcommand(std::move(*sub_matches));
      // The recursion has consumed every remaining token, so the parent returns at once.
      return matches;
    }
    if (next_positional >= positionals.size()) {
      return fail(path, Kind::UnknownArgument,
                  "unexpected argument " + quoted(shown(token)) + " found");
    }
    if (auto stored = store(path, *positionals[next_positional++], token, matches); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
  }

  // Reached when a command with subcommands got only options or "--" before the tokens ran out;
  // the no-tokens case returned earlier. The error names the full path, e.g. 'tool db'.
  if (!command.subcommands.empty()) {
    std::string names;
    for (const Command& sub : command.subcommands) names += valid(sub.name) + ", ";
    names += valid("help");
    std::string full_name;
    for (const Command* c : path) full_name += (full_name.empty() ? "" : " ") + c->name;
    return fail(path, Kind::MissingSubcommand,
                quoted(style::apply(style::kLiteral, full_name)) +
                    " requires a subcommand but one was not provided\n  [subcommands: " + names +
                    "]");
  }
  if (auto done = finish(path, matches); !done) return std::unexpected(std::move(done.error()));
  return matches;
}

// The parser's own `help` subcommand, for its help.
const Command& help_subcommand() {
  // Its address is pushed onto a path so that help_text can render the help of "help" itself.
  static const Command command{
      .name = "help",
      .about = std::string(detail::kHelpCommandAbout),
      .args = {{.id = "command",
                .value_name = "COMMAND",
                .help = "The subcommand, and its subcommands, whose help to print"}}};
  return command;
}

// Each remaining word descends one level: "tool help db query" prints the help of "db query" as
// ordinary help on standard output. With no words, the help of the path so far is printed.
std::expected<Matches, Error> Parser::help_command(Path path) {
  while (!at_end()) {
    const std::string_view word = tokens_[pos_++];
    // "-h", "--help", or a further "help" where subcommands exist, asks for the help of the help
    // subcommand itself.
    if (word == "-h" || word == "--help" || (word == "help" && !path.back()->subcommands.empty())) {
      path.push_back(&help_subcommand());
      return help_of(path);
    }
    const Command* sub = path.back()->subcommand(word);
    if (!sub) {
      // Below a leaf command, a further word is an unexpected argument rather than an unknown
      // subcommand.
      if (path.back()->subcommands.empty()) {
        return fail(path, Kind::UnknownArgument,
                    "unexpected argument " + quoted(shown(word)) + " found");
      }
      return unknown_subcommand(path, word);
    }
    path.push_back(sub);
  }
  return help_of(path);
}

std::expected<void, Error> Parser::take(const Path& path, const Arg& arg,
                                        std::optional<std::string_view> attached,
                                        Matches& matches) {
  const std::string spelling = quoted(detail::spelling(arg));
  // Set and Flag refuse a second occurrence, while Append collects them all. Defaults are stored
  // later, in finish, so they never count here.
  if (arg.action != Action::Append && matches.contains(arg.id)) {
    return fail(path, Kind::ArgumentConflict,
                "the argument " + spelling + " cannot be used multiple times");
  }
  if (arg.action == Action::Flag) {
    if (attached) {
      return fail(path, Kind::UnexpectedValue,
                  "unexpected value " + quoted(shown(*attached)) + " for " + spelling +
                      " found; no more were expected");
    }
    matches.add(arg.id, true);
    return {};
  }
  // An attached value is used even when empty.
  if (attached) return store(path, arg, *attached, matches);
  if (!at_end()) {
    const std::string_view next = tokens_[pos_];
    // The next token becomes the value unless it looks like an option. Exactly "-" is accepted,
    // and so is a negative number when allowed: with negative_numbers, "--offset -5" takes "-5";
    // without it, a missing value is reported.
    if (!next.starts_with('-') || next == "-" ||
        (arg.negative_numbers && is_negative_number(next))) {
      ++pos_;
      return store(path, arg, next, matches);
    }
  }
  return fail(path, Kind::MissingValue,
              "a value is required for " + spelling + " but none was supplied");
}

std::expected<void, Error> Parser::store(const Path& path, const Arg& arg, std::string_view raw,
                                         Matches& matches) const {
  const std::string spelling = quoted(detail::spelling(arg));
  // Possible values are compared against the raw text, after the parser has accepted it.
  auto parsed = arg.parser(raw);
  if (!parsed) {
    // The invalid-UTF-8 message never shows the value.
    if (parsed.error().kind == ValueError::Kind::InvalidUtf8) {
      return fail(path, Kind::InvalidUtf8, "invalid UTF-8 was detected in one or more arguments");
    }
    if (parsed.error().kind == ValueError::Kind::OutOfRange) {
      std::string message = "value ";
      if (!arg.secret) message += quoted(shown(raw)) + " ";
      message += "for " + spelling + " is out of range";
      if (!parsed.error().reason.empty()) message += ": " + parsed.error().reason;
      return fail(path, Kind::ValueValidation, message);
    }
    std::string message = "invalid value ";
    if (!arg.secret) message += quoted(shown(raw)) + " ";
    message += "for " + spelling;
    if (!parsed.error().reason.empty()) message += ": " + parsed.error().reason;
    return fail(path, Kind::ValueValidation, message);
  }
  if (!arg.possible_values.empty() &&
      std::ranges::find(arg.possible_values, raw) == arg.possible_values.end()) {
    std::string message = "invalid value ";
    if (!arg.secret) message += quoted(shown(raw)) + " ";
    message += "for " + spelling + "\n  [possible values: ";
    for (std::size_t i = 0; i < arg.possible_values.size(); ++i) {
      if (i) message += ", ";
      message += valid(arg.possible_values[i]);
    }
    message += "]";
    // No suggestion is offered for a secret argument, since it would reveal a close match to the
    // value given.
    if (const auto similar = detail::suggest(raw, arg.possible_values); similar && !arg.secret) {
      message += "\n\n  tip: a similar value exists: " + quoted(valid(*similar));
    }
    return fail(path, Kind::InvalidValue, message);
  }
  matches.add(arg.id, std::move(*parsed));
  return {};
}

std::unexpected<Error> Parser::unknown_argument(const Path& path, std::string_view shown_part,
                                                std::string_view name, bool long_form) const {
  const Command& command = *path.back();
  std::string message = "unexpected argument " + quoted(shown(shown_part)) + " found";
  std::optional<std::string> similar;
  // Only the long form gets name suggestions; the candidates include the built-in help and, when
  // present, version.
  if (long_form) {
    std::vector<std::string> names;
    for (const Arg& arg : command.args) {
      if (!arg.positional()) names.push_back(arg.long_name);
    }
    names.emplace_back("help");
    if (command.version) names.emplace_back("version");
    similar = detail::suggest(name, names);
  }
  const bool takes_positionals = std::ranges::any_of(command.args, &Arg::positional);
  if (similar) {
    message += "\n\n  tip: a similar argument exists: " + quoted(valid("--" + *similar));
  } else if (takes_positionals && shown_part.find('=') == std::string_view::npos) {
    message += "\n\n  tip: to pass " + quoted(shown(shown_part)) + " as a value, use " +
               quoted(valid("-- " + escape::text(shown_part).as_str()));
  }
  return fail(path, Kind::UnknownArgument, message);
}

std::unexpected<Error> Parser::unknown_subcommand(const Path& path, std::string_view word) const {
  std::vector<std::string> names;
  for (const Command& sub : path.back()->subcommands) names.push_back(sub.name);
  names.emplace_back("help");
  std::string message = "unrecognized subcommand " + quoted(shown(word));
  // Candidates include the built-in "help" as well as the declared subcommands.
  if (const auto similar = detail::suggest(word, names)) {
    message += "\n\n  tip: a similar subcommand exists: " + quoted(valid(*similar));
  }
  return fail(path, Kind::InvalidSubcommand, message);
}

std::expected<void, Error> Parser::finish(const Path& path, Matches& matches) const {
  const Command& command = *path.back();
  for (const Group& group : command.groups) {
    std::vector<const Arg*> given;
    for (const std::string& id : group.members) {
      // An id can only be in the matches after an argument of this command with that id was
      // stored, so the lookup finds it.
      if (matches.contains(id)) given.push_back(command.find(id));
    }
    // Reports the first two given members in the group's declared order.
    if (given.size() > 1) {
      return fail(path, Kind::ArgumentConflict,
                  "the argument " + quoted(detail::spelling(*given[0])) + " cannot be used with " +
                      quoted(detail::spelling(*given[1])));
    }
  }
  // All missing items are reported together: required options first, then each group with none
  // given, then required positionals.
  std::vector<std::string> missing;
  for (const Arg& arg : command.args) {
    if (!arg.positional() && arg.required && !matches.contains(arg.id)) {
      missing.push_back(detail::spelling(arg));
    }
  }
  for (const Group& group : command.groups) {
    const bool any = std::ranges::any_of(
        group.members, [&](const std::string& id) { return matches.contains(id); });
    if (any) continue;
    std::string alternatives = "<";
    for (std::size_t i = 0; i < group.members.size(); ++i) {
      if (i) alternatives += '|';
      if (const Arg* arg = command.find(group.members[i])) {
        alternatives += detail::spelling(*arg);
      }
    }
    missing.push_back(alternatives + ">");
  }
  for (const Arg& arg : command.args) {
    if (arg.positional() && arg.required && !matches.contains(arg.id)) {
      missing.push_back(detail::spelling(arg));
    }
  }
  if (!missing.empty()) {
    std::string message = "the following required arguments were not provided:";
    for (const std::string& m : missing) message += "\n  " + m;
    return fail(path, Kind::MissingRequiredArgument, message);
  }
  // Defaults are stored after the checks, so they neither fill a required argument nor cause a
  // group conflict. Each runs through store, so the value parser and possible values apply to it
  // too.
  for (const Arg& arg : command.args) {
    if (arg.default_value && !matches.contains(arg.id)) {
      if (auto stored = store(path, arg, *arg.default_value, matches); !stored) return stored;
    }
  }
  return {};
}

}  // namespace

std::expected<Matches, Error> parse(const Command& root, std::span<const std::string> args) {
  // The program's path is dropped; an empty span stays empty.
  Parser parser(args.empty() ? args : args.subspan(1));
  Path path{&root};
  return parser.parse_command(path);
}

}  // namespace tarvex::args
