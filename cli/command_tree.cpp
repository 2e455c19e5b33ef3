#include "cli/command_tree.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "catalogue/databases.h"
#include "util/utf8.h"

namespace tarvex::cli {
namespace {

using args::Action;
using args::Arg;

constexpr std::string_view kVersion = "0.1.0";
// Help texts that more than one argument shows.
constexpr const char* kDatabaseIdHelp = "Saved database ID (see `database list`)";
constexpr const char* kGroupIdHelp = "Group ID (see `group list`)";
constexpr const char* kReadTimeoutHelp = "Seconds the read may run before it is cancelled";
constexpr const char* kNameHelp = "Name shown in lists and in the app";

// The "Examples:" heading in bold green, then each line indented by two
// blanks; no line feed at the end.
std::string examples(std::initializer_list<std::string_view> lines) {
  std::string block = "\x1b[1;32mExamples:\x1b[0m";
  for (const std::string_view line : lines) {
    block += "\n  ";
    block += line;
  }
  return block;
}

// A name for a saved database or group: trimmed, and refused when empty or
// holding control, invisible or line-breaking characters.
args::ValueParser name_text() {
  return [](std::string_view raw) -> std::expected<args::Value, args::ValueError> {
    if (!utf8::valid(raw)) {
      return std::unexpected(args::ValueError{args::ValueError::Kind::InvalidUtf8, {}});
    }
    auto name = databases::parse_name(raw);
    if (!name) {
      return std::unexpected(
          args::ValueError{args::ValueError::Kind::Invalid, name.error().message()});
    }
    return args::Value(std::move(*name));
  };
}

Arg database_option() {
  return {.id = "database",
          .short_name = 'd',
          .long_name = "database",
          .value_name = "ID",
          .help = kDatabaseIdHelp,
          .required = true};
}

Arg timeout_option(std::string_view help) {
  return {.id = "timeout",
          .long_name = "timeout",
          .value_name = "SECONDS",
          .help = std::string(help),
          .parser = args::value::u32(),
          .default_value = std::to_string(QueryTimeout::kDefaultSeconds)};
}

Arg open_flag(std::string_view help) {
  return {.id = "open", .long_name = "open", .help = std::string(help), .action = Action::Flag};
}

Arg positional(std::string_view id, std::string_view value_name, std::string_view help,
               args::ValueParser parser = args::value::text()) {
  return {.id = std::string(id),
          .value_name = std::string(value_name),
          .help = std::string(help),
          .parser = std::move(parser),
          .required = true};
}

Arg id_of_database() { return positional("id", "ID", kDatabaseIdHelp); }
Arg id_of_group() { return positional("id", "ID", kGroupIdHelp); }

Arg optional_option(std::string_view id, std::string_view value_name, std::string_view help) {
  return {.id = std::string(id),
          .long_name = std::string(id),
          .value_name = std::string(value_name),
          .help = std::string(help)};
}

Arg url_option(bool required) {
  return {
      .id = "url",
      .long_name = "url",
      .value_name = "URL",
      .help = "PostgreSQL URL. Use '-' to read from stdin and avoid credentials in argv/history",
      .required = required,
      .secret = true};
}

args::Command query_command() {
  return {
      .name = "query",
      .about = "Run one read-only SQLite or PostgreSQL statement. Use LIMIT for large tables",
      .after_help = examples({
          R"(tarvex query -d <ID> "SELECT * FROM users LIMIT 10")",
          R"(tarvex query -d <ID> "SELECT * FROM users WHERE id = ?1" --param 42)",
          R"(echo "SELECT count(*) FROM users" | tarvex query -d <ID> -)",
      }),
      .args =
          {
              database_option(),
              positional("sql", "SQL", "Inline SQL, or '-' to read SQL from stdin"),
              {.id = "parameters",
               .long_name = "param",
               .value_name = "VALUE",
               .help = "Positional value; repeat in order. Infers numbers, null/NULL, true/TRUE, "
                       "false/FALSE",
               .action = Action::Append,
               .negative_numbers = true},
              timeout_option("Seconds the query may run before it is cancelled"),
              open_flag("Open the query in the Tarvex app instead of printing its rows"),
          },
  };
}

args::Command table_command() {
  return {
      .name = "table",
      .about = "Read a database's schema, without reading any of its rows",
      .subcommands =
          {
              {.name = "list",
               .about = "List the tables and views the database has",
               .args = {database_option(), timeout_option(kReadTimeoutHelp)}},
              {.name = "show",
               .about = "Describe one table's columns, indexes, and foreign keys",
               .after_help = examples({"tarvex table show -d <ID> users",
                                       "tarvex table show -d <ID> billing.invoices"}),
               .args =
                   {
                       database_option(),
                       positional("name", "NAME",
                                  "Table name, or schema.table in PostgreSQL. Without a schema, "
                                  "public"),
                       timeout_option(kReadTimeoutHelp),
                       open_flag("Open the table in the Tarvex app instead of printing its schema"),
                   }},
          },
  };
}

args::Command database_command() {
  return {
      .name = "database",
      .about = "Configure saved databases without connecting to them",
      .subcommands =
          {
              {.name = "add",
               .about = "Save a database, and its read-only user. This does not test the "
                        "connection",
               .after_help = examples({
                   "tarvex database add App --file app.sqlite --environment local",
                   "tarvex database add Production --url postgres://reader@db.example.com/app",
                   "tarvex database add Production --url - < url.txt",
               }),
               .args =
                   {
                       positional("name", "NAME", kNameHelp, name_text()),
                       {.id = "file",
                        .long_name = "file",
                        .value_name = "PATH",
                        .help = "Existing SQLite file; relative paths are resolved from the "
                                "current directory",
                        .parser = args::value::os_string()},
                       url_option(false),
                       {.id = "environment",
                        .long_name = "environment",
                        .value_name = "ENVIRONMENT",
                        .help = "What queries from the CLI may read. Local reads rows, production "
                                "only counts them",
                        .default_value = "production",
                        .possible_values = {"local", "production"}},
                       optional_option("group", "ID",
                                       "Group ID to file the database under (see `group list`)"),
                   },
               .groups = {{.id = "target", .members = {"file", "url"}}}},
              {.name = "list",
               .about = "List saved databases and their users (never credentials)",
               .args = {optional_option(
                   "group", "ID",
                   "Only databases in this group, or in a group inside it (see `group list`)")}},
              {.name = "move",
               .about = "Move a saved database into a group, or without --group, out of its group",
               .args = {id_of_database(), optional_option("group", "ID", kGroupIdHelp)}},
              {.name = "remove",
               .about = "Forget a saved database and its users. The database itself is untouched",
               .args = {id_of_database()}},
          },
  };
}

args::Command group_command() {
  return {
      .name = "group",
      .about = "Organise saved databases into groups, which can sit inside other groups",
      .subcommands =
          {
              {.name = "add",
               .about = "Save a group, at the top level or inside another group",
               .args = {positional("name", "NAME", kNameHelp, name_text()),
                        optional_option(
                            "parent", "ID",
                            "Group ID to put the new group inside (see `group list`)")}},
              {.name = "list", .about = "List groups and where each one sits"},
              {.name = "rename",
               .about = "Rename a group. Its databases and groups stay inside it",
               .args = {id_of_group(), positional("name", "NAME", "The new name", name_text())}},
              {.name = "move",
               .about = "Move a group inside another group, or without --parent, to the top level",
               .args = {id_of_group(),
                        optional_option("parent", "ID", "Group ID to move it inside")}},
              {.name = "remove",
               .about = "Remove an empty group. A group with databases or groups in it is refused",
               .args = {id_of_group()}},
          },
  };
}

args::Command user_command() {
  return {
      .name = "user",
      .about = "Configure the users Tarvex connects as. Only for systems with users",
      .subcommands =
          {
              {.name = "set",
               .about = "Add a user, or replace the one that is there",
               .after_help = examples({"tarvex user set <ID> --read --url - < url.txt",
                                       "tarvex user set <ID> --write --url - < url.txt"}),
               .args =
                   {
                       id_of_database(),
                       {.id = "read",
                        .long_name = "read",
                        .help = "The user every query connects as",
                        .action = Action::Flag},
                       {.id = "write",
                        .long_name = "write",
                        .help = "The user only the app connects as, to accept pending changes",
                        .action = Action::Flag},
                       url_option(true),
                   },
               .groups = {{.id = "role", .members = {"read", "write"}}}},
              {.name = "remove",
               .about = "Remove the write user. The read-only user cannot be removed",
               .args = {id_of_database()}},
              {.name = "privileges",
               .about = "Connect as the read-only user and report every privilege that allows a "
                        "write",
               .args = {id_of_database(),
                        timeout_option("Seconds the check may run before it is cancelled")}},
          },
  };
}

// Reads the records' fields out of one command's matches. The first field
// that is missing or of the wrong type is kept as the error; later reads
// then give empty values.
class Reader {
 public:
  Reader(const args::Matches& matches, std::vector<std::string> path)
      : matches_(matches), path_(std::move(path)) {}

