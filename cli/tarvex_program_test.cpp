// Runs the built `tarvex` program: exit statuses and streams for whole
// command lines, colour on a pseudo-terminal, and SIGPIPE.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include "testing/program.h"
#include "testing/spawn_args.h"
#include "testing/temp_dir.h"

namespace tarvex::cli {
namespace {

using test::Outcome;
using Vars = std::map<std::string, std::string>;

// Runs the program with a temporary data folder (and home), so that nothing
// of the user's is read or written, and standard input empty; standard
// output into a pipe, or as `output` says, or into `stdout_file`.
Outcome run_program(const std::vector<std::string>& words, const Vars& vars = {},
                    test::Output output = test::Output::Pipe, const std::string& stdout_file = "") {
  test::TempDir data;
  std::vector<std::string> more;
  for (const auto& [k, v] : vars) more.push_back(k + "=" + v);
  test::Launch launch(test::program_arguments(TARVEX_PROGRAM, words));
  // With this process's SIGPIPE action: a test sets it.
  launch.environment(test::home_environment(data.path(), std::move(more))).inherit_signals();
  if (stdout_file.empty()) {
    launch.output(output);
  } else {
    launch.output_file(stdout_file);
  }
  return test::run(std::move(launch));
}

// Runs the program on a new pseudo-terminal (its three standard streams);
// what the terminal showed is its output.
Outcome run_on_terminal(const std::vector<std::string>& words, const Vars& vars) {
  return run_program(words, vars, test::Output::Terminal);
}

bool has_escape(const std::string& text) { return text.find('\x1b') != std::string::npos; }

enum class Where { Out, Err };

struct Case {
  std::vector<std::string> words;
  Vars vars;
  int status;
  Where where;
  std::vector<std::string> pieces;
};

std::string label_of(const std::vector<std::string>& words) {
  std::string label = "tarvex";
  for (const std::string& w : words) label += " " + w;
  return label;
}

TEST(TarvexProgram, ExitStatusesAndStreams) {
  const std::string unknown = "Saved database or connection details not found";
  const std::string name_rule =
      "Name must not be empty or contain control, invisible, or line-breaking characters";
  const std::vector<Case> cases = {
      {{"query", "SELECT 1"},
       {},
       2,
       Where::Err,
       {"The following required arguments were not provided:\n  --database <ID>\n"}},
      {{"query", "-d", "db"}, {}, 2, Where::Err, {"not provided:\n  <SQL>\n"}},
      {{"query", "-d", "a", "-d", "b", "SELECT 1"},
       {},
       2,
       Where::Err,
       {"The argument '--database <ID>' cannot be used multiple times\n"}},
      {{"query", "-d", "db", "SELECT ?1, ?2, ?3", "--param", "1", "--param", "two", "--param",
        "null"},
       {},
       1,
       Where::Err,
       {unknown}},
      {{"query", "-ddb", "SELECT ?1", "--param", "-5"}, {}, 1, Where::Err, {unknown}},
      {{"query", "-d", "db", "SELECT 1", "--timeout", "0"},
       {},
       1,
       Where::Err,
       {"Query time limit must be between 1 second and 24 hours\n"}},
      {{"query", "-d", "db", "SELECT 1", "--timeout", "x"},
       {},
       2,
       Where::Err,
       {"Invalid value 'x' for '--timeout <SECONDS>'"}},
      {{"query", "-d", "db", "SELECT 1", "--timeout", "-1"},
       {},
       2,
       Where::Err,
       {"Value '-1' for '--timeout <SECONDS>' is out of range: Query time limit must be between "
        "1 second and 24 hours\n"}},
      {{"database", "add", "App", "--file", "a.db", "--url", "-"},
       {},
       2,
       Where::Err,
       {"The argument '--file <PATH>' cannot be used with '--url <URL>'"}},
      {{"database", "add", "App"},
       {},
       2,
       Where::Err,
       {"not provided:\n  <--file <PATH>|--url <URL>>"}},
      {{"database", "add", "App", "--file", "a.db", "--environment", "Local"},
       {},
       2,
       Where::Err,
       {"Invalid value 'Local' for '--environment <ENVIRONMENT>'\n",
        "[possible values: local, production]", "tip: a similar value exists: 'local'"}},
      {{"database", "add", "  ", "--file", "a.db"}, {}, 2, Where::Err, {name_rule}},
      {{"group", "add", "\t"}, {}, 2, Where::Err, {name_rule}},
      {{"user", "set", "db", "--url", "-"},
       {},
       2,
       Where::Err,
       {"not provided:\n  <--read|--write>"}},
      {{"user", "set", "db", "--read"}, {}, 2, Where::Err, {"not provided:\n  --url <URL>"}},
      {{"user", "set", "db", "--read", "--write", "--url", "-"},
       {},
       2,
       Where::Err,
       {"'--read' cannot be used with '--write'"}},
      {{"group", "list", "extra"},
       {},
       2,
       Where::Err,
       {"Unexpected argument 'extra' found\n", "Usage: tarvex group list\n"}},
      {{"group", "list"},
       {},
       0,
       Where::Out,
       {"No groups. Add one with: tarvex group add <name>\n"}},
      {{"frobnicate"}, {}, 2, Where::Err, {"Unrecognized subcommand 'frobnicate'\n"}},
      {{"qurey"}, {}, 2, Where::Err, {"tip: a similar subcommand exists: 'query'"}},
      // Usage errors ignore the colour variables; NO_COLOR wins over CLICOLOR_FORCE.
      {{"qurey"},
       {{"CLICOLOR_FORCE", "1"}, {"TERM", "xterm"}},
       2,
       Where::Err,
       {"Unrecognized subcommand 'qurey'\n"}},
      {{"--help"}, {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, 0, Where::Out, {"\nExamples:\n"}},
      {{"query", "-d", "db", "SELECT 1", "--version"},
       {},
       2,
       Where::Err,
       {"Unexpected argument '--version' found"}},
      // Help and version of the root and every group.
      {{}, {}, 2, Where::Err, {"Manage and query saved databases\n", "Examples:\n"}},
      {{"--help"}, {}, 0, Where::Out, {"Manage and query saved databases\n", "Examples:\n"}},
      {{"help"}, {}, 0, Where::Out, {"Manage and query saved databases\n"}},
      {{"--version"}, {}, 0, Where::Out, {"tarvex 0.1.0\n"}},
      {{"-V"}, {}, 0, Where::Out, {"tarvex 0.1.0\n"}},
      {{"help", "query"}, {}, 0, Where::Out, {"Run one read-only"}},
      {{"query", "--help"}, {}, 0, Where::Out, {"Run one read-only"}},
      {{"table"}, {}, 2, Where::Err, {"Read a database's schema"}},
      {{"table", "--help"}, {}, 0, Where::Out, {"Read a database's schema"}},
      {{"table", "help", "show"}, {}, 0, Where::Out, {"Describe one table's columns"}},
      {{"table", "--version"}, {}, 2, Where::Err, {"Unexpected argument '--version' found"}},
      {{"database"}, {}, 2, Where::Err, {"Configure saved databases"}},
      {{"help", "database"}, {}, 0, Where::Out, {"Configure saved databases"}},
      {{"database", "add", "-h"}, {}, 0, Where::Out, {"Save a database"}},
      {{"database", "-V"}, {}, 2, Where::Err, {"Unexpected argument '-V' found"}},
      {{"group"}, {}, 2, Where::Err, {"Organise saved databases"}},
      {{"group", "help"}, {}, 0, Where::Out, {"Organise saved databases"}},
      {{"group", "--version"}, {}, 2, Where::Err, {"Unexpected argument '--version' found"}},
      {{"user"}, {}, 2, Where::Err, {"Configure the users Tarvex connects as"}},
      {{"user", "-h"}, {}, 0, Where::Out, {"Configure the users Tarvex connects as"}},
      {{"help", "user", "set"}, {}, 0, Where::Out, {"Add a user, or replace"}},
      {{"user", "--version"}, {}, 2, Where::Err, {"Unexpected argument '--version' found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(label_of(c.words));
    const Outcome o = run_program(c.words, c.vars);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    const std::string& shown = c.where == Where::Out ? o.out : o.err;
    const std::string& silent = c.where == Where::Out ? o.err : o.out;
    EXPECT_EQ(silent, "");
    for (const std::string& piece : c.pieces) {
      EXPECT_NE(shown.find(piece), std::string::npos) << piece << "\n" << shown;
    }
    // Into a pipe, nothing is coloured.
    EXPECT_FALSE(has_escape(o.out + o.err));
  }
}

TEST(TarvexProgram, NeverEchoesTheUrl) {
  const std::string url = "postgres://reader:s3cret@db.example.com/app";
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"database", "add", "X", "--url", url, "--file", "f"},
           {"database", "add", "X", "--urll=" + url},
           {"user", "set", "d", "--url", url, "--url", url, "--read"},
           {"user", "set", "d", "--read", "--url", "-" + url},
       }) {
    SCOPED_TRACE(label_of(words));
    const Outcome o = run_program(words);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ((o.out + o.err).find("s3cret"), std::string::npos) << o.err;
  }
}

TEST(TarvexProgram, ClosedPipeEndsItQuietly) {
  // Started with SIGPIPE ignored, as some shells and runners do: the program
  // must restore the default action itself.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  const Outcome o = run_program({"--help"}, {}, test::Output::Unread);
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(o.signal, SIGPIPE);
  EXPECT_EQ(o.err, "");
}

TEST(TarvexProgram, OutputThatCannotBeWrittenIsAFailure) {
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--version"}, {"--help"}, {"group", "list"}}) {
    SCOPED_TRACE(label_of(words));
    const Outcome o = run_program(words, {}, test::Output::Pipe, "/dev/full");
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Could not write to standard output: No space left on device\n");
  }
}

TEST(TarvexProgram, StartsWithoutTheHttpPostgresKeyringAndSqliteLibraries) {
  // The dynamic loader lists what the program needs, and stops there: the
  // HTTP library is for crash reports, which are off in a build without an
  // endpoint, libpq is loaded when a command first reaches PostgreSQL, and
  // libsecret with GLib when it first reads or writes the keyring. SQLite is
  // the program's own.
  const Outcome o = run_program({}, {{"LD_TRACE_LOADED_OBJECTS", "1"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("libc.so"), std::string::npos) << o.out;
  for (const char* library :
       {"libcurl", "libpq", "libssl", "libldap", "libsecret", "libglib", "libgio", "libsqlite3"}) {
    EXPECT_EQ(o.out.find(library), std::string::npos) << library << "\n" << o.out;
  }
}

TEST(TarvexProgram, UsageErrorOnATerminalHasARedHeadlineWhateverNoColorSays) {
  for (const Vars& vars : std::vector<Vars>{
           {{"NO_COLOR", "1"}, {"TERM", "xterm"}}, {{"TERM", "dumb"}}, {{"CLICOLOR", "0"}}}) {
    const Outcome o = run_on_terminal({"qurey"}, vars);
    EXPECT_EQ(o.status, 2);
    const std::string headline = "\x1b[31mUnrecognized subcommand 'qurey'\x1b[0m\n";
    ASSERT_TRUE(o.out.starts_with(headline)) << o.out;
    const std::string rest = o.out.substr(headline.size());
    EXPECT_FALSE(has_escape(rest)) << rest;
    EXPECT_NE(rest.find("Usage: tarvex <COMMAND>\n"), std::string::npos) << rest;
  }
}

TEST(TarvexProgram, HelpColourFollowsTheVariables) {
  struct ColourCase {
    const char* name;
    Vars vars;
    bool terminal;
    bool coloured;
  };
  const std::vector<ColourCase> cases = {
      {"terminal with TERM", {{"TERM", "xterm"}}, true, true},
      {"NO_COLOR=1 on a terminal", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, true, false},
      {"NO_COLOR empty is ignored", {{"TERM", "xterm"}, {"NO_COLOR", ""}}, true, true},
      {"CLICOLOR=0 on a terminal", {{"TERM", "xterm"}, {"CLICOLOR", "0"}}, true, false},
      {"CLICOLOR=0 overridden by CLICOLOR_FORCE",
       {{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}},
       false,
       true},
      {"CLICOLOR_FORCE=1 into a pipe", {{"CLICOLOR_FORCE", "1"}}, false, true},
      {"TERM=dumb", {{"TERM", "dumb"}}, true, false},
      {"TERM=dumb but CI", {{"TERM", "dumb"}, {"CI", "true"}}, true, true},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o =
        c.terminal ? run_on_terminal({"--help"}, c.vars) : run_program({"--help"}, c.vars);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(has_escape(o.out), c.coloured) << o.out;
    if (c.coloured) {
      EXPECT_NE(o.out.find("\x1b[1;32mExamples:\x1b[0m\n"), std::string::npos) << o.out;
    } else {
      EXPECT_NE(o.out.find("\nExamples:\n  tarvex database list\n"), std::string::npos) << o.out;
    }
  }
  // The help of a group given no arguments goes to standard error, coloured
  // by the same rule.
  const Outcome forced = run_program({"user"}, {{"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(forced.status, 2);
  EXPECT_TRUE(has_escape(forced.err));
  const Outcome off = run_on_terminal({"user"}, {{"TERM", "xterm"}, {"NO_COLOR", "1"}});
  EXPECT_EQ(off.status, 2);
  EXPECT_FALSE(has_escape(off.out));
}

}  // namespace
}  // namespace tarvex::cli
