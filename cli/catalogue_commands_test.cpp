// The database, group and user commands end to end on a temporary catalogue
// folder: every confirmation and notice with its colour bytes, lists, the
// lookups and the URL read from standard input.
#include "cli/catalogue_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "catalogue/credentials.h"
#include "cli/commands_test_support.h"
#include "cli/output_test_support.h"

namespace tarvex::cli {
namespace {

using test::CommandOutcome;
using test::CommandsTest;
using test::lines_of;
using test::sgr_of;

std::string green(std::string_view text) { return sgr_of("32", text) + "\n"; }
std::string blue(std::string_view text) { return sgr_of("34", text) + "\n"; }
std::string dim(std::string_view text) { return sgr_of("2", text); }

class CatalogueCommandTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    file = sqlite_file("app.sqlite", "CREATE TABLE t (a);");
  }

  // The URL saved for the role of a database, straight from the keyring.
  std::optional<std::string> saved_url(const std::string& id, CredentialRole role) {
    return keyring->peek(role.reference(id));
  }

  std::string add_postgres(const std::string& name, const std::string& url) {
    auto added = store().add(name, DatabaseTarget{DatabaseTarget::Postgres{url}},
                             Environment::Production, std::nullopt);
    EXPECT_TRUE(added.has_value()) << added.error().display();
    return added ? added->id : std::string();
  }

  std::string file;
};

// Replaces each {key} of the text with its value.
std::string fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    const std::string marker = "{" + key + "}";
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
      text.replace(at, marker.size(), value);
    }
  }
  return text;
}

TEST_F(CatalogueCommandTest, NoticesChangeNothingAndAreBlue) {
  const std::string work = add_group("Work");
  const std::string sub = add_group("Sub", work);
  const std::string empty = add_group("Empty");
  const std::string loose = add_sqlite("Loose", file);
  const std::string filed = add_sqlite("Filed", file, Environment::Local, sub);
  const std::map<std::string, std::string> ids = {
      {"work", work}, {"sub", sub}, {"empty", empty}, {"loose", loose}, {"filed", filed}};
  struct Case {
    std::vector<std::string> words;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"database", "list", "--group", "{empty}"}, blue("No databases in this group.")},
      {{"database", "move", "{loose}"}, blue("Loose is not in a group.")},
      {{"database", "move", "{filed}", "--group", "{sub}"},
       blue("Filed is already in Work > Sub.")},
      {{"group", "move", "{work}"}, blue("Work is already at the top level.")},
      {{"group", "move", "{sub}", "--parent", "{work}"}, blue("Sub is already in Work.")},
  };
  const auto before = store().list();
  const auto groups_before = store().groups();
  for (const Case& c : cases) {
    std::vector<std::string> words;
    words.reserve(c.words.size());
    for (const std::string& w : c.words) words.push_back(fill(w, ids));
    const CommandOutcome tty = tarvex(words, true);
    EXPECT_EQ(tty.status, 0) << tty.err;
    EXPECT_EQ(tty.out, c.out) << words[0] << " " << words[1];
    const CommandOutcome plain = tarvex(words);
    EXPECT_EQ(plain.out, test::strip_sgr(c.out));
  }
  EXPECT_EQ(store().list(), before);
  EXPECT_EQ(store().groups(), groups_before);
}

TEST_F(CatalogueCommandTest, EmptyListsHintAtTheAddCommands) {
  EXPECT_EQ(tarvex({"database", "list"}, true).out,
            blue("No databases saved. Add one with: tarvex database add <name> --file <path>"));
  EXPECT_EQ(tarvex({"group", "list"}, true).out,
            blue("No groups. Add one with: tarvex group add <name>"));
  EXPECT_EQ(tarvex({"group", "list"}).out, "No groups. Add one with: tarvex group add <name>\n");
}

