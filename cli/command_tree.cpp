/*
 * Builds the tarvex command tree for the argument parser and, from the same declarations, the
 * reader that turns the parser's matches into a Cli record. Leaf pairs each argument with the
 * record member it fills, and Branch collects child nodes and dispatches on the chosen subcommand
 * by name; both yield a Node whose command goes to the parser and whose read builds the record
 * through a Reader. The tree is built once, and from_matches walks it with a Reader that keeps
 * only the first error.
 */
#include "cli/command_tree.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "catalogue/databases.h"
#include "util/utf8.h"

namespace tarvex::cli {
namespace {

using args::Action;
using args::Arg;

// The version the root command reports; the parser receives it as a string.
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
  // Each line is preceded by a line feed and two blanks, so lines {"a", "b"} give the heading,
  // then "\n  a", then "\n  b", with nothing after the last.
  for (const std::string_view line : lines) {
    block += "\n  ";
    block += line;
  }
  return block;
}

// A name for a saved database or group: trimmed, and refused when empty or
// holding control, invisible or line-breaking characters.
args::ValueParser name_text() {
  // Invalid UTF-8 is refused first, with its own kind and no message, before parse_name sees the
  // text; a name parse_name rejects is refused with parse_name's own message.
  return [](std::string_view raw) -> std::expected<args::Value, args::ValueError> {
    if (!utf8::valid(raw)) {
      return std::unexpected(args::ValueError{args::ValueError::Kind::InvalidUtf8, {}});
    }
    auto name = databases::parse_name(raw);
    if (!name) {
      return std::unexpected(
          args::ValueError{args::ValueError::Kind::Invalid, name.error().message()});
    }
    // The stored value is parse_name's result, not the raw argument, so the record gets the parsed
    // name.
    return args::Value(std::move(*name));
  };
}

Arg database_option() {
  // Required in every command that uses it, as -d or --database; the reader expects text here and
  // reports the field missing otherwise.
  return {.id = "database",
          .short_name = 'd',
          .long_name = "database",
          .value_name = "ID",
          .help = kDatabaseIdHelp,
          .required = true};
}

Arg timeout_option(std::string_view help) {
  // The value must parse as a u32, with QueryTimeout::kOutOfRange as the message when it does not;
  // the default is the decimal text of kDefaultSeconds, and the reader reports the field missing
  // when its matches hold no u32.
  return {.id = "timeout",
          .long_name = "timeout",
          .value_name = "SECONDS",
          .help = std::string(help),
          .parser = args::value::u32(std::string(QueryTimeout::kOutOfRange)),
          .default_value = std::to_string(QueryTimeout::kDefaultSeconds),
          // Taken as the value, to be refused as out of range.
          .negative_numbers = true};
}

Arg open_flag(std::string_view help) {
  // A flag takes no value: the reader's bool read is true just when the id was matched, so a
  // record's open stays false without --open.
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
  // The long name is the id itself, with no default and no required mark, so leaving it out gives
  // the record an empty optional.
  return {.id = std::string(id),
          .long_name = std::string(id),
          .value_name = std::string(value_name),
          .help = std::string(help)};
}

Arg url_option(bool required) {
  // Shared by database add, where it is optional and one of the target group, and user set, where
  // it is required.
  return {
      .id = "url",
      .long_name = "url",
      .value_name = "URL",
      .help = "PostgreSQL URL. Use '-' to read from stdin and avoid credentials in argv/history",
      .required = required,
      .secret = true};
}

// Reads the records' fields out of one command's matches. The first field
// that is missing or of the wrong type is kept as the error; later reads
// then give empty values.
class Reader {
 public:
  // Holds a reference to the matches, which must outlive the reader; path_ lists the subcommand
  // names leading to these matches and places any error in the tree.
  Reader(const args::Matches& matches, std::vector<std::string> path)
      : matches_(matches), path_(std::move(path)) {}