  std::string text(std::string_view id) { return optional_text(id, true).value_or(""); }
  std::optional<std::string> optional_text(std::string_view id, bool required = false) {
    const auto values = matches_.values(id);
    if (values.empty()) {
      if (required) missing(id);
      return std::nullopt;
    }
    const auto* text = std::get_if<std::string>(&values.back());
    if (!text) {
      missing(id);
      return std::nullopt;
    }
    return *text;
  }
  std::vector<std::string> texts(std::string_view id) {
    std::vector<std::string> out;
    for (const args::Value& value : matches_.values(id)) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        out.push_back(*text);
      } else {
        missing(id);
      }
    }
    return out;
  }
  std::uint32_t number(std::string_view id) {
    const auto values = matches_.values(id);
    const auto* n = values.empty() ? nullptr : std::get_if<std::uint32_t>(&values.back());
    if (!n) {
      missing(id);
      return 0;
    }
    return *n;
  }
  bool flag(std::string_view id) { return matches_.contains(id); }
  Environment environment(std::string_view id) {
    auto parsed = Environment::parse(text(id));
    if (!parsed) {
      missing(id);
      return Environment::Production;
    }
    return *parsed;
  }

  // The chosen subcommand's name and matches, or an error.
  const args::Matches* subcommand() {
    const args::Matches* sub = matches_.subcommand();
    if (!sub) fail(args::Error::Kind::MissingSubcommand, "a subcommand is required");
    return sub;
  }
  Reader sub(const args::Matches& sub_matches) const {
    std::vector<std::string> path = path_;
    path.push_back(sub_matches.command());
    return Reader(sub_matches, std::move(path));
  }
  void unknown_subcommand(std::string_view name) {
    fail(args::Error::Kind::InvalidSubcommand,
         "unrecognized subcommand '" + std::string(name) + "'");
  }
  void take_error(Reader& other) {
    if (!error_ && other.error_) error_ = std::move(other.error_);
  }