TEST_F(CatalogueCommandTest, DatabaseCommandsConfirmInGreenWithDimIds) {
  const CommandOutcome added =
      tarvex({"database", "add", " App ", "--file", file, "--environment", "local"}, true);
  ASSERT_EQ(added.status, 0) << added.err;
  const auto databases = store().list();
  ASSERT_TRUE(databases.has_value());
  ASSERT_EQ(databases->size(), 1u);
  const std::string id = databases->front().id;
  EXPECT_EQ(added.out, green("Added local database App (" + dim(id) + ")."));

  const std::string group = add_group("Team");
  const std::string inner = add_group("Inner", group);
  EXPECT_EQ(tarvex({"database", "move", id, "--group", inner}, true).out,
            green("Moved database App into Team > Inner."));
  EXPECT_EQ(store().list(inner)->size(), 1u);
  EXPECT_EQ(tarvex({"database", "move", id, "--group", group}).out,
            "Moved database App into Team.\n");
  EXPECT_EQ(tarvex({"database", "move", id}, true).out,
            green("Moved database App out of its group."));
  EXPECT_FALSE(store().list()->front().group.has_value());
  EXPECT_EQ(tarvex({"database", "remove", id}, true).out,
            green("Removed database App (" + dim(id) + ")."));
  EXPECT_TRUE(store().list()->empty());

  const CommandOutcome production = tarvex({"database", "add", "Live", "--file", file});
  EXPECT_TRUE(production.out.starts_with("Added production database Live (")) << production.out;
}

TEST_F(CatalogueCommandTest, GroupCommandsConfirmInGreen) {
  const CommandOutcome top = tarvex({"group", "add", "Work"}, true);
  ASSERT_EQ(top.status, 0) << top.err;
  const std::string work = store().groups()->front().id;
  EXPECT_EQ(top.out, green("Added group Work (" + dim(work) + ")."));
  const CommandOutcome child = tarvex({"group", "add", "Reports", "--parent", work});
  ASSERT_EQ(child.status, 0) << child.err;
  const std::string reports = store().groups()->back().id;
  EXPECT_EQ(child.out, "Added group Work > Reports (" + reports + ").\n");
  const std::string other = add_group("Other");

  const std::vector<std::string> listed = {
      "id                                   | path",
      "-------------------------------------+---------------",
      other + " | Other",
      work + " | Work",
      reports + " | Work > Reports",
  };
  EXPECT_EQ(lines_of(tarvex({"group", "list"}).out), listed);

  EXPECT_EQ(tarvex({"group", "rename", reports, "Monthly"}, true).out,
            green("Renamed group Reports to Monthly."));
  EXPECT_EQ(tarvex({"group", "move", reports, "--parent", other}, true).out,
            green("Moved group Monthly into Other."));
  EXPECT_EQ(tarvex({"group", "move", reports}, true).out,
            green("Moved group Monthly to the top level."));
  EXPECT_EQ(tarvex({"group", "remove", reports}, true).out,
            green("Removed group Monthly (" + dim(reports) + ")."));
  EXPECT_EQ(store().groups()->size(), 2u);
}

TEST_F(CatalogueCommandTest, RefusalsAndUnknownIds) {
  const std::string work = add_group("Work");
  const std::string inner = add_group("Inner", work);
  add_sqlite("Filed", file, Environment::Local, work);
  struct Case {
    std::vector<std::string> words;
    std::string err;  // the first line; empty: whatever the catalogue says
  };
  const std::vector<Case> cases = {
      {{"database", "move", "nope"}, "Saved database not found"},
      {{"database", "move", "nope", "--group", work}, "Saved database not found"},
      {{"user", "set", "nope", "--write", "--url", "postgres://h/db"}, "Saved database not found"},
      {{"user", "remove", "nope"}, ""},
      {{"user", "privileges", "nope"}, ""},
      {{"group", "rename", "nope", "X"}, "Group not found"},
      {{"group", "move", "nope"}, "Group not found"},
      {{"group", "move", work, "--parent", inner}, ""},
      {{"group", "remove", work}, ""},
      {{"group", "remove", "nope"}, ""},
      {{"database", "remove", "nope"}, ""},
  };
  for (const Case& c : cases) {
    const CommandOutcome outcome = tarvex(c.words);
    EXPECT_EQ(outcome.status, 1) << c.words[0] << " " << c.words[1];
    EXPECT_EQ(outcome.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(lines_of(outcome.err).front(), c.err);
    }
    EXPECT_NE(outcome.err, "");
  }
  // Nothing moved.
  EXPECT_FALSE(store().groups()->front().parent_id.has_value());
}

TEST_F(CatalogueCommandTest, AddNeedsExactlyOneOfFileAndUrl) {
  for (const bool both : {true, false}) {
    AddArgs add{.name = "App", .environment = Environment::Local};
    if (both) {
      add.file = file;
      add.url = "postgres://h/db";
    }
    CapturedTerminal captured;
    ScopedTerminal scoped(captured);
    auto outcome = run_with(Cli{Command{DatabaseCommand{add}}}, settings);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().display(), "Provide exactly one of --file or --url");
    EXPECT_EQ(captured.out(), "");
  }
  EXPECT_TRUE(store().list()->empty());
}