  // The field of each type from the value matched for `id`; a type without
  // a read here cannot be a field.
  void read(std::string_view id, std::string& out) { out = optional_text(id, true).value_or(""); }
  // No value gives nullopt without error, while a value that is not text is still reported
  // missing.
  void read(std::string_view id, std::optional<std::string>& out) { out = optional_text(id); }
  void read(std::string_view id, std::optional<std::filesystem::path>& out) {
    // Set only when text is present, so an absent --file leaves the member's nullopt.
    if (auto text = optional_text(id)) out = std::filesystem::path(std::move(*text));
  }
  void read(std::string_view id, std::vector<std::string>& out) {
    // All matched values are appended in command-line order; a value that is not text is reported
    // missing, yet the text values around it are still kept.
    for (const args::Value& value : matches_.values(id)) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        out.push_back(*text);
      } else {
        missing(id);
      }
    }
  }
  void read(std::string_view id, std::uint32_t& out) {
    const auto values = matches_.values(id);
    // When the option is given more than once the last value wins; no value, or a last value that
    // is not a u32, reports it missing and leaves out unchanged.
    const auto* n = values.empty() ? nullptr : std::get_if<std::uint32_t>(&values.back());
    if (!n) {
      missing(id);
      return;
    }
    out = *n;
  }
  void read(std::string_view id, bool& out) { out = matches_.contains(id); }
  void read(std::string_view id, Environment& out) {
    // Read as a required string first, so an absent value is reported missing and empty text then
    // goes to parse; a text parse rejects is reported missing as well, though only the first error
    // is kept.
    std::string text;
    read(id, text);
    auto parsed = Environment::parse(text);
    if (!parsed) {
      missing(id);
      return;
    }
    out = *parsed;
  }

  // The chosen subcommand's matches, or an error.
  const args::Matches* subcommand() {
    const args::Matches* sub = matches_.subcommand();
    if (!sub) fail(args::Error::Kind::MissingSubcommand, "a subcommand is required");
    return sub;
  }
  Reader sub(const args::Matches& sub_matches) const {
    // The child's path is this one plus the chosen name: for `tarvex database add` the root reader
    // has {}, the database branch reads with {"database"}, and the add leaf with {"database",
    // "add"}.
    std::vector<std::string> path = path_;
    path.push_back(sub_matches.command());
    return Reader(sub_matches, std::move(path));
  }
  void unknown_subcommand(std::string_view name) {
    fail(args::Error::Kind::InvalidSubcommand,
         "unrecognized subcommand '" + std::string(name) + "'");
  }
  void take_error(Reader& other) {
    // The child's error moves up only when this reader has none, so the first error found anywhere
    // below is the one reported.
    if (!error_ && other.error_) error_ = std::move(other.error_);
  }

  std::optional<args::Error>& error() { return error_; }

 private:
  // The last matched value is taken, so a repeated option keeps its final occurrence; `required`
  // only decides whether absence is an error.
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
  void missing(std::string_view id) {
    fail(args::Error::Kind::MissingRequiredArgument,
         "the following required arguments were not provided:\n  " + std::string(id));
  }
  void fail(args::Error::Kind kind, std::string_view message) {
    // The first failure wins and later ones are dropped; the message is formatted as a usage error
    // against a fresh copy of the tree at this reader's path.
    if (error_) return;
    error_ = args::usage_error(Cli::command_tree(), path_, kind, message);
  }

  const args::Matches& matches_;
  std::vector<std::string> path_;
  std::optional<args::Error> error_;
};

// One command of the tree: the parser's node, and how a reader on that
// node's matches makes the record (none once the reader found an error).
template <class Record>
struct Node {
  args::Command command;
  // Returns nullopt only after the reader has recorded an error, which from_matches relies on.
  std::function<std::optional<Record>(Reader&)> read;
};

// The members of an exactly-one group, by the group's id.
struct OneOf {
  // Fields naming the same id join one args::Group of that id.
  std::string_view id;
};

// A command without subcommands, whose arguments are the fields of its
// record: each argument is given beside the field it fills, so its id is
// named once, for the parser and for the reader alike.
template <class Record>
class Leaf {
 public:
  explicit Leaf(args::Command command) : command_(std::move(command)) {}

