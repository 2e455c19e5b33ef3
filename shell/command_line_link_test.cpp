/*
 * Tests link's decisions against a FakeSystem. Each case changes the fake's root, executable set,
 * stored links or run outcome, then checks the result and whether the helper was run. Further
 * tests use realSystem on temporary files and /bin/sh children to check executable detection,
 * reading long links, capturing error output, signals and argument passing. The last tests run the
 * built link helper inside a private mount namespace made by unshare, where a temporary folder is
 * bound over /usr/local.
 */
#include "shell/command_line_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/install_root.h"
#include "testing/program.h"
#include "testing/temp_dir.h"

namespace tarvex::shell::CommandLineLink {
namespace {

namespace fs = std::filesystem;
using wire::CliLink;

constexpr char kRoot[] = "/opt/tarvex";
constexpr char kTool[] = "/opt/tarvex/bin/tarvex-cli";

// A file system and process runner of the test's making; records each run.
class FakeSystem final : public System {
 public:
  std::optional<std::string> installRoot() override { return root_; }
  // Only listed paths count; nothing is resolved or followed.
  bool isExecutableFile(const std::string& path) override { return executables_.contains(path); }
  std::optional<std::string> readSymbolicLink(const std::string& path) override {
    const auto found = links_.find(path);
    return found == links_.end() ? std::nullopt : std::optional(found->second);
  }
  std::expected<Exit, std::string> run(const std::string& program,
                                       const std::vector<std::string>& arguments) override {
    // Each call is recorded before the preset outcome is returned, so tests can count prompts and
    // check the exact arguments.
    runs_.emplace_back(program, arguments);
    return outcome_;
  }