TEST_F(CatalogueCommandTest, DatabaseListShowsEnvironmentUsersAndGroup) {
  const std::string work = add_group("Work");
  const std::string local = add_sqlite("App", file, Environment::Local, work);
  const std::string live = add_postgres("Live", "postgres://reader@db.invalid/app");
  const CommandOutcome tty = tarvex({"database", "list"}, true);
  ASSERT_EQ(tty.status, 0) << tty.err;
  const auto lines = lines_of(tty.out);
  ASSERT_EQ(lines.size(), 4u);
  const std::string sep = dim(" | ");
  EXPECT_EQ(lines[2], local + sep + "App " + sep + "sqlite  " + sep + "local      " + sep +
                          dim("-") + "        " + sep + "Work");
  EXPECT_EQ(lines[3], live + sep + "Live" + sep + "postgres" + sep + sgr_of("33", "production") +
                          " " + sep + "read-only" + sep + dim("-"));
  EXPECT_TRUE(lines[0].find(sgr_of("1", "environment")) != std::string::npos) << lines[0];
  // Only the group's databases (and those of groups inside it).
  const auto in_group = lines_of(tarvex({"database", "list", "--group", work}).out);
  ASSERT_EQ(in_group.size(), 3u);
  EXPECT_TRUE(in_group[2].starts_with(local));
}

TEST_F(CatalogueCommandTest, UsersAreDescribedByRoleAndLastCheck) {
  using Users = std::vector<CredentialSummary>;
  const CredentialSummary unchecked{CredentialRole::Read, std::nullopt, std::nullopt};
  const CredentialSummary checked{CredentialRole::Read, true, "2026-01-01T00:00:00Z"};
  const CredentialSummary reader_writes{CredentialRole::Read, false, "2026-01-01T00:00:00Z"};
  const CredentialSummary writer{CredentialRole::Write, std::nullopt, std::nullopt};
  const CredentialSummary writer_checked{CredentialRole::Write, false, "2026-01-01T00:00:00Z"};
  struct Case {
    Users users;
    Cell cell;
  };
  const std::vector<Case> cases = {
      {{}, {"-", CellStyle::Dim}},
      {{unchecked}, {"read-only", CellStyle::Plain}},
      {{checked}, {"read-only (checked)", CellStyle::Plain}},
      {{reader_writes}, {"read-only (CAN WRITE)", CellStyle::Red}},
      {{checked, writer}, {"read-only (checked), write", CellStyle::Plain}},
      {{checked, writer_checked}, {"read-only (checked), write (CAN WRITE)", CellStyle::Red}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_users(c.users), c.cell) << c.cell.text;
}

TEST_F(CatalogueCommandTest, PathsJoinWithArrows) {
  const auto e = [](std::string_view t) { return test::esc(t); };
  EXPECT_EQ(describe_path(std::vector<EscapedText>{}), "");
  EXPECT_EQ(describe_path(std::vector{e("Work")}), "Work");
  EXPECT_EQ(describe_path(std::vector{e("Work"), e("A > B"), e("C")}), "Work > A > B > C");
}

TEST_F(CatalogueCommandTest, UrlsFromStandardInputLoseTheirLineEndsOnly) {
  struct Case {
    std::string input;
    std::string saved;
  };
  const std::vector<Case> cases = {
      {"postgres://reader@db.invalid/app\r\n", "postgres://reader@db.invalid/app"},
      {"postgres://reader@db.invalid/app\n\r\r\n\n", "postgres://reader@db.invalid/app"},
      {"postgres://reader@db.invalid/app", "postgres://reader@db.invalid/app"},
      {"postgres://reader@db.invalid/app?application_name=\r\n",
       "postgres://reader@db.invalid/app?application_name="},
  };
  for (const Case& c : cases) {
    input = c.input;
    const CommandOutcome outcome = tarvex({"database", "add", "Live", "--url", "-"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string id = store().list()->back().id;
    EXPECT_EQ(saved_url(id, CredentialRole::Read), c.saved);
  }
  // Anything else is saved exactly as typed, and standard input is not read.
  input_reads = 0;
  const std::string typed = "postgresql://reader:p%40ss@db.invalid:6432/app?sslmode=disable";
  ASSERT_EQ(tarvex({"database", "add", "Typed", "--url", typed}).status, 0);
  EXPECT_EQ(saved_url(store().list()->back().id, CredentialRole::Read), typed);
  EXPECT_EQ(input_reads, 0);
}

TEST_F(CatalogueCommandTest, UrlsNeverAppearInErrors) {
  struct Case {
    std::string argument;
    std::string input;
  };
  const std::string secret = "s3cr3t-pa55";
  const std::vector<Case> cases = {
      {"-", "\r\n"},                                  // empty
      {"-", "mysql://u:" + secret + "@h/db\n"},       // wrong scheme
      {"postgres://u:" + secret + "@h/db#frag", ""},  // fragment
      {" postgres://u:" + secret + "@h/db", ""},      // white space
      // refused by the client's own parser, as at every use
      {"postgres://u:" + secret + "%zz@h/db", ""},
      {"-", "postgres://u:" + secret + "@h/db?bogus_option=1\n"},
      {"postgres://u:" + secret + "@h/db?sslmode=bogus", ""},
  };
  const std::string live = add_postgres("Live", "postgres://reader@db.invalid/app");
  for (const Case& c : cases) {
    input = c.input;
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"database", "add", "Bad", "--url", c.argument},
             {"user", "set", live, "--write", "--url", c.argument}}) {
      const CommandOutcome outcome = tarvex(words);
      EXPECT_EQ(outcome.status, 1) << c.argument << c.input;
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err.find(secret), std::string::npos) << outcome.err;
      EXPECT_EQ(outcome.err.find("db.invalid"), std::string::npos) << outcome.err;
    }
  }
  EXPECT_EQ(store().list()->size(), 1u);
}