  std::optional<args::Error>& error() { return error_; }

 private:
  void missing(std::string_view id) {
    fail(args::Error::Kind::MissingRequiredArgument,
         "the following required arguments were not provided:\n  " + std::string(id));
  }
  void fail(args::Error::Kind kind, std::string_view message) {
    if (error_) return;
    error_ = args::usage_error(Cli::command_tree(), path_, kind, message);
  }

  const args::Matches& matches_;
  std::vector<std::string> path_;
  std::optional<args::Error> error_;
};

TableCommand table_records(Reader& reader, const args::Matches& sub) {
  Reader r = reader.sub(sub);
  TableCommand out{TableCommand::List{}};
  if (sub.command() == "list") {
    out.command =
        TableCommand::List{.database = r.text("database"), .timeout = r.number("timeout")};
  } else if (sub.command() == "show") {
    out.command = TableCommand::Show{.database = r.text("database"),
                                     .name = r.text("name"),
                                     .timeout = r.number("timeout"),
                                     .open = r.flag("open")};
  } else {
    reader.unknown_subcommand(sub.command());
  }
  reader.take_error(r);
  return out;
}

DatabaseCommand database_records(Reader& reader, const args::Matches& sub) {
  Reader r = reader.sub(sub);
  DatabaseCommand out{DatabaseCommand::List{}};
  if (sub.command() == "add") {
    AddArgs add{.name = r.text("name")};
    if (auto file = r.optional_text("file")) add.file = std::filesystem::path(std::move(*file));
    add.url = r.optional_text("url");
    add.environment = r.environment("environment");
    add.group = r.optional_text("group");
    out.command = std::move(add);
  } else if (sub.command() == "list") {
    out.command = DatabaseCommand::List{.group = r.optional_text("group")};
  } else if (sub.command() == "move") {
    out.command = DatabaseCommand::Move{.id = r.text("id"), .group = r.optional_text("group")};
  } else if (sub.command() == "remove") {
    out.command = DatabaseCommand::Remove{.id = r.text("id")};
  } else {
    reader.unknown_subcommand(sub.command());
  }
  reader.take_error(r);
  return out;
}

