/*
 * Tests entry() and print_usage_error end to end against captured streams. Each run_entry call
 * installs a fresh CapturedTerminal through ScopedTerminal, puts a program path in front of the
 * words, and passes entry a command that only records the Cli it was given and can fail with
 * "boom". The tests then compare the status, whether the command ran, and the text each stream
 * received. Colour is detected by escape bytes, with terminals and environment variables set per
 * case.
 */
#include "cli/entry.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/terminal.h"

namespace tarvex::cli {
namespace {

using Vars = std::map<std::string, std::string>;

// Copies `vars` into the lambda so the returned environment stays usable after the caller's map is
// gone. A name not in the map reads as unset, while a name mapped to "" is present with an empty
// value.
args::Environment environment_of(const Vars& vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Everything one call of entry leaves behind: the captured text of both streams, the outcome, and
// the Cli the command received. `ran` stays empty when parsing stopped before the command.
struct EntryRun {
  CapturedTerminal terminal;
  EntryOutcome outcome;
  std::optional<Cli> ran;
};

// Runs the entry with `words` after the program's path; the command itself
// fails with "boom" when `fail` is set.
EntryRun run_entry(std::vector<std::string> words, const Vars& vars = {}, bool out_tty = false,
                   bool err_tty = false, bool fail = false) {
  EntryRun r;
  r.terminal.set(Stream::Stdout, out_tty, std::nullopt);
  r.terminal.set(Stream::Stderr, err_tty, std::nullopt);
  // Routes every terminal() write made during this call into r.terminal until run_entry returns.
  ScopedTerminal scoped(r.terminal);
  // entry takes the program's path as its first argument, so the words after it are what the
  // parser sees.
  words.insert(words.begin(), "/usr/local/bin/tarvex");
  r.outcome = entry(words, environment_of(vars), [&](Cli cli) -> std::expected<void, CommandError> {
    // Keeps the parsed records so tests can check the fields the parser filled in.
    r.ran = std::move(cli);
    if (fail) return std::unexpected(CommandError::message("boom"));
    return {};
  });
  return r;
}

// Looks for the ESC byte alone, so any SGR sequence is caught whatever its code.
bool has_escape(const std::string& text) { return text.find('\x1b') != std::string::npos; }

TEST(Entry, StreamsAndStatuses) {
  struct Case {
    std::vector<std::string> words;
    bool fail;
    int status;
    bool command_ran;
    std::string out;  // start of standard output ("" = nothing)
    std::string err;  // start of standard error ("" = nothing)
  };
  // Root help starts with the about line, a blank line and the usage line; cases compare only
  // prefixes, so the rest of the help can change freely.
  const std::string root_help = "Manage and query saved databases\n\nUsage: tarvex <COMMAND>";
  // A failing command gives status 1, the capitalised message on standard error and command_ran
  // false. The root or a group given no words prints its help on standard error with status 2.
  // After a subcommand, --version is an unexpected argument rather than a request for the version.
  const std::vector<Case> cases = {
      {{"group", "list"}, false, 0, true, "", ""},
      {{"group", "list"}, true, 1, false, "", "Boom\n"},
      {{}, false, 2, false, "", root_help},
      {{"table"}, false, 2, false, "", "Read a database's schema"},
      {{"database"}, false, 2, false, "", "Configure saved databases"},
      {{"group"}, false, 2, false, "", "Organise saved databases"},
      {{"user"}, false, 2, false, "", "Configure the users"},
      {{"--help"}, false, 0, false, root_help, ""},
      {{"help"}, false, 0, false, root_help, ""},
      {{"help", "query"}, false, 0, false, "Run one read-only", ""},
      {{"query", "--help"}, false, 0, false, "Run one read-only", ""},
      {{"user", "privileges", "-h"}, false, 0, false, "Connect as the read-only user", ""},
      {{"--version"}, false, 0, false, "tarvex 0.1.0\n", ""},
      {{"-V"}, false, 0, false, "tarvex 0.1.0\n", ""},
      {{"query", "--version"}, false, 2, false, "", "Unexpected argument '--version' found\n"},
      {{"frobnicate"}, false, 2, false, "", "Unrecognized subcommand 'frobnicate'\n"},
      {{"query", "-d", "x"},
       false,
       2,
       false,
       "",
       "The following required arguments were not provided:\n  <SQL>\n"},
  };
  for (const Case& c : cases) {
    std::string label = "tarvex";
    for (const std::string& w : c.words) label += " " + w;
    SCOPED_TRACE(label);
    // No terminal and no environment, so no case may print colour; the check at the end of the
    // loop relies on this.
    const EntryRun r = run_entry(c.words, {}, false, false, c.fail);
    EXPECT_EQ(r.outcome.status, c.status);
    EXPECT_EQ(r.outcome.command_ran, c.command_ran);
    // Only a command line that parsed reaches the command.
    EXPECT_EQ(r.ran.has_value(), c.status != 2 && c.out.empty());
    // An empty expectation demands a stream with nothing at all in it, not merely any text.
    if (c.out.empty()) {
      EXPECT_EQ(r.terminal.out(), "");
    } else {
      EXPECT_TRUE(r.terminal.out().starts_with(c.out)) << r.terminal.out();
    }
    if (c.err.empty()) {
      EXPECT_EQ(r.terminal.err(), "");
    } else {
      EXPECT_TRUE(r.terminal.err().starts_with(c.err)) << r.terminal.err();
    }
    EXPECT_FALSE(has_escape(r.terminal.out() + r.terminal.err()));
  }
}

// A value starting with '-' is taken as the value of --param rather than as an option, and a
// timeout of 0 is accepted and kept as 0.
TEST(Entry, HandsTheRecordsToRun) {
  const EntryRun r =
      run_entry({"query", "-d", "db", "SELECT ?1", "--param", "-5", "--timeout", "0"});
  ASSERT_TRUE(r.ran.has_value());
  const auto* query = std::get_if<Command::Query>(&r.ran->command.command);
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->database, "db");
  EXPECT_EQ(query->parameters, std::vector<std::string>{"-5"});
  EXPECT_EQ(query->timeout, 0u);
}

// The headline is red whenever standard error is a terminal, even with NO_COLOR=1 or CLICOLOR=0
// set. The lines after it never carry colour.
TEST(Entry, UsageErrorHeadlineIsRedOnlyOnATerminal) {
  const std::vector<Vars> environments = {{}, {{"NO_COLOR", "1"}}, {{"CLICOLOR", "0"}}};
  for (const Vars& vars : environments) {
    const EntryRun tty = run_entry({"qurey"}, vars, false, true);
    EXPECT_EQ(tty.outcome.status, 2);
    const std::string& err = tty.terminal.err();
    const std::string headline = "\x1b[31mUnrecognized subcommand 'qurey'\x1b[0m\n";
    ASSERT_TRUE(err.starts_with(headline)) << err;
    EXPECT_FALSE(has_escape(err.substr(headline.size()))) << err;
    // Only the headline is reshaped; the tip, the usage line and the closing hint follow as the
    // parser wrote them, blank lines included.
    EXPECT_EQ(err.substr(headline.size()),
              "  tip: a similar subcommand exists: 'query'\n\nUsage: tarvex <COMMAND>\n\n"
              "For more information, try '--help'.\n");

    // When standard error is not a terminal, even CLICOLOR_FORCE and a TERM value bring no colour
    // to a usage error.
    const EntryRun pipe = run_entry({"qurey"}, {{"CLICOLOR_FORCE", "1"}, {"TERM", "xterm"}});
    EXPECT_FALSE(has_escape(pipe.terminal.err())) << pipe.terminal.err();
  }
}

// Help, unlike a usage error, colours by the environment and by whether its own stream is a
// terminal. NO_COLOR=1 and CLICOLOR=0 turn colour off, while an empty NO_COLOR does not.
// CLICOLOR_FORCE=1 turns colour on without a terminal, even together with CLICOLOR=0.
TEST(Entry, HelpColourFollowsTheEnvironmentForItsOwnStream) {
  struct Case {
    std::vector<std::string> words;
    Vars vars;
    bool out_tty;
    bool err_tty;
    bool coloured;
  };
  const Vars term = {{"TERM", "xterm-256color"}};
  const std::vector<Case> cases = {
      {{"--help"}, term, true, false, true},
      {{"--help"}, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, true, true, false},
      {{"--help"}, {{"TERM", "xterm"}, {"NO_COLOR", ""}}, true, false, true},
      {{"--help"}, {{"CLICOLOR_FORCE", "1"}}, false, false, true},
      {{"--help"}, {{"TERM", "xterm"}, {"CLICOLOR", "0"}}, true, true, false},
      {{"--help"}, {{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, false, false, true},
      {{"--help"}, term, false, true, false},  // help goes to standard output
      {{}, term, false, true, true},           // no arguments: standard error's help
      {{}, term, true, false, false},
      {{"--version"}, {{"CLICOLOR_FORCE", "1"}}, false, false, false},  // no style in it
  };
  for (const Case& c : cases) {
    const EntryRun r = run_entry(c.words, c.vars, c.out_tty, c.err_tty);
    // Requested help goes to standard output; with no words the help is an error and goes to
    // standard error.
    const std::string& text = c.words.empty() ? r.terminal.err() : r.terminal.out();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(has_escape(text), c.coloured) << text;
    // Headings are bold green, and the program name in the usage line is bold cyan.
    if (c.coloured && !c.words.empty() && c.words[0] == "--help") {
      EXPECT_NE(text.find("\x1b[1;32mExamples:\x1b[0m"), std::string::npos);
      EXPECT_NE(text.find("\x1b[1;32mUsage:\x1b[0m \x1b[1;36mtarvex\x1b[0m"), std::string::npos);
    }
    if (!c.coloured) {
      // Also rules out a sequence whose ESC byte was lost, which has_escape would miss.
      EXPECT_EQ(text.find("[1;32m"), std::string::npos);
    }
  }
}

// The expected text defines the shaping. The "error: " opening is removed only when the space
// follows it, and the first character is capitalised with full case mapping, so ß becomes SS. CRLF
// becomes LF, and blank or white-space-only lines right after the headline are dropped. Trailing
// white space and trailing blank lines go, while an inner blank line stays.
TEST(PrintUsageError, ShapesTheParsersText) {
  struct Case {
    std::string text;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"error: \xc3\x9f"
       "ad thing\n\n  \n  more\n\nlast \t\n\n",
       "SSad thing\n  more\n\nlast\n"},
      {"error: bad\r\n\r\nnext\r\n", "Bad\nnext\n"},
      {"error: ", "\n"},
      {"error:", "Error:\n"},
      {"no opening here", "No opening here\n"},
      {"", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A default CapturedTerminal is not a terminal, so none of these outputs carry colour.
    CapturedTerminal terminal;
    ScopedTerminal scoped(terminal);
    print_usage_error(args::Error(args::Error::Kind::UnknownArgument, c.text));
    EXPECT_EQ(terminal.err(), c.printed);
    EXPECT_EQ(terminal.out(), "");
  }
}

}  // namespace
}  // namespace tarvex::cli
