#include "cli/command_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/args/style.h"

namespace tarvex::cli {
namespace {

using Kind = args::Error::Kind;

std::vector<std::string> argv(std::vector<std::string> words) {
  words.insert(words.begin(), "tarvex");
  return words;
}

std::expected<Cli, args::Error> parse(const std::vector<std::string>& words) {
  const auto args = argv(words);
  auto matches = args::parse(Cli::command_tree(), args);
  if (!matches) return std::unexpected(std::move(matches.error()));
  return Cli::from_matches(*matches);
}

TEST(CommandTree, FillsTheRecords) {
  struct Case {
    std::vector<std::string> words;
    Command expected;
  };
  using Q = Command::Query;
  const std::vector<Case> cases = {
      {{"query", "-d", "db1", "SELECT 1"}, {Q{.database = "db1", .sql = "SELECT 1"}}},
      {{"query", "SELECT ?1, ?2, ?3", "--database=db1", "--param", "a", "--param", "-5",
        "--param=", "--timeout", "0", "--open"},
       {Q{.database = "db1",
          .sql = "SELECT ?1, ?2, ?3",
          .parameters = {"a", "-5", ""},
          .timeout = 0,
          .open = true}}},
      {{"query", "-ddb1", "-", "--timeout", "86401"},
       {Q{.database = "db1", .sql = "-", .timeout = 86401}}},
      {{"query", "-d", "db1", "--", "--param"}, {Q{.database = "db1", .sql = "--param"}}},
      {{"table", "list", "-d", "x"},
       {TableCommand{TableCommand::List{.database = "x", .timeout = 60}}}},
      {{"table", "show", "-d", "x", "billing.invoices", "--timeout", "5", "--open"},
       {TableCommand{TableCommand::Show{
           .database = "x", .name = "billing.invoices", .timeout = 5, .open = true}}}},
      {{"database", "add", "  App  ", "--file", "app.sqlite"},
       {DatabaseCommand{AddArgs{.name = "App", .file = std::filesystem::path("app.sqlite")}}}},
      {{"database", "add", "Prod", "--url", "-", "--environment", "local", "--group", "g1"},
       {DatabaseCommand{
           AddArgs{.name = "Prod", .url = "-", .environment = Environment::Local, .group = "g1"}}}},
      {{"database", "add", "Raw", "--file", "caf\xe9.db"},
       {DatabaseCommand{AddArgs{.name = "Raw", .file = std::filesystem::path("caf\xe9.db")}}}},
      {{"database", "list"}, {DatabaseCommand{DatabaseCommand::List{}}}},
      {{"database", "list", "--group", "g"},
       {DatabaseCommand{DatabaseCommand::List{.group = "g"}}}},
      {{"database", "move", "d1"}, {DatabaseCommand{DatabaseCommand::Move{.id = "d1"}}}},
      {{"database", "move", "d1", "--group", "g"},
       {DatabaseCommand{DatabaseCommand::Move{.id = "d1", .group = "g"}}}},
      {{"database", "remove", "d1"}, {DatabaseCommand{DatabaseCommand::Remove{.id = "d1"}}}},
      {{"group", "add", " Team "}, {GroupCommand{GroupCommand::Add{.name = "Team"}}}},
      {{"group", "add", "Team", "--parent", "p"},
       {GroupCommand{GroupCommand::Add{.name = "Team", .parent = "p"}}}},
      {{"group", "list"}, {GroupCommand{GroupCommand::List{}}}},
      {{"group", "rename", "g", "New name"},
       {GroupCommand{GroupCommand::Rename{.id = "g", .name = "New name"}}}},
      {{"group", "move", "g"}, {GroupCommand{GroupCommand::Move{.id = "g"}}}},
      {{"group", "move", "g", "--parent", "p"},
       {GroupCommand{GroupCommand::Move{.id = "g", .parent = "p"}}}},
      {{"group", "remove", "g"}, {GroupCommand{GroupCommand::Remove{.id = "g"}}}},
      {{"user", "set", "d", "--read", "--url", "-"},
       {UserCommand{SetUserArgs{.id = "d", .read = true, .url = "-"}}}},
      {{"user", "set", "d", "--url=postgres://w@h/db", "--write"},
       {UserCommand{SetUserArgs{.id = "d", .write = true, .url = "postgres://w@h/db"}}}},
      {{"user", "remove", "d"}, {UserCommand{UserCommand::Remove{.id = "d"}}}},
      {{"user", "privileges", "d", "--timeout", "4294967295"},
       {UserCommand{UserCommand::Privileges{.id = "d", .timeout = 4294967295u}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    auto cli = parse(c.words);
    ASSERT_TRUE(cli.has_value()) << cli.error().render(false);
    EXPECT_TRUE(cli->command == c.expected);
  }
}

TEST(CommandTree, RefusesWhatTheValueTypesRefuse) {
  struct Case {
    std::vector<std::string> words;
    Kind kind;
    std::string shown;
  };
  const std::string name_rule =
      "Name must not be empty or contain control, invisible, or line-breaking characters";
  const std::vector<Case> cases = {
      {{"query", "SELECT 1"}, Kind::MissingRequiredArgument, "--database <ID>"},
      {{"query", "-d", "x"}, Kind::MissingRequiredArgument, "<SQL>"},
      {{"query", "-d", "x", "-d", "y", "SELECT 1"},
       Kind::ArgumentConflict,
       "'--database <ID>' cannot be used multiple times"},
      {{"query", "-d", "x", "s", "--timeout", "x"},
       Kind::ValueValidation,
       "invalid value 'x' for '--timeout <SECONDS>'"},
      {{"query", "-d", "x", "s", "--timeout=-1"}, Kind::ValueValidation, "'-1'"},
      {{"query", "-d", "x", "s", "--timeout", "4294967296"}, Kind::ValueValidation, "4294967296"},
      {{"query", "-d", "x", "s", "--timeout", "-1"},
       Kind::ValueValidation,
       "value '-1' for '--timeout <SECONDS>' is out of range: Query time limit must be between 1 "
       "second and 24 hours"},
      {{"user", "privileges", "d", "--timeout", "-30"},
       Kind::ValueValidation,
       "value '-30' for '--timeout <SECONDS>' is out of range"},
      {{"query", "-d", "x", "\xff"}, Kind::InvalidUtf8, "invalid UTF-8"},
      {{"query", "-d", "x", "s", "--version"}, Kind::UnknownArgument, "'--version'"},
      {{"query", "-d", "x", "s", "-V"}, Kind::UnknownArgument, "'-V'"},
      {{"qurey"}, Kind::InvalidSubcommand, "a similar subcommand exists: 'query'"},
      {{"database", "add", "X", "--file", "a", "--url", "u"},
       Kind::ArgumentConflict,
       "'--file <PATH>' cannot be used with '--url <URL>'"},
      {{"database", "add", "X"}, Kind::MissingRequiredArgument, "<--file <PATH>|--url <URL>>"},
      {{"database", "add", "X", "--file="}, Kind::ValueValidation, "'--file <PATH>'"},
      {{"database", "add", "X", "--file", "a", "--environment", "Local"},
       Kind::InvalidValue,
       "[possible values: local, production]"},
      {{"database", "add", "   ", "--file", "a"}, Kind::ValueValidation, name_rule},
      {{"database", "add", "a\tb", "--file", "a"}, Kind::ValueValidation, "'a\\tb'"},
      {{"database", "add", "a\xe2\x80\x8b", "--file", "a"}, Kind::ValueValidation, name_rule},
      {{"group", "add", ""}, Kind::ValueValidation, name_rule},
      {{"group", "rename", "g", " "}, Kind::ValueValidation, name_rule},
      {{"group", "list", "extra"}, Kind::UnknownArgument, "unexpected argument 'extra' found"},
      {{"group", "list", "--all"}, Kind::UnknownArgument, "'--all'"},
      {{"user", "set", "d", "--url", "-"}, Kind::MissingRequiredArgument, "<--read|--write>"},
      {{"user", "set", "d", "--read", "--write", "--url", "-"},
       Kind::ArgumentConflict,
       "'--read' cannot be used with '--write'"},
      {{"user", "set", "d", "--read"}, Kind::MissingRequiredArgument, "--url <URL>"},
      {{"table", "--", "list"}, Kind::UnknownArgument, "'list'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    auto cli = parse(c.words);
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().kind(), c.kind);
    const std::string text = cli.error().render(false);
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
  }
}

TEST(CommandTree, NeverEchoesTheValueOfUrl) {
  const std::string url = "postgres://reader:s3cret@db.example.com/app";
  const std::vector<std::vector<std::string>> lines = {
      {"database", "add", "X", "--url", url, "--file", "f"},
      {"database", "add", "X", "--url", url, "--url", url},
      {"database", "add", "X", "--url=" + url + "\xff"},
      {"database", "add", "X", "--ulr=" + url},
      {"user", "set", "d", "--url", url},
      {"user", "set", "d", "--url=" + url, "--read", "--write"},
      {"user", "set", "d", "--read", "--url", "-" + url},
  };
  for (const auto& words : lines) {
    auto cli = parse(words);
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().render(false).find("s3cret"), std::string::npos)
        << cli.error().render(false);
  }
}

// Every text of a command's help, in the order it must appear.
struct HelpCase {
  std::vector<std::string> path;
  std::vector<std::string> pieces;
};

TEST(CommandTree, HelpHoldsEveryTextInOrder) {
  const std::vector<HelpCase> cases = {
      {{},
       {"Manage and query saved databases", "Usage: tarvex <COMMAND>", "query", "table", "database",
        "group", "user", "help", "-h, --help", "-V, --version", "Examples:",
        ("  tarvex database list\n  tarvex table list -d <ID>\n"
         "  tarvex query -d <ID> \"SELECT * FROM users LIMIT 10\"\n")}},
      {{"query"},
       {"Run one read-only SQLite or PostgreSQL statement. Use LIMIT for large tables",
        "Usage: tarvex query [OPTIONS] --database <ID> <SQL>", "<SQL>",
        "Inline SQL, or '-' to read SQL from stdin", "-d, --database <ID>",
        "Saved database ID (see `database list`)", "--param <VALUE>",
        "Positional value; repeat in order. Infers numbers, null/NULL, true/TRUE,", "false/FALSE",
        "--timeout <SECONDS>", "Seconds the query may run before it is cancelled [default: 60]",
        "--open", "Open the query in the Tarvex app instead of printing its rows",
        ("Examples:\n"
         "  tarvex query -d <ID> \"SELECT * FROM users LIMIT 10\"\n"
         "  tarvex query -d <ID> \"SELECT * FROM users WHERE id = ?1\" --param 42\n"
         "  echo \"SELECT count(*) FROM users\" | tarvex query -d <ID> -\n")}},
      {{"table"},
       {"Read a database's schema, without reading any of its rows",
        "Usage: tarvex table <COMMAND>", "list", "List the tables and views the database has",
        "show", "Describe one table's columns, indexes, and foreign keys", "help",
        "Print this message or the help of the given subcommand(s)"}},
      {{"table", "list"},
       {"List the tables and views the database has",
        "Usage: tarvex table list [OPTIONS] --database <ID>", "-d, --database <ID>",
        "--timeout <SECONDS>", "Seconds the read may run before it is cancelled [default: 60]"}},
      {{"table", "show"},
       {"Describe one table's columns, indexes, and foreign keys", "<NAME>",
        "Table name, or schema.table in PostgreSQL. Without a schema, public",
        "-d, --database <ID>", "--timeout <SECONDS>", "--open",
        "Open the table in the Tarvex app instead of printing its schema",
        ("Examples:\n  tarvex table show -d <ID> users\n"
         "  tarvex table show -d <ID> billing.invoices\n")}},
      {{"database"},
       {"Configure saved databases without connecting to them", "add", "list", "move", "remove",
        "help"}},
      {{"database", "add"},
       {"Save a database, and its read-only user. This does not test the connection",
        "Usage: tarvex database add [OPTIONS] <--file <PATH>|--url <URL>> <NAME>", "<NAME>",
        "Name shown in lists and in the app", "--file <PATH>",
        "Existing SQLite file; relative paths are resolved from the", "--url <URL>",
        "PostgreSQL URL. Use '-' to read from stdin and avoid credentials", "--environment",
        "What queries from the CLI may read. Local reads rows, production",
        "[default: production] [possible values: local,", "--group <ID>",
        "Group ID to file the database under (see `group list`)",
        ("Examples:\n  tarvex database add App --file app.sqlite --environment local\n"
         "  tarvex database add Production --url postgres://reader@db.example.com/app\n"
         "  tarvex database add Production --url - < url.txt\n")}},
      {{"database", "list"},
       {"List saved databases and their users (never credentials)", "--group <ID>",
        "Only databases in this group, or in a group inside it (see `group list`)"}},
      {{"database", "move"},
       {"Move a saved database into a group, or without --group, out of its group",
        "Usage: tarvex database move [OPTIONS] <ID>", "<ID>",
        "Saved database ID (see `database list`)", "--group <ID>", "Group ID (see `group list`)"}},
      {{"database", "remove"},
       {"Forget a saved database and its users. The database itself is untouched",
        "Usage: tarvex database remove <ID>", "Saved database ID (see `database list`)"}},
      {{"group"},
       {"Organise saved databases into groups, which can sit inside other groups", "add", "list",
        "rename", "move", "remove", "help"}},
      {{"group", "add"},
       {"Save a group, at the top level or inside another group", "<NAME>",
        "Name shown in lists and in the app", "--parent <ID>",
        "Group ID to put the new group inside (see `group list`)"}},
      {{"group", "list"}, {"List groups and where each one sits", "Usage: tarvex group list\n"}},
      {{"group", "rename"},
       {"Rename a group. Its databases and groups stay inside it",
        "Usage: tarvex group rename <ID> <NAME>", "<ID>", "Group ID (see `group list`)", "<NAME>",
        "The new name"}},
      {{"group", "move"},
       {"Move a group inside another group, or without --parent, to the top level", "<ID>",
        "Group ID (see `group list`)", "--parent <ID>", "Group ID to move it inside"}},
      {{"group", "remove"},
       {"Remove an empty group. A group with databases or groups in it is refused", "<ID>",
        "Group ID (see `group list`)"}},
      {{"user"},
       {"Configure the users Tarvex connects as. Only for systems with users", "set", "remove",
        "privileges", "help"}},
      {{"user", "set"},
       {"Add a user, or replace the one that is there",
        "Usage: tarvex user set --url <URL> <--read|--write> <ID>", "<ID>",
        "Saved database ID (see `database list`)", "--read", "The user every query connects as",
        "--write", "The user only the app connects as, to accept pending changes", "--url <URL>",
        "PostgreSQL URL. Use '-' to read from stdin and avoid credentials in argv/history",
        ("Examples:\n  tarvex user set <ID> --read --url - < url.txt\n"
         "  tarvex user set <ID> --write --url - < url.txt\n")}},
      {{"user", "remove"},
       {"Remove the write user. The read-only user cannot be removed", "<ID>",
        "Saved database ID (see `database list`)"}},
      {{"user", "privileges"},
       {"Connect as the read-only user and report every privilege that allows a write", "<ID>",
        "--timeout <SECONDS>", "Seconds the check may run before it is cancelled [default: 60]"}},
  };
  const args::Command tree = Cli::command_tree();
  for (const HelpCase& c : cases) {
    std::string label = "tarvex";
    for (const std::string& p : c.path) label += " " + p;
    SCOPED_TRACE(label);
    const auto styled = args::help(tree, c.path);
    ASSERT_TRUE(styled.has_value());
    const std::string text = args::strip_escapes(*styled);
    std::size_t at = 0;
    for (const std::string& piece : c.pieces) {
      const std::size_t found = text.find(piece, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << text;
      at = found + piece.size();
    }
    EXPECT_EQ(c.path.empty(), text.find("--version") != std::string::npos);
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      EXPECT_LE(end - start, 100u) << text.substr(start, end - start);
      start = end + 1;
    }
  }
}

TEST(CommandTree, ExamplesAreStoredWithTheirStyle) {
  const args::Command tree = Cli::command_tree();
  EXPECT_EQ(tree.after_help,
            "\x1b[1;32mExamples:\x1b[0m\n  tarvex database list\n  tarvex table list -d <ID>\n"
            "  tarvex query -d <ID> \"SELECT * FROM users LIMIT 10\"");
  const std::vector<std::string> show = {"table", "show"};
  EXPECT_NE(args::help(tree, show)->find("\x1b[1;32mExamples:\x1b[0m\n  tarvex table show"),
            std::string::npos);
}

TEST(CommandTree, MatchesMissingAFieldAreAUsageError) {
  struct Case {
    const char* name;
    args::Matches matches;
    Kind kind;
  };
  std::vector<Case> cases;
  cases.push_back({"no subcommand", args::Matches("tarvex"), Kind::MissingSubcommand});
  {
    args::Matches root("tarvex");
    root.set_subcommand(args::Matches("frobnicate"));
    cases.push_back({"unknown subcommand", std::move(root), Kind::InvalidSubcommand});
  }
  {
    args::Matches query("query");
    query.add("database", std::string("x"));
    args::Matches root("tarvex");
    root.set_subcommand(std::move(query));
    cases.push_back(
        {"query without sql or timeout", std::move(root), Kind::MissingRequiredArgument});
  }
  {
    args::Matches root("tarvex");
    root.set_subcommand(args::Matches("group"));
    cases.push_back({"group without its subcommand", std::move(root), Kind::MissingSubcommand});
  }
  {
    args::Matches list("list");
    list.add("database", std::uint32_t{4});
    list.add("timeout", std::uint32_t{4});
    args::Matches table("table");
    table.set_subcommand(std::move(list));
    args::Matches root("tarvex");
    root.set_subcommand(std::move(table));
    cases.push_back({"a value of the wrong type", std::move(root), Kind::MissingRequiredArgument});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cli = Cli::from_matches(c.matches);
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().kind(), c.kind);
    EXPECT_EQ(cli.error().exit_status(), 2);
    const std::string text = cli.error().render(false);
    EXPECT_TRUE(text.starts_with("error: ")) << text;
    EXPECT_NE(text.find("Usage: tarvex"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tarvex::cli