  std::optional<std::string> root_ = kRoot;
  // By default the tool and pkexec are both executable and no link exists, so link reaches the
  // helper. With outcome_ at status 0, it answers Linked.
  std::set<std::string> executables_ = {kTool, kPkexecPath};
  std::map<std::string, std::string> links_;
  std::expected<Exit, std::string> outcome_ = Exit{0, ""};
  std::vector<std::pair<std::string, std::vector<std::string>>> runs_;
};

Exit exited(int status, std::string standardError) {
  return Exit{status, std::move(standardError)};
}

TEST(CommandLineLink, DecidesWithoutAPromptWhereItCan) {
  struct Case {
    std::string name;
    // A plain function pointer is enough because none of the lambdas capture.
    void (*set)(FakeSystem&);
    CliLink expected;
  };
  const std::vector<Case> cases = {
      {"the link names this tool", [](FakeSystem& s) { s.links_[kCommandPath] = kTool; },
       CliLink::Linked{}},
      {"no install root", [](FakeSystem& s) { s.root_.reset(); }, CliLink::NotBundled{}},
      {"no executable tool", [](FakeSystem& s) { s.executables_ = {kPkexecPath}; },
       CliLink::NotBundled{}},
      {"no runner to ask with", [](FakeSystem& s) { s.executables_.erase(kPkexecPath); },
       CliLink::NotInApplications{}},
      {"no runner, and the link names this tool",
       [](FakeSystem& s) {
         // The answer is Linked even without a runner, because the stored link is compared before
         // pkexec is looked for.
         s.executables_.erase(kPkexecPath);
         s.links_[kCommandPath] = kTool;
       },
       CliLink::Linked{}},
      {"no tool, and outside the system folder",
       [](FakeSystem& s) {
         // The tool is checked before the prefix, so a missing tool gives NotBundled even outside
         // /opt/.
         s.root_ = "/home/ana/tarvex";
         s.executables_.clear();
       },
       CliLink::NotBundled{}},
      {"in a home folder",
       [](FakeSystem& s) {
         s.root_ = "/home/ana/opt/tarvex";
         s.executables_ = {"/home/ana/opt/tarvex/bin/tarvex-cli", kPkexecPath};
       },
       CliLink::NotInApplications{}},
      {"the system folder itself",
       [](FakeSystem& s) {
         // /opt lacks the trailing slash of kSystemPrefix, so starts_with fails.
         s.root_ = "/opt";
         s.executables_ = {"/opt/bin/tarvex-cli"};
       },
       CliLink::NotInApplications{}},
      {"a folder whose name starts alike",
       [](FakeSystem& s) {
         s.root_ = "/optional/tarvex";
         s.executables_ = {"/optional/tarvex/bin/tarvex-cli"};
       },
       CliLink::NotInApplications{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    c.set(system);
    EXPECT_EQ(link(system), c.expected);
    // None of these cases may reach the helper.
    EXPECT_TRUE(system.runs_.empty());
  }
}

TEST(CommandLineLink, PromptsThroughTheHelperUnlessTheLinkNamesThisToolAsStored) {
  // Each stored destination differs as text from kTool, so even one that resolves to the same file
  // gets a prompt. The relative one, read from /usr/local/bin, climbs to / and then names kTool.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"no link", std::nullopt},
      {"another copy of the tool", "/opt/tarvex-0.9/bin/tarvex-cli"},
      {"a relative path to this tool", "../../../opt/tarvex/bin/tarvex-cli"},
      {"this tool through another link", "/opt/tarvex-current/bin/tarvex-cli"},
      {"this tool with a slash too many", "/opt/tarvex//bin/tarvex-cli"},
  };
  for (const auto& [name, stored] : cases) {
    SCOPED_TRACE(name);
    FakeSystem system;
    if (stored) {
      system.links_[kCommandPath] = *stored;
    }
    EXPECT_EQ(link(system), CliLink::Linked{});
    // Exactly one run: pkexec as the program, and the helper path built from kRoot as its only
    // argument.
    ASSERT_EQ(system.runs_.size(), 1u);
    EXPECT_EQ(system.runs_[0].first, "/usr/bin/pkexec");
    EXPECT_EQ(system.runs_[0].second,
              std::vector<std::string>{"/opt/tarvex/libexec/tarvex-link-cli"});
  }
}

TEST(CommandLineLink, TellsTheHelpersOutcome) {
  struct Case {
    std::string name;
    std::expected<Exit, std::string> outcome;
    CliLink expected;
  };
  // 126 and 127 are Declined whatever the text. Any other status, or none after a signal, is
  // Failed with the trimmed text. A start failure is Failed with run's error.
  const std::vector<Case> cases = {
      {"linked", exited(0, "noise on standard error\n"), CliLink::Linked{}},
      {"dialog dismissed", exited(126, "Error executing command\n"), CliLink::Declined{}},
      {"not authorised", exited(127, ""), CliLink::Declined{}},
      {"cannot start", std::unexpected(std::string("No such file or directory")),
       CliLink::Failed{"No such file or directory"}},
      {"empty error output", exited(1, ""), CliLink::Failed{""}},
      {"trailing line break",
       exited(1, "Could not replace /usr/local/bin/tarvex: Is a directory\n"),
       CliLink::Failed{"Could not replace /usr/local/bin/tarvex: Is a directory"}},
      {"white space and line breaks at both ends",
       exited(2, "\r\n \t\u3000reason\u2028 inside\u00a0\u2029\r\n"),
       CliLink::Failed{"reason\u2028 inside"}},
      {"ended by a signal", Exit{std::nullopt, "Killed\n"}, CliLink::Failed{"Killed"}},
      {"a signal and no output", Exit{std::nullopt, ""}, CliLink::Failed{""}},
      {"other statuses", exited(125, "x"), CliLink::Failed{"x"}},
      {"ill-formed bytes", exited(1, "a\xff\xfe b\n"), CliLink::Failed{"a\uFFFD\uFFFD b"}},
      {"a cut sequence is one replacement", exited(1, "\xe2\x82 x \xf0\x9f\x98"),
       CliLink::Failed{"\uFFFD x \uFFFD"}},
      {"a surrogate is three", exited(1, "\xed\xa0\x80."), CliLink::Failed{"\uFFFD\uFFFD\uFFFD."}},
      {"an overlong form", exited(1, "\xc0\xaf\xe0\x80\xaf"),
       CliLink::Failed{"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    system.outcome_ = c.outcome;
    EXPECT_EQ(link(system), c.expected);
    // Each outcome, a start failure included, follows exactly one run.
    EXPECT_EQ(system.runs_.size(), 1u);
  }
}

TEST(CommandLineLink, FromTheBuildTreeNeverPrompts) {
  // The tool is built into the build tree as bin/tarvex-cli, and the build
  // tree is not under the system folder.
  const auto buildRoot = installRoot();
  ASSERT_TRUE(buildRoot);
  // Checks the premise: under /opt/, link would go on to read the real link and might prompt.
  ASSERT_FALSE(buildRoot->starts_with(kSystemPrefix));
  EXPECT_TRUE(realSystem().isExecutableFile(*buildRoot + "/bin/tarvex-cli"));
  // With the tool present and the root outside kSystemPrefix, link stops before touching
  // /usr/local/bin/tarvex or pkexec.
  EXPECT_EQ(link(), CliLink::NotInApplications{});
}

TEST(CommandLineLinkSystem, FindsExecutableFilesAndReadsLinksAsStored) {
  test::TempDir temp;
  const fs::path& base = temp.path();
  std::ofstream(base / "tool") << "#!/bin/sh\n";
  fs::permissions(base / "tool", fs::perms::owner_all);
  std::ofstream(base / "plain") << "";
  // Without any execute bit, plain fails the X_OK check even though it is a regular file.
  fs::permissions(base / "plain", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(base / "folder");
  // isExecutableFile must follow this relative link to tool, while readSymbolicLink returns the
  // text "tool" unresolved.
  fs::create_symlink("tool", base / "relative");
  // 5 + 300 + 15 = 320 bytes, more than the first 256-byte buffer, so the read must grow once.
  const std::string longTarget = "/opt/" + std::string(300, 'x') + "/bin/tarvex-cli";
  fs::create_symlink(longTarget, base / "long");

  System& system = realSystem();
  EXPECT_TRUE(system.isExecutableFile(base / "tool"));
  EXPECT_TRUE(system.isExecutableFile(base / "relative")) << "links are followed";
  EXPECT_FALSE(system.isExecutableFile(base / "plain"));
  EXPECT_FALSE(system.isExecutableFile(base / "folder"));
  EXPECT_FALSE(system.isExecutableFile(base / "missing"));

  EXPECT_EQ(system.readSymbolicLink(base / "relative"), "tool");
  EXPECT_EQ(system.readSymbolicLink(base / "long"), longTarget);
  // A regular file and a missing path both give nothing.
  EXPECT_EQ(system.readSymbolicLink(base / "tool"), std::nullopt);
  EXPECT_EQ(system.readSymbolicLink(base / "missing"), std::nullopt);
}

TEST(CommandLineLinkSystem, RunsAProgramAndReadsAllItsErrorOutput) {
  System& system = realSystem();
  const auto plain = system.run("/bin/sh", {"-c", "echo out; echo 'err  ' >&2; exit 3"});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->status, 3);
  // echo out went to the null device; only the error line, with its two spaces, is captured.
  EXPECT_EQ(plain->standardError, "err  \n") << "standard output goes to the null device";

  // Far more than a pipe holds: read while the child writes.
  const auto large = system.run("/bin/sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' x >&2"});
  ASSERT_TRUE(large) << large.error();
  EXPECT_EQ(large->status, 0);
  // 300000 bytes arrive across many 4096-byte reads with nothing lost.
  EXPECT_EQ(large->standardError, std::string(300000, 'x'));

  const auto killed = system.run("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(killed) << killed.error();
  // kill -9 on the shell's own pid ends it by signal, so status stays empty.
  EXPECT_EQ(killed->status, std::nullopt);

  // Arguments are passed as they are, never through a shell.
  const auto words = system.run("/bin/sh", {"-c", "printf '%s|' \"$@\" >&2", "sh", "a b", "$(x)"});
  ASSERT_TRUE(words) << words.error();
  // The word "sh" fills $0, so "$@" holds the two words: "a b" stays one argument and $(x) is
  // never expanded.
  EXPECT_EQ(words->standardError, "a b|$(x)|");

  const auto missing = system.run("/nonexistent/program", {});
  ASSERT_FALSE(missing);
  // A posix_spawn failure comes back as error text, not as an Exit.
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// The real helper, as pkexec would start it.

std::string helperRoot() {
  // Two parent_path steps from the canonical libexec/tarvex-link-cli give the root whose
  // bin/tarvex-cli the helper should link.
  return fs::canonical(tarvex::test::built_path(TARVEX_LINK_HELPER)).parent_path().parent_path();
}

TEST(LinkHelper, RefusesArguments) {
  const auto result =
      realSystem().run(tarvex::test::built_path(TARVEX_LINK_HELPER), {"/tmp/elsewhere"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status, 1);
  // The argument is refused with status 1.
  EXPECT_EQ(result->standardError, "tarvex-link-cli takes no arguments\n");
}

TEST(LinkHelper, LinksItsOwnToolInAPrivateUsrLocal) {
  // The helper's paths are fixed, so it runs in a mount namespace of its own
  // in which a temporary folder stands in for /usr/local.
  // Root makes one as it is; anyone else in a user namespace of their own.
  const std::vector<std::string> unshare =
      geteuid() == 0 ? std::vector<std::string>{"--mount"}
                     : std::vector<std::string>{"--map-root-user", "--mount"};
  // A run of /bin/true under unshare checks that namespaces work before any real case.
  const auto probe = [&] {
    auto arguments = unshare;
    arguments.emplace_back("/bin/true");
    const auto result = realSystem().run("/usr/bin/unshare", arguments);
    return result && result->status == 0;
  }();
  if (!probe) {
    // Under CI a missing namespace is a failure; elsewhere the test is skipped.
    if (std::getenv("CI") != nullptr) {
      FAIL() << "cannot make a mount namespace";
    }
    GTEST_SKIP() << "cannot make a mount namespace here";
  }
  test::TempDir usrLocal;
  // The shell binds usrLocal over /usr/local, then execs the helper. $1 and $2 arrive as arguments
  // after the "sh" placeholder and are never spliced into the script.
  const auto runHelper = [&](const std::string& helper = test::built_path(TARVEX_LINK_HELPER)) {
    auto arguments = unshare;
    for (const char* word :
         {"/bin/sh", "-c", "mount --bind \"$1\" /usr/local && exec \"$2\"", "sh"}) {
      arguments.emplace_back(word);
    }
    arguments.push_back(usrLocal.path().string());
    arguments.push_back(helper);
    return realSystem().run("/usr/bin/unshare", arguments);
  };
  const fs::path command = usrLocal.path() / "bin/tarvex";

  const auto first = runHelper();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status, 0) << first->standardError;
  // usrLocal starts empty, so the helper must make bin/ first.
  EXPECT_EQ(fs::read_symlink(command), helperRoot() + "/bin/tarvex-cli") << "bin/ made too";

  fs::remove(command);
  // A link to another installation must be replaced.
  fs::create_symlink("/opt/old/bin/tarvex-cli", command);
  const auto again = runHelper();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->status, 0) << again->standardError;
  EXPECT_EQ(fs::read_symlink(command), helperRoot() + "/bin/tarvex-cli");

  fs::remove(command);
  // A non-empty folder cannot be replaced. Only the message prefix is checked, because the rest is
  // system error text.
  fs::create_directories(command / "inside");
  const auto blocked = runHelper();
  ASSERT_TRUE(blocked) << blocked.error();
  EXPECT_EQ(blocked->status, 1);
  EXPECT_TRUE(blocked->standardError.starts_with("Could not replace /usr/local/bin/tarvex: "))
      << blocked->standardError;

  // Another program of the same name stays as it is, and the user is told.
  fs::remove_all(command);
  std::ofstream(command) << "#!/bin/sh\necho another tarvex\n";
  fs::permissions(command, fs::perms::owner_all);
  const auto other = runHelper();
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->status, 1);
  EXPECT_EQ(other->standardError,
            "Could not replace /usr/local/bin/tarvex: another file of that name is there; only a "
            "symbolic link is replaced\n");
  // symlink_status does not follow links, so this shows the file is still a regular file, and its
  // size shows its contents are unchanged.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(command)));
  EXPECT_EQ(fs::file_size(command), std::string("#!/bin/sh\necho another tarvex\n").size());

  // A copy of the helper in an installation without its command links
  // nothing, not even to where the command would be.
  fs::remove(command);
  test::TempDir bare;
  // The canonical path matches the resolved root that the helper names in its message.
  const fs::path bareRoot = fs::canonical(bare.path());
  fs::create_directories(bareRoot / "libexec");
  fs::copy_file(tarvex::test::built_path(TARVEX_LINK_HELPER), bareRoot / "libexec/tarvex-link-cli");
  const auto alone = runHelper((bareRoot / "libexec/tarvex-link-cli").string());
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_EQ(alone->status, 1);
  EXPECT_EQ(alone->standardError, "Could not find the command " + bareRoot.string() +
                                      "/bin/tarvex-cli: No such file or directory\n");
  // No link, dangling or otherwise, is left at the command path.
  EXPECT_FALSE(fs::exists(fs::symlink_status(command)));
}

}  // namespace
}  // namespace tarvex::shell::CommandLineLink