TEST_F(CatalogueCommandTest, UnreadableUrlInputEndsTheCommand) {
  for (const std::optional<std::error_code> failure :
       {std::optional(std::make_error_code(std::errc::io_error)),
        std::optional<std::error_code>()}) {
    input = "postgres://h/\xff";
    input_error = failure;
    const CommandOutcome outcome = tarvex({"database", "add", "Bad", "--url", "-"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.starts_with("Could not read the URL from stdin\n")) << outcome.err;
  }
  EXPECT_TRUE(store().list()->empty());
}

// A URL on standard input is read up to 64 KiB and one byte more: a file or
// a device given by mistake is not read on, and nothing is saved.
TEST_F(CatalogueCommandTest, UrlInputPastItsBoundEndsTheCommand) {
  const std::string url = "postgres://reader@db.invalid/";
  const std::string longest = url + std::string(64 * 1024 - url.size(), 'a');
  input = longest + "b";
  const CommandOutcome refused = tarvex({"database", "add", "Long", "--url", "-"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Could not read the URL from stdin\nLonger than 65536 bytes\n");
  EXPECT_TRUE(store().list()->empty());

  input = longest;
  const CommandOutcome saved = tarvex({"database", "add", "Long", "--url", "-"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved_url(store().list()->back().id, CredentialRole::Read), longest);
}

TEST_F(CatalogueCommandTest, ANewReadUserRemovesTheWriteUser) {
  const std::string live = add_postgres("Live", "postgres://reader@db.invalid/app");
  input = "postgres://writer@db.invalid/app\n";
  const CommandOutcome write = tarvex({"user", "set", live, "--write", "--url", "-"}, true);
  ASSERT_EQ(write.status, 0) << write.err;
  EXPECT_EQ(write.out, green("Saved the write user for Live."));
  EXPECT_EQ(saved_url(live, CredentialRole::Write), "postgres://writer@db.invalid/app");
  EXPECT_EQ(store().list()->front().users.size(), 2u);

  // The same read user again still replaces it, and the write user goes.
  const CommandOutcome read =
      tarvex({"user", "set", live, "--read", "--url", "postgres://other@db.invalid/app"}, true);
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, green("Saved the read-only user for Live.") +
                          blue("Removed the write user: it can only exist alongside the "
                               "read-only user it was saved with."));
  EXPECT_EQ(saved_url(live, CredentialRole::Read), "postgres://other@db.invalid/app");
  EXPECT_EQ(saved_url(live, CredentialRole::Write), std::nullopt);
  EXPECT_EQ(store().list()->front().users.size(), 1u);

  // Without a write user, a new read user says nothing more.
  const CommandOutcome again =
      tarvex({"user", "set", live, "--read", "--url", "postgres://third@db.invalid/app"});
  EXPECT_EQ(again.out, "Saved the read-only user for Live.\n");

  ASSERT_EQ(tarvex({"user", "set", live, "--write", "--url", "postgres://w@db.invalid/app"}).status,
            0);
  EXPECT_EQ(tarvex({"user", "remove", live}, true).out, green("Removed the write user for Live."));
  EXPECT_EQ(saved_url(live, CredentialRole::Write), std::nullopt);
}

}  // namespace
}  // namespace tarvex::cli