  template <class T>
  Leaf field(T Record::*member, args::Arg arg) && {
    // The lambda keeps the member pointer and a copy of the id, so reading still works after arg
    // is moved into the command; fields are read in the order added.
    fields_.push_back(
        [member, id = arg.id](Reader& reader, Record& record) { reader.read(id, record.*member); });
    command_.args.push_back(std::move(arg));
    return std::move(*this);
  }
  // The same for a member of the group `one_of`.
  template <class T>
  Leaf field(T Record::*member, args::Arg arg, OneOf one_of) && {
    // The group is made by the first field naming it, appended at the end, and later fields with
    // that id add their argument to it: database add's --file then --url give group "target" with
    // members {file, url}.
    auto group = std::ranges::find(command_.groups, one_of.id, &args::Group::id);
    if (group == command_.groups.end()) {
      group = command_.groups.insert(group, args::Group{.id = std::string(one_of.id)});
    }
    group->members.push_back(arg.id);
    return std::move(*this).field(member, std::move(arg));
  }

  Node<Record> node() && {
    return {std::move(command_),
            [fields = std::move(fields_)](Reader& reader) -> std::optional<Record> {
              // Record{} starts from the members' defaults, so an option with no value keeps its
              // default; every field is read even after one fails, but any recorded error discards
              // the record.
              Record record{};
              for (const auto& read : fields) read(reader, record);
              if (reader.error()) return std::nullopt;
              return record;
            }};
  }

 private:
  args::Command command_;
  std::vector<std::function<void(Reader&, Record&)>> fields_;
};

// A command with subcommands: `Holder` holds the record of the one chosen.
// Each subcommand's name is its node's, for the parser and the reader alike.
template <class Holder>
class Branch {
 public:
  explicit Branch(args::Command command) : command_(std::move(command)) {}

  // `child` is a Leaf or a Branch whose record Holder can hold.
  template <class Child>
  Branch sub(Child child) && {
    auto node = std::move(child).node();
    // The child's command and its read are appended at matching positions, which node() relies on
    // to find a read by subcommand name.
    command_.subcommands.push_back(std::move(node.command));
    children_.push_back([read = std::move(node.read)](Reader& reader) -> std::optional<Holder> {
      auto record = read(reader);
      if (!record) return std::nullopt;
      // Holder is brace-initialised from the child's record, so its variant takes that record's
      // alternative, e.g. a TableCommand becomes Command's Table.
      return Holder{std::move(*record)};
    });
    return std::move(*this);
  }

  Node<Holder> node() && {
    // Names are copied before command_ is moved out; subcommand i has name i and read i.
    std::vector<std::string> names;
    for (const args::Command& sub : command_.subcommands) names.push_back(sub.name);
    return {std::move(command_),
            [names = std::move(names),
             children = std::move(children_)](Reader& reader) -> std::optional<Holder> {
              const args::Matches* chosen = reader.subcommand();
              if (!chosen) return std::nullopt;
              // The match's name is looked up among the subcommands this branch declared; a name
              // outside them is recorded as InvalidSubcommand.
              const auto name = std::ranges::find(names, chosen->command());
              if (name == names.end()) {
                reader.unknown_subcommand(chosen->command());
                return std::nullopt;
              }
              Reader sub = reader.sub(*chosen);
              // The name's position picks the read: in table, with {list, show}, a chosen show
              // runs children[1].
              auto holder = children[static_cast<std::size_t>(name - names.begin())](sub);
              // The child reader's error, if any, moves up so that from_matches sees it on the
              // root reader.
              reader.take_error(sub);
              return holder;
            }};
  }

 private:
  args::Command command_;
  std::vector<std::function<std::optional<Holder>(Reader&)>> children_;
};

Leaf<Command::Query> query_command() {
  using Q = Command::Query;
  // Fields are declared in the order the parser lists them; --param appends each value, and
  // negative_numbers lets a value such as -5 be taken as a parameter.
  return Leaf<Q>({.name = "query",
                  .about = "Run one read-only SQLite or PostgreSQL statement. Use LIMIT for "
                           "large tables",
                  .after_help = examples({
                      R"(tarvex query -d <ID> "SELECT * FROM users LIMIT 10")",
                      R"(tarvex query -d <ID> "SELECT * FROM users WHERE id = ?1" --param 42)",
                      R"(echo "SELECT count(*) FROM users" | tarvex query -d <ID> -)",
                  })})
      .field(&Q::database, database_option())
      .field(&Q::sql, positional("sql", "SQL", "Inline SQL, or '-' to read SQL from stdin"))
      .field(&Q::parameters,
             {.id = "parameters",
              .long_name = "param",
              .value_name = "VALUE",
              .help = "Positional value; repeat in order. Infers numbers, null/NULL, true/TRUE, "
                      "false/FALSE",
              .action = Action::Append,
              .negative_numbers = true})
      .field(&Q::timeout, timeout_option("Seconds the query may run before it is cancelled"))
      .field(&Q::open, open_flag("Open the query in the Tarvex app instead of printing its rows"));
}

