// The vocabulary of the `tarvex` command: the records a parsed command line
// becomes (Cli holding one Command), and the command tree they are parsed
// with. Plain values; safe to move between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "catalogue/access_rules.h"
#include "cli/args/args.h"
#include "engine/cancel.h"

namespace tarvex::cli {

struct TableCommand {
  struct List {
    std::string database{};
    std::uint32_t timeout = QueryTimeout::kDefaultSeconds;
    friend bool operator==(const List&, const List&) = default;
  };
  struct Show {
    std::string database{};
    std::string name{};
    std::uint32_t timeout = QueryTimeout::kDefaultSeconds;
    bool open = false;
    friend bool operator==(const Show&, const Show&) = default;
  };
  std::variant<List, Show> command;
  friend bool operator==(const TableCommand&, const TableCommand&) = default;
};

struct AddArgs {
  std::string name{};  // trimmed by databases::parse_name
  std::optional<std::filesystem::path> file{};
  std::optional<std::string> url{};
  Environment environment = Environment::Production;
  std::optional<std::string> group{};
  friend bool operator==(const AddArgs& a, const AddArgs& b) {
    return a.name == b.name && a.file == b.file && a.url == b.url &&
           a.environment.as_str() == b.environment.as_str() && a.group == b.group;
  }
};

struct DatabaseCommand {
  using Add = AddArgs;
  struct List {
    std::optional<std::string> group{};
    friend bool operator==(const List&, const List&) = default;
  };
  struct Move {
    std::string id{};
    std::optional<std::string> group{};
    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Remove {
    std::string id{};
    friend bool operator==(const Remove&, const Remove&) = default;
  };
  std::variant<Add, List, Move, Remove> command;
  friend bool operator==(const DatabaseCommand&, const DatabaseCommand&) = default;
};

struct GroupCommand {
  struct Add {
    std::string name{};  // trimmed by databases::parse_name
    std::optional<std::string> parent{};
    friend bool operator==(const Add&, const Add&) = default;
  };
  struct List {
    friend bool operator==(const List&, const List&) = default;
  };
  struct Rename {
    std::string id{};
    std::string name{};  // trimmed by databases::parse_name
    friend bool operator==(const Rename&, const Rename&) = default;
  };
  struct Move {
    std::string id{};
    std::optional<std::string> parent{};
    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Remove {
    std::string id{};
    friend bool operator==(const Remove&, const Remove&) = default;
  };
  std::variant<Add, List, Rename, Move, Remove> command;
  friend bool operator==(const GroupCommand&, const GroupCommand&) = default;
};

// Exactly one of `read` and `write` is true.
struct SetUserArgs {
  std::string id{};
  bool read = false;
  bool write = false;
  std::string url{};
  friend bool operator==(const SetUserArgs&, const SetUserArgs&) = default;
};

struct UserCommand {
  using Set = SetUserArgs;
  struct Remove {
    std::string id{};
    friend bool operator==(const Remove&, const Remove&) = default;
  };
  struct Privileges {
    std::string id{};
    std::uint32_t timeout = QueryTimeout::kDefaultSeconds;
    friend bool operator==(const Privileges&, const Privileges&) = default;
  };
  std::variant<Set, Remove, Privileges> command;
  friend bool operator==(const UserCommand&, const UserCommand&) = default;
};

struct Command {
  struct Query {
    std::string database{};
    std::string sql{};
    std::vector<std::string> parameters{};                  // in command-line order
    std::uint32_t timeout = QueryTimeout::kDefaultSeconds;  // checked when the command runs
    bool open = false;
    friend bool operator==(const Query&, const Query&) = default;
  };
  using Table = TableCommand;
  using Database = DatabaseCommand;
  using Group = GroupCommand;
  using User = UserCommand;
  std::variant<Query, Table, Database, Group, User> command;
  friend bool operator==(const Command&, const Command&) = default;
};

// The parsed command line: exactly one command.
struct Cli {
  Command command;

  // The command tree with the root's settings, built anew on each call.
  static args::Command command_tree();
  // The records from matches of command_tree(). Fails only when the matches
  // lack something the tree guarantees; the error is formatted against a
  // freshly built tree.
  static std::expected<Cli, args::Error> from_matches(const args::Matches& matches);
};

}  // namespace tarvex::cli
