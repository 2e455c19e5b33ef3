// A small declarative command-line parser: a tree of commands, each with
// options, positional arguments and exactly-one groups, matched against the
// raw process arguments (bytes, not necessarily UTF-8). Help, usage and error
// texts carry SGR styles, removed when colour is off.
// A tree is a plain value, built once and only read while parsing; the
// functions are stateless and safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvex::args {

// A matched value: text (UTF-8 or raw operating-system bytes, as the
// argument's value parser decides), a number, or a flag's presence.
using Value = std::variant<std::string, std::uint32_t, bool>;

// Why a value parser refused a value. `reason` is plain text of the
// program's own (never the value itself).
struct ValueError {
  enum class Kind : std::uint8_t {
    InvalidUtf8,
    Invalid,
    OutOfRange,  // of the right form, outside the values accepted
  };
  Kind kind = Kind::Invalid;
  std::string reason{};
};

using ValueParser = std::function<std::expected<Value, ValueError>(std::string_view raw)>;

namespace value {
// Any valid UTF-8 text, kept as is.
ValueParser text();
// Any non-empty byte string (an operating-system path need not be UTF-8).
ValueParser os_string();
// Decimal digits only, 0 to 4294967295. A negative number, or one above
// that, is refused as out of range, with `range` as the reason.
ValueParser u32(std::string range = "expected a whole number from 0 to 4294967295");
}  // namespace value

enum class Action : std::uint8_t {
  Set,     // one value; given twice is an error
  Append,  // one value each time, kept in command-line order
  Flag,    // no value; present means true; given twice is an error
};

struct Arg {
  std::string id{};
  char short_name = 0;      // 0: none
  std::string long_name{};  // empty: a positional argument
  std::string value_name{};
  std::string help{};
  Action action = Action::Set;
  ValueParser parser = value::text();
  bool required = false;
  std::optional<std::string> default_value{};  // raw, parsed like a given value
  // When not empty, the only values accepted (compared exactly), listed in
  // help and in the error.
  std::vector<std::string> possible_values{};
  // The next argument is taken as this option's value also when it is a
  // negative number ("-5", "-1.5"), not an option.
  bool negative_numbers = false;
  // The value is never echoed in an error.
  bool secret = false;

  bool positional() const { return long_name.empty(); }
};

// Exactly one of the members (argument ids) must be given.
struct Group {
  std::string id{};
  std::vector<std::string> members{};
};

// A command with subcommands requires one, and when given no arguments at
// all prints its help as an error. Every command gets -h/--help; every
// command with subcommands gets a `help` subcommand; a command with a version
// gets -V/--version.
struct Command {
  std::string name{};
  std::string about{};
  std::string after_help{};  // may hold SGR sequences; ends without a line feed
  std::optional<std::string> version{};
  std::vector<Arg> args{};
  std::vector<Group> groups{};
  std::vector<Command> subcommands{};

  const Arg* find(std::string_view id) const;
  const Command* subcommand(std::string_view wanted) const;
};

// What one command of the path matched: every given argument and every
// default, by id; the chosen subcommand's matches, if any.
class Matches {
 public:
  Matches() = default;
  explicit Matches(std::string command) : command_(std::move(command)) {}

  const std::string& command() const { return command_; }
  // Values of an id in command-line order; empty when neither given nor
  // defaulted.
  std::span<const Value> values(std::string_view id) const;
  bool contains(std::string_view id) const { return !values(id).empty(); }
  // The chosen subcommand, or null.
  const Matches* subcommand() const { return subcommand_.get(); }

  void add(std::string_view id, Value value);
  void set_subcommand(Matches matches) {
    subcommand_ = std::make_unique<Matches>(std::move(matches));
  }

 private:
  std::string command_;
  std::vector<std::pair<std::string, std::vector<Value>>> values_;
  std::unique_ptr<Matches> subcommand_;
};

// A parse that did not end in matches: help or the version asked for, the
// help of a command given no arguments, or a bad command line.
class Error {
 public:
  enum class Kind : std::uint8_t {
    DisplayHelp,
    DisplayVersion,
    DisplayHelpOnMissingArgumentOrSubcommand,
    UnknownArgument,
    InvalidSubcommand,
    MissingRequiredArgument,
    MissingSubcommand,
    MissingValue,
    InvalidValue,
    ValueValidation,
    ArgumentConflict,
    UnexpectedValue,
    InvalidUtf8,
  };

  Error(Kind kind, std::string styled) : kind_(kind), styled_(std::move(styled)) {}

  Kind kind() const { return kind_; }
  // The text as printed, ending in a line feed: with its SGR styles when
  // `colour`, else with every escape sequence removed.
  std::string render(bool colour) const;
  // Help and version go to standard output with status 0; everything else
  // to standard error with status 2.
  bool to_stdout() const { return kind_ == Kind::DisplayHelp || kind_ == Kind::DisplayVersion; }
  int exit_status() const { return to_stdout() ? 0 : 2; }

 private:
  Kind kind_;
  std::string styled_;
};

// Matches `args` (the first is the program's path, ignored; the root's name
// is used instead) against the tree.
std::expected<Matches, Error> parse(const Command& root, std::span<const std::string> args);

// The help of the command reached by following `path` (subcommand names)
// from the root, ending in a line feed; or nothing for an unknown path.
std::optional<std::string> help(const Command& root, std::span<const std::string> path);

// A usage error of `kind` found after parsing (for example while turning
// matches into records), formatted against the command reached by following
// `path` from the root (as far as it leads). `message` is styled text.
Error usage_error(const Command& root, std::span<const std::string> path, Error::Kind kind,
                  std::string_view message);

}  // namespace tarvex::args