Branch<TableCommand> table_command() {
  using List = TableCommand::List;
  using Show = TableCommand::Show;
  return Branch<TableCommand>(
             {.name = "table",
              .about = "Read a database's schema, without reading any of its rows"})
      .sub(Leaf<List>({.name = "list", .about = "List the tables and views the database has"})
               .field(&List::database, database_option())
               .field(&List::timeout, timeout_option(kReadTimeoutHelp)))
      .sub(
          Leaf<Show>({.name = "show",
                      .about = "Describe one table's columns, indexes, and foreign keys",
                      .after_help = examples({"tarvex table show -d <ID> users",
                                              "tarvex table show -d <ID> billing.invoices"})})
              .field(&Show::database, database_option())
              .field(&Show::name,
                     positional("name", "NAME",
                                "Table name, or schema.table in PostgreSQL. Without a schema, "
                                "public"))
              .field(&Show::timeout, timeout_option(kReadTimeoutHelp))
              .field(&Show::open,
                     open_flag("Open the table in the Tarvex app instead of printing its schema")));
}

Branch<DatabaseCommand> database_command() {
  using Add = DatabaseCommand::Add;
  using List = DatabaseCommand::List;
  using Move = DatabaseCommand::Move;
  using Remove = DatabaseCommand::Remove;
  // --file and --url join group "target", so the parser sees them as exactly one of the two.
  constexpr OneOf kTarget{"target"};
  return Branch<DatabaseCommand>(
             {.name = "database", .about = "Configure saved databases without connecting to them"})
      .sub(Leaf<Add>(
               {.name = "add",
                .about = "Save a database, and its read-only user. This does not test the "
                         "connection",
                .after_help = examples({
                    "tarvex database add App --file app.sqlite --environment local",
                    "tarvex database add Production --url postgres://reader@db.example.com/app",
                    "tarvex database add Production --url - < url.txt",
                })})
               .field(&Add::name, positional("name", "NAME", kNameHelp, name_text()))
               .field(&Add::file,
                      {.id = "file",
                       .long_name = "file",
                       .value_name = "PATH",
                       .help = "Existing SQLite file; relative paths are resolved from the "
                               "current directory",
                       .parser = args::value::os_string()},
                      kTarget)
               .field(&Add::url, url_option(false), kTarget)
               .field(&Add::environment,
                      {.id = "environment",
                       .long_name = "environment",
                       .value_name = "ENVIRONMENT",
                       .help = "What queries from the CLI may read. Local reads rows, production "
                               "only counts them",
                       .default_value = "production",
                       .possible_values = {"local", "production"}})
               .field(&Add::group,
                      optional_option("group", "ID",
                                      "Group ID to file the database under (see `group list`)")))
      .sub(Leaf<List>({.name = "list",
                       .about = "List saved databases and their users (never credentials)"})
               .field(&List::group,
                      optional_option("group", "ID",
                                      "Only databases in this group, or in a group inside it (see "
                                      "`group list`)")))
      .sub(Leaf<Move>({.name = "move",
                       .about = "Move a saved database into a group, or without --group, out of "
                                "its group"})
               .field(&Move::id, id_of_database())
               .field(&Move::group, optional_option("group", "ID", kGroupIdHelp)))
      .sub(Leaf<Remove>({.name = "remove",
                         .about = "Forget a saved database and its users. The database itself is "
                                  "untouched"})
               .field(&Remove::id, id_of_database()));
}

