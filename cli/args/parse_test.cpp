/*
 * Table-driven tests of the argument parser, its help layout and its styling helpers, all run
 * against the command tree built by tree(). Each parse test puts a program path in front of the
 * words with argv() and calls parse. It then either reads the run subcommand's values back as text
 * through run_values, or inspects the returned Error: its kind, exit status, output stream and
 * plain rendering. Help tests render a command path's help, strip escapes and check order, width
 * and wrapping. Style tests call colour_enabled with a map-backed Environment and check
 * strip_escapes and display_width directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/args/args.h"
#include "cli/args/style.h"

namespace tarvex::args {
namespace {

using Kind = Error::Kind;

// A tree with every kind of argument the parser knows.
Command tree() {
  // run carries a required short-and-long option, two positionals, an Append option that takes
  // negative numbers, a u32 option with a default, a flag pair, a choice with a default, a
  // raw-bytes path and a secret number. pick holds a group of two flags, and nest holds only a
  // subcommand. Later tests edit the tree by position (subcommands[0] is run, subcommands[1] is
  // pick, args[0] is each one's first argument), so reordering entries changes what they edit.
  return {
      .name = "tool",
      .about = "A tool",
      .after_help = "\x1b[1;32mExamples:\x1b[0m\n  tool run -n 1 x",
      .version = "1.2.3",
      .subcommands =
          {
              {.name = "run",
               .about = "Run something",
               .args =
                   {
                       {.id = "name",
                        .short_name = 'n',
                        .long_name = "name",
                        .value_name = "ID",
                        .help = "The name",
                        .required = true},
                       {.id = "input", .value_name = "INPUT", .help = "Input", .required = true},
                       {.id = "extra", .value_name = "EXTRA", .help = "Extra"},
                       {.id = "values",
                        .long_name = "value",
                        .value_name = "VALUE",
                        .help = "A value",
                        .action = Action::Append,
                        .negative_numbers = true},
                       {.id = "count",
                        .long_name = "count",
                        .value_name = "N",
                        .help = "How many",
                        .parser = value::u32(),
                        .default_value = "7"},
                       {.id = "fast",
                        .long_name = "fast",
                        .help = "Go fast",
                        .action = Action::Flag},
                       {.id = "quiet",
                        .short_name = 'q',
                        .long_name = "quiet",
                        .help = "Say less",
                        .action = Action::Flag},
                       {.id = "mode",
                        .long_name = "mode",
                        .value_name = "MODE",
                        .help = "The mode",
                        .default_value = "slow",
                        .possible_values = {"slow", "quick"}},
                       {.id = "path",
                        .long_name = "path",
                        .value_name = "PATH",
                        .help = "A path",
                        .parser = value::os_string()},
                       {.id = "secret",
                        .long_name = "secret",
                        .value_name = "S",
                        .help = "A secret",
                        .parser = value::u32(),
                        .secret = true},
                   }},
              {.name = "pick",
               .about = "Pick one",
               .args = {{.id = "left", .long_name = "left", .action = Action::Flag},
                        {.id = "right", .long_name = "right", .action = Action::Flag}},
               .groups = {{.id = "side", .members = {"left", "right"}}}},
              {.name = "nest",
               .about = "Nested commands",
               .subcommands = {{.name = "inner", .about = "The inner one"}}},
          },
  };
}

// parse is handed the vector in the shape of a program's argument list, so the case tables hold
// only the words after the program name.
std::vector<std::string> argv(std::vector<std::string> words) {
  words.insert(words.begin(), "/usr/bin/tool");
  return words;
}

// The values of the run subcommand, each as text.
std::map<std::string, std::vector<std::string>> run_values(const Matches& root) {
  std::map<std::string, std::vector<std::string>> out;
  // Every case in MatchesValuesInTheirForms selects run. A missing subcommand is recorded as a
  // failure, and the empty map returned avoids dereferencing null.
  const Matches* run = root.subcommand();
  EXPECT_NE(run, nullptr);
  if (!run) return out;
  // Only these ids are read. An id with no values gets no key, so expected maps list only ids that
  // received something.
  for (const char* id :
       {"name", "input", "extra", "values", "count", "fast", "quiet", "mode", "path", "secret"}) {
    // Each Value becomes text by the type it holds: a string as it is, a u32 in decimal, a bool as
    // true or false. So both the count default and a parsed 007 compare as "7".
    for (const Value& v : run->values(id)) {
      if (const auto* s = std::get_if<std::string>(&v)) out[id].push_back(*s);
      if (const auto* n = std::get_if<std::uint32_t>(&v)) out[id].push_back(std::to_string(*n));
      if (const auto* b = std::get_if<bool>(&v)) out[id].emplace_back(*b ? "true" : "false");
    }
  }
  return out;
}

TEST(ArgsParse, MatchesValuesInTheirForms) {
  using Values = std::map<std::string, std::vector<std::string>>;
  struct Case {
    const char* name;
    std::vector<std::string> words;
    Values values;
  };
  // count and mode have defaults, so every successful parse of run reports them. with() replaces
  // only the keys a case names: giving count 4294967295 replaces 7 while mode stays slow.
  const Values defaults = {{"count", {"7"}}, {"mode", {"slow"}}};
  const auto with = [&](const Values& extra) {
    Values v = defaults;
    for (const auto& [k, list] : extra) v[k] = list;
    return v;
  };
  // --name=a=b splits at the first equals only, giving a=b. -qna sets the flag q and takes the
  // rest of the cluster, a, as n's value. --value takes -5 and -1.5e3 as separate words because
  // that option allows negative numbers, and --value=-x is its attached value. After -- the words
  // --fast and -q fill input and extra in order.
  const std::vector<Case> cases = {
      {"long option then value",
       {"run", "--name", "a", "x"},
       with({{"name", {"a"}}, {"input", {"x"}}})},
      {"long option with equals",
       {"run", "--name=a=b", "x"},
       with({{"name", {"a=b"}}, {"input", {"x"}}})},
      {"empty value after equals",
       {"run", "--name=", "x"},
       with({{"name", {""}}, {"input", {"x"}}})},
      {"short option then value",
       {"run", "-n", "a", "x"},
       with({{"name", {"a"}}, {"input", {"x"}}})},
      {"short option joined", {"run", "-na", "x"}, with({{"name", {"a"}}, {"input", {"x"}}})},
      {"short option with equals", {"run", "-n=a", "x"}, with({{"name", {"a"}}, {"input", {"x"}}})},
      {"flags clustered before a value",
       {"run", "-qna", "x"},
       with({{"name", {"a"}}, {"input", {"x"}}, {"quiet", {"true"}}})},
      {"positionals in order, options between",
       {"run", "x", "-n", "a", "y"},
       with({{"name", {"a"}}, {"input", {"x"}}, {"extra", {"y"}}})},
      {"a lone hyphen is a value",
       {"run", "-n", "-", "-"},
       with({{"name", {"-"}}, {"input", {"-"}}})},
      {"after -- everything is positional",
       {"run", "-n", "a", "--", "--fast", "-q"},
       with({{"name", {"a"}}, {"input", {"--fast"}}, {"extra", {"-q"}}})},
      {"repeated values in order, negative numbers taken",
       {"run", "-n", "a", "--value", "3", "--value", "-5", "--value=-x", "--value", "-1.5e3", "x"},
       with({{"name", {"a"}}, {"input", {"x"}}, {"values", {"3", "-5", "-x", "-1.5e3"}}})},
      {"number and choice given",
       {"run", "-n", "a", "--count", "4294967295", "--mode", "quick", "x"},
       with({{"name", {"a"}}, {"input", {"x"}}, {"count", {"4294967295"}}, {"mode", {"quick"}}})},
      {"leading zeros are still decimal",
       {"run", "-n", "a", "--count", "007", "x"},
       with({{"name", {"a"}}, {"input", {"x"}}, {"count", {"7"}}})},
      {"raw bytes for a path",
       {"run", "-n", "a", "--path", "\xff\xfe", "x"},
       with({{"name", {"a"}}, {"input", {"x"}}, {"path", {"\xff\xfe"}}})},
  };
  const Command root = tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto args = argv(c.words);
    // On failure the plain error text is printed, so the failing case shows the parser's own
    // reason.
    auto matches = parse(root, args);
    ASSERT_TRUE(matches.has_value()) << matches.error().render(false);
    // All cases select run, so the matched subcommand must be named run before its values are
    // compared.
    EXPECT_EQ(matches->subcommand()->command(), "run");
    EXPECT_EQ(run_values(*matches), c.values);
  }
}

TEST(ArgsParse, RefusesBadCommandLines) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    Kind kind;
    std::vector<std::string> shown;   // substrings of the plain text
    std::vector<std::string> hidden;  // never in it
  };
  // shown strings must occur in the plain error text, and hidden strings must not. The hidden
  // strings keep out the value after an unknown --token, raw escape and newline bytes, the digits
  // of a secret, and a tip where nothing is similar. Cases with both lists empty check only the
  // kind and the common expectations below.
  const std::vector<Case> cases = {
      {"unknown long option, similar name",
       {"run", "--nmae", "a"},
       Kind::UnknownArgument,
       {"error: unexpected argument '--nmae' found", "tip: a similar argument exists: '--name'",
        "Usage: tool run [OPTIONS] --name <ID> <INPUT> [EXTRA]",
        "For more information, try '--help'."},
       {}},
      {"no abbreviations",
       {"run", "--na", "a", "x"},
       Kind::UnknownArgument,
       {"unexpected argument '--na' found"},
       {}},
      {"unknown option shows its name, not its value",
       {"run", "--token=hunter2"},
       Kind::UnknownArgument,
       {"'--token'"},
       {"hunter2"}},
      {"unknown short option",
       {"run", "-z"},
       Kind::UnknownArgument,
       {"unexpected argument '-z' found", "tip: to pass '-z' as a value, use '-- -z'"},
       {}},
      {"negative number where no option takes it",
       {"run", "-n", "a", "x", "-5"},
       Kind::UnknownArgument,
       {"'-5'"},
       {}},
      {"too many positionals",
       {"run", "-n", "a", "x", "y", "z"},
       Kind::UnknownArgument,
       {"unexpected argument 'z' found"},
       {}},
      {"unknown subcommand, similar name",
       {"runn"},
       Kind::InvalidSubcommand,
       {"error: unrecognized subcommand 'runn'", "tip: a similar subcommand exists: 'run'"},
       {}},
      {"unknown subcommand, nothing similar",
       {"zzzzzz"},
       Kind::InvalidSubcommand,
       {"unrecognized subcommand 'zzzzzz'"},
       {"tip:"}},
      {"control characters are escaped",
       {"r\x1b[31mn\n"},
       Kind::InvalidSubcommand,
       {"'r\\u{1b}[31mn\\n'"},
       {"\x1b", "\n'"}},
      {"ill-formed bytes are escaped", {"\xc3("}, Kind::InvalidSubcommand, {"'\\x{c3}('"}, {}},
      {"missing required, all listed",
       {"run"},
       Kind::MissingRequiredArgument,
       {"the following required arguments were not provided:\n  --name <ID>\n  <INPUT>"},
       {}},
      {"missing value at the end",
       {"run", "x", "--name"},
       Kind::MissingValue,
       {"a value is required for '--name <ID>' but none was supplied"},
       {}},
      {"an option is not a value", {"run", "x", "--name", "--fast"}, Kind::MissingValue, {}, {}},
      {"a negative number is not a value for other options",
       {"run", "x", "-n", "-5"},
       Kind::MissingValue,
       {},
       {}},
      {"given twice",
       {"run", "-n", "a", "--name", "b", "x"},
       Kind::ArgumentConflict,
       {"the argument '--name <ID>' cannot be used multiple times"},
       {}},
      {"flag given twice",
       {"run", "-n", "a", "--fast", "--fast", "x"},
       Kind::ArgumentConflict,
       {"'--fast' cannot be used multiple times"},
       {}},
      {"flag with a value",
       {"run", "--fast=yes"},
       Kind::UnexpectedValue,
       {"unexpected value 'yes' for '--fast' found; no more were expected"},
       {}},
      {"number refused",
       {"run", "--count", "x1"},
       Kind::ValueValidation,
       {"invalid value 'x1' for '--count <N>': expected a whole number from 0 to 4294967295"},
       {}},
      {"number too large", {"run", "--count", "4294967296"}, Kind::ValueValidation, {}, {}},
      {"number with a sign", {"run", "--count", "+1"}, Kind::ValueValidation, {}, {}},
      {"negative number for a number", {"run", "--count=-1"}, Kind::ValueValidation, {}, {}},
      {"number above the range",
       {"run", "--count", "4294967296"},
       Kind::ValueValidation,
       {"value '4294967296' for '--count <N>' is out of range: expected a whole number from 0 to "
        "4294967295"},
       {}},
      {"number below the range",
       {"run", "--count=-1"},
       Kind::ValueValidation,
       {"value '-1' for '--count <N>' is out of range"},
       {}},
      {"minus zero is not a number's form",
       {"run", "--count=-0"},
       Kind::ValueValidation,
       {"invalid value '-0' for '--count <N>': expected a whole number"},
       {}},
      {"secret out of range never shown",
       {"run", "--secret=77777777777"},
       Kind::ValueValidation,
       {"value for '--secret <S>' is out of range"},
       {"7777"}},
      {"choice refused with the possible values",
       {"run", "--mode", "Quick"},
       Kind::InvalidValue,
       {"invalid value 'Quick' for '--mode <MODE>'\n  [possible values: slow, quick]",
        "tip: a similar value exists: 'quick'"},
       {}},
      {"empty path", {"run", "--path="}, Kind::ValueValidation, {"for '--path <PATH>'"}, {}},
      {"secret value never shown",
       {"run", "--secret", "oops-42"},
       Kind::ValueValidation,
       {"invalid value for '--secret <S>'"},
       {"oops"}},
      {"text that is not UTF-8",
       {"run", "-n", "\xff", "x"},
       Kind::InvalidUtf8,
       {"invalid UTF-8 was detected in one or more arguments"},
       {}},
      {"group: both",
       {"pick", "--left", "--right"},
       Kind::ArgumentConflict,
       {"the argument '--left' cannot be used with '--right'"},
       {}},
      {"group: neither",
       {"pick"},
       Kind::MissingRequiredArgument,
       {"not provided:\n  <--left|--right>", "Usage: tool pick <--left|--right>"},
       {}},
      {"group command given only options",
       {"nest", "--"},
       Kind::MissingSubcommand,
       {"'tool nest' requires a subcommand but one was not provided", "[subcommands: inner, help]"},
       {}},
      {"version only where it is declared", {"run", "--version"}, Kind::UnknownArgument, {}, {}},
      {"help value", {"--help=x"}, Kind::UnexpectedValue, {}, {}},
      {"help of an unknown command",
       {"help", "nope"},
       Kind::InvalidSubcommand,
       {"unrecognized subcommand 'nope'"},
       {}},
      {"help past a leaf",
       {"help", "run", "more"},
       Kind::UnknownArgument,
       {"unexpected argument 'more' found"},
       {}},
  };
  const Command root = tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto args = argv(c.words);
    auto matches = parse(root, args);
    ASSERT_FALSE(matches.has_value());
    EXPECT_EQ(matches.error().kind(), c.kind);
    // Every refusal in this table exits with status 2 and goes to the error stream, unlike
    // requested help and version.
    EXPECT_EQ(matches.error().exit_status(), 2);
    EXPECT_FALSE(matches.error().to_stdout());
    // render(false) strips the escape sequences, so substrings are matched against text without
    // styling.
    const std::string text = matches.error().render(false);
    EXPECT_TRUE(text.starts_with("error: ")) << text;
    for (const std::string& s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << text;
    for (const std::string& s : c.hidden) EXPECT_EQ(text.find(s), std::string::npos) << text;
  }
}

TEST(ArgsParse, HelpAndVersion) {
  struct Case {
    std::vector<std::string> words;
    Kind kind;
    std::string first_line;
  };
  // The first line of a help text is the about text of the command reached, so help run and run
  // --help both start with Run something. help help and nest help --help describe the help
  // subcommand itself. -qh stops at h, so --bogus is never reported.
  const std::vector<Case> cases = {
      {{"--help"}, Kind::DisplayHelp, "A tool"},
      {{"-h"}, Kind::DisplayHelp, "A tool"},
      {{"help"}, Kind::DisplayHelp, "A tool"},
      {{"help", "run"}, Kind::DisplayHelp, "Run something"},
      {{"help", "nest", "inner"}, Kind::DisplayHelp, "The inner one"},
      {{"nest", "help", "inner"}, Kind::DisplayHelp, "The inner one"},
      {{"run", "--help"}, Kind::DisplayHelp, "Run something"},
      {{"help", "help"},
       Kind::DisplayHelp,
       "Print this message or the help of the given subcommand(s)"},
      {{"nest", "help", "--help"},
       Kind::DisplayHelp,
       "Print this message or the help of the given subcommand(s)"},
      // Help stops the parse: what follows it is never looked at.
      {{"run", "-qh", "--bogus"}, Kind::DisplayHelp, "Run something"},
      {{"--version"}, Kind::DisplayVersion, "tool 1.2.3"},
      {{"-V"}, Kind::DisplayVersion, "tool 1.2.3"},
      {{}, Kind::DisplayHelpOnMissingArgumentOrSubcommand, "A tool"},
      {{"nest"}, Kind::DisplayHelpOnMissingArgumentOrSubcommand, "Nested commands"},
  };
  const Command root = tree();
  for (const Case& c : cases) {
    const auto args = argv(c.words);
    // The trace label is the first word after the program path, or (none) when no words were
    // given.
    SCOPED_TRACE(args.size() > 1 ? args[1] : "(none)");
    auto matches = parse(root, args);
    ASSERT_FALSE(matches.has_value());
    EXPECT_EQ(matches.error().kind(), c.kind);
    const std::string text = matches.error().render(false);
    // substr stops at the first newline. For one-line text, find returns npos and substr takes the
    // whole string.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
    EXPECT_TRUE(text.ends_with("\n"));
    // Only help shown because nothing was given goes to the error stream; requested help and
    // version go to standard output.
    EXPECT_EQ(matches.error().to_stdout(),
              c.kind != Kind::DisplayHelpOnMissingArgumentOrSubcommand);
  }
}

TEST(ArgsHelp, LaysOutSectionsInOrderWithin100Columns) {
  Command root = tree();
  // A long help text must wrap under its own column.
  root.subcommands[0].args[0].help = std::string(150, 'w').replace(40, 1, " ").replace(90, 1, " ");
  const std::vector<std::string> path = {"run"};
  // help returns an optional, and the run path exists, so it is dereferenced directly.
  const std::string styled = *help(root, path);
  const std::string text = strip_escapes(styled);
  EXPECT_TRUE(
      text.starts_with("Run something\n"
                       "\n"
                       "Usage: tool run [OPTIONS] --name <ID> <INPUT> [EXTRA]\n"
                       "\n"
                       "Arguments:\n"
                       "  <INPUT>  "))
      << text;
  // Each piece is searched from where the previous one was found, so the loop checks order as well
  // as presence.
  std::size_t last = 0;
  for (const char* piece :
       {"Arguments:", "<INPUT>", "[EXTRA]", "Options:", "-n, --name <ID>", "--value <VALUE>",
        "--count <N>", "How many [default: 7]", "--fast", "-q, --quiet", "--mode <MODE>",
        "[default: slow] [possible values: slow, quick]", "--path <PATH>", "--secret <S>",
        "-h, --help", "Print help"}) {
    const std::size_t at = text.find(piece, last);
    ASSERT_NE(at, std::string::npos) << piece << "\n" << text;
    last = at;
  }
  // Only the root declares a version, so run's help must not offer --version.
  EXPECT_EQ(text.find("--version"), std::string::npos);
  std::size_t start = 0;
  // Lines are measured between newlines. The stripped text is ASCII here, so bytes equal columns.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    EXPECT_LE(end - start, 100u) << text.substr(start, end - start);
    start = end + 1;
  }
  // Help starts in one column for every row; wrapped lines continue there.
  const std::size_t column =
      text.find("Print help") - text.rfind('\n', text.find("Print help")) - 1;
  // The 49-letter middle word fits neither on the first line nor together with the 59-letter word,
  // so it must stand alone on a line indented to the help column.
  EXPECT_NE(text.find("\n" + std::string(column, ' ') + std::string(49, 'w') + "\n"),
            std::string::npos)
      << text;
  // On the unstripped text, the option name is in the literal style and its value name in the
  // placeholder style, each closed by a reset, with a plain space between.
  EXPECT_NE(styled.find("\x1b[1;36m--name\x1b[0m \x1b[36m<ID>\x1b[0m"), std::string::npos);
}

TEST(ArgsHelp, PutsHelpOnTheNextLineWhenTheNamesAreVeryLong) {
  Command root = tree();
  // A 70-character long name for left leaves no room for a help column beside the names.
  root.subcommands[1].args[0].long_name = std::string(70, 'l');
  // right's help is a 95-letter word, a space and 30 letters. With a 10-space indent, the long
  // word spans 105 columns yet stays whole, and the 30 letters wrap to the next line.
  root.subcommands[1].args[1].help = std::string(95, 'h') + " " + std::string(30, 'i');
  const std::vector<std::string> path = {"pick"};
  const std::string text = strip_escapes(*help(root, path));
  // Names without a short form are indented 6 spaces, lining their -- up with --help after -h.
  // left has no help, so no help line follows it. Every help, including Print help, moves to its
  // own line indented 10 spaces.
  EXPECT_NE(
      text.find("\n      --" + std::string(70, 'l') + "\n      --right\n" + std::string(10, ' ') +
                std::string(95, 'h') + "\n" + std::string(10, ' ') + std::string(30, 'i') +
                "\n  -h, --help\n" + std::string(10, ' ') + "Print help\n"),
      std::string::npos)
      << text;
}

TEST(ArgsHelp, RootListsCommandsAndHelpAndEndsWithTheExamples) {
  const Command root = tree();
  const std::string text = strip_escapes(*help(root, {}));
  // The help subcommand is listed after the declared ones, and --version appears because the root
  // declares a version. Names are padded to the widest entry, -V, --version, plus two spaces, so
  // every help starts at column 17. The after_help text ends the output with its escapes stripped
  // and a newline added.
  EXPECT_EQ(text,
            "A tool\n"
            "\n"
            "Usage: tool <COMMAND>\n"
            "\n"
            "Commands:\n"
            "  run            Run something\n"
            "  pick           Pick one\n"
            "  nest           Nested commands\n"
            "  help           Print this message or the help of the given subcommand(s)\n"
            "\n"
            "Options:\n"
            "  -h, --help     Print help\n"
            "  -V, --version  Print version\n"
            "\n"
            "Examples:\n"
            "  tool run -n 1 x\n");
  // An unknown command path yields no help at all rather than an error text.
  EXPECT_FALSE(help(root, std::vector<std::string>{"nope"}).has_value());
  // The help subcommand under nest has its own usage, nest's path followed by an optional COMMAND.
  const auto help_of_help = parse(root, argv({"nest", "help", "help"}));
  ASSERT_FALSE(help_of_help.has_value());
  EXPECT_NE(help_of_help.error().render(false).find("Usage: tool nest help [COMMAND]\n"),
            std::string::npos)
      << help_of_help.error().render(false);
}

TEST(ArgsStyle, ColourChoiceFollowsTheVariablesInOrder) {
  using Vars = std::map<std::string, std::string>;
  struct Case {
    Vars vars;
    bool terminal;
    bool colour;
  };
  // Traced through colour_enabled: a non-empty NO_COLOR beats CLICOLOR_FORCE, and an empty
  // NO_COLOR or CLICOLOR_FORCE counts as unset. CLICOLOR=0 turns colour off even with TERM=xterm,
  // yet CLICOLOR_FORCE=1 is checked first. A pipe is otherwise never coloured. On a terminal, TERM
  // other than dumb, even empty, turns it on; so do any CLICOLOR value and a CI variable, even
  // empty.
  const std::vector<Case> cases = {
      {{}, false, false},
      {{}, true, false},  // no TERM, no CLICOLOR, no CI
      {{{"TERM", "xterm"}}, true, true},
      {{{"TERM", "xterm"}}, false, false},
      {{{"TERM", "dumb"}}, true, false},
      {{{"TERM", ""}}, true, true},
      {{{"NO_COLOR", "1"}, {"TERM", "xterm"}}, true, false},
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, false, false},
      {{{"NO_COLOR", ""}, {"TERM", "xterm"}}, true, true},
      {{{"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"CLICOLOR_FORCE", ""}}, false, false},
      {{{"CLICOLOR_FORCE", "1"}, {"CLICOLOR", "0"}}, false, true},
      {{{"CLICOLOR", "0"}, {"TERM", "xterm"}}, true, false},
      {{{"CLICOLOR", "1"}, {"TERM", "dumb"}}, true, true},
      {{{"CLICOLOR", ""}}, true, true},
      {{{"CLICOLOR", "1"}}, false, false},
      {{{"CI", ""}}, true, true},
      {{{"CI", "true"}}, false, false},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& [k, v] : c.vars) label += k + "=" + v + " ";
    SCOPED_TRACE(label + (c.terminal ? "terminal" : "pipe"));
    // A name missing from the map returns nullopt, meaning unset, which the checks treat apart
    // from an empty value.
    const Environment env = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.vars.find(name);
      if (it == c.vars.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(colour_enabled(env, c.terminal), c.colour);
  }
}

TEST(ArgsStyle, StripsEscapeSequencesAndCountsColumns) {
  EXPECT_EQ(strip_escapes("\x1b[1;32mExamples:\x1b[0m\n  a"), "Examples:\n  a");
  // The literal is split because a hex escape in C++ takes every following hex digit, and 7b would
  // join the escape. The test removes the two-byte ESC 7, the CSI ESC [ ? 2 5 l and a lone ESC at
  // the end.
  EXPECT_EQ(strip_escapes("a\x1b"
                          "7b\x1b[?25lc\x1b"),
            "abc");
  // Escape sequences take no columns, leaving the 4 characters of <ID>.
  EXPECT_EQ(display_width("\x1b[36m<ID>\x1b[0m"), 4u);
  // Five bytes hold two two-byte UTF-8 sequences around t. Only lead bytes count, giving 3
  // columns.
  EXPECT_EQ(display_width("\xc3\xa9t\xc3\xa9"), 3u);
}

}  // namespace
}  // namespace tarvex::args