GroupCommand group_records(Reader& reader, const args::Matches& sub) {
  Reader r = reader.sub(sub);
  GroupCommand out{GroupCommand::List{}};
  if (sub.command() == "add") {
    out.command = GroupCommand::Add{.name = r.text("name"), .parent = r.optional_text("parent")};
  } else if (sub.command() == "list") {
    out.command = GroupCommand::List{};
  } else if (sub.command() == "rename") {
    out.command = GroupCommand::Rename{.id = r.text("id"), .name = r.text("name")};
  } else if (sub.command() == "move") {
    out.command = GroupCommand::Move{.id = r.text("id"), .parent = r.optional_text("parent")};
  } else if (sub.command() == "remove") {
    out.command = GroupCommand::Remove{.id = r.text("id")};
  } else {
    reader.unknown_subcommand(sub.command());
  }
  reader.take_error(r);
  return out;
}

UserCommand user_records(Reader& reader, const args::Matches& sub) {
  Reader r = reader.sub(sub);
  UserCommand out{UserCommand::Remove{}};
  if (sub.command() == "set") {
    out.command = SetUserArgs{
        .id = r.text("id"), .read = r.flag("read"), .write = r.flag("write"), .url = r.text("url")};
  } else if (sub.command() == "remove") {
    out.command = UserCommand::Remove{.id = r.text("id")};
  } else if (sub.command() == "privileges") {
    out.command = UserCommand::Privileges{.id = r.text("id"), .timeout = r.number("timeout")};
  } else {
    reader.unknown_subcommand(sub.command());
  }
  reader.take_error(r);
  return out;
}

}  // namespace

args::Command Cli::command_tree() {
  return {
      .name = "tarvex",
      .about = "Manage and query saved databases",
      .after_help = examples({"tarvex database list", "tarvex table list -d <ID>",
                              R"(tarvex query -d <ID> "SELECT * FROM users LIMIT 10")"}),
      .version = std::string(kVersion),
      .subcommands = {query_command(), table_command(), database_command(), group_command(),
                      user_command()},
  };
}

std::expected<Cli, args::Error> Cli::from_matches(const args::Matches& matches) {
  Reader root(matches, {});
  Cli cli{Command{Command::Query{}}};
  if (const args::Matches* chosen = root.subcommand()) {
    const std::string& name = chosen->command();
    if (name == "query") {
      Reader r = root.sub(*chosen);
      cli.command.command = Command::Query{.database = r.text("database"),
                                           .sql = r.text("sql"),
                                           .parameters = r.texts("parameters"),
                                           .timeout = r.number("timeout"),
                                           .open = r.flag("open")};
      root.take_error(r);
    } else if (name == "table" || name == "database" || name == "group" || name == "user") {
      Reader group = root.sub(*chosen);
      if (const args::Matches* sub = group.subcommand()) {
        if (name == "table") cli.command.command = table_records(group, *sub);
        if (name == "database") cli.command.command = database_records(group, *sub);
        if (name == "group") cli.command.command = group_records(group, *sub);
        if (name == "user") cli.command.command = user_records(group, *sub);
      }
      root.take_error(group);
    } else {
      root.unknown_subcommand(name);
    }
  }
  if (root.error()) return std::unexpected(std::move(*root.error()));
  return cli;
}

}  // namespace tarvex::cli