Branch<GroupCommand> group_command() {
  using Add = GroupCommand::Add;
  using List = GroupCommand::List;
  using Rename = GroupCommand::Rename;
  using Move = GroupCommand::Move;
  using Remove = GroupCommand::Remove;
  // group list has no fields, so its reader yields an empty List whenever it is chosen.
  return Branch<GroupCommand>(
             {.name = "group",
              .about = "Organise saved databases into groups, which can sit inside other groups"})
      .sub(Leaf<Add>(
               {.name = "add", .about = "Save a group, at the top level or inside another group"})
               .field(&Add::name, positional("name", "NAME", kNameHelp, name_text()))
               .field(&Add::parent,
                      optional_option("parent", "ID",
                                      "Group ID to put the new group inside (see `group list`)")))
      .sub(Leaf<List>({.name = "list", .about = "List groups and where each one sits"}))
      .sub(Leaf<Rename>({.name = "rename",
                         .about = "Rename a group. Its databases and groups stay inside it"})
               .field(&Rename::id, id_of_group())
               .field(&Rename::name, positional("name", "NAME", "The new name", name_text())))
      .sub(Leaf<Move>({.name = "move",
                       .about = "Move a group inside another group, or without --parent, to the "
                                "top level"})
               .field(&Move::id, id_of_group())
               .field(&Move::parent, optional_option("parent", "ID", "Group ID to move it inside")))
      .sub(Leaf<Remove>({.name = "remove",
                         .about = "Remove an empty group. A group with databases or groups in it "
                                  "is refused"})
               .field(&Remove::id, id_of_group()));
}

Branch<UserCommand> user_command() {
  using Set = UserCommand::Set;
  using Remove = UserCommand::Remove;
  using Privileges = UserCommand::Privileges;
  // --read and --write form group "role", which is what keeps exactly one of SetUserArgs's flags
  // true.
  constexpr OneOf kRole{"role"};
  return Branch<UserCommand>(
             {.name = "user",
              .about = "Configure the users Tarvex connects as. Only for systems with users"})
      .sub(Leaf<Set>({.name = "set",
                      .about = "Add a user, or replace the one that is there",
                      .after_help = examples({"tarvex user set <ID> --read --url - < url.txt",
                                              "tarvex user set <ID> --write --url - < url.txt"})})
               .field(&Set::id, id_of_database())
               .field(&Set::read,
                      {.id = "read",
                       .long_name = "read",
                       .help = "The user every query connects as",
                       .action = Action::Flag},
                      kRole)
               .field(&Set::write,
                      {.id = "write",
                       .long_name = "write",
                       .help = "The user only the app connects as, to accept pending changes",
                       .action = Action::Flag},
                      kRole)
               .field(&Set::url, url_option(true)))
      .sub(Leaf<Remove>({.name = "remove",
                         .about = "Remove the write user. The read-only user cannot be removed"})
               .field(&Remove::id, id_of_database()))
      .sub(Leaf<Privileges>({.name = "privileges",
                             .about = "Connect as the read-only user and report every privilege "
                                      "that allows a write"})
               .field(&Privileges::id, id_of_database())
               .field(&Privileges::timeout,
                      timeout_option("Seconds the check may run before it is cancelled")));
}

// The whole tree, from the root's settings down; built once, as the parser
// and the reader of one command line both walk it.
const Node<Command>& root() {
  // A function-local static, initialised on the first call and shared after that by command_tree
  // and every reader.
  static const Node<Command> tree =
      Branch<Command>(
          {.name = "tarvex",
           .about = "Manage and query saved databases",
           .after_help = examples({"tarvex database list", "tarvex table list -d <ID>",
                                   R"(tarvex query -d <ID> "SELECT * FROM users LIMIT 10")"}),
           .version = std::string(kVersion)})
          .sub(query_command())
          .sub(table_command())
          .sub(database_command())
          .sub(group_command())
          .sub(user_command())
          .node();
  return tree;
}

}  // namespace

// Returns a copy of the static tree's command, so a caller may change it without touching the tree
// the readers walk.
args::Command Cli::command_tree() { return root().command; }

std::expected<Cli, args::Error> Cli::from_matches(const args::Matches& matches) {
  // The root reader's path is empty; as each read returning nothing has recorded an error first,
  // the error can be moved out unchecked.
  Reader reader(matches, {});
  auto command = root().read(reader);
  if (!command) return std::unexpected(std::move(*reader.error()));
  return Cli{std::move(*command)};
}

}  // namespace tarvex::cli
