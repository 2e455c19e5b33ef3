/*
 * Exercises makeFolders, checkCommand and replaceLink in temporary folders, checking success, the
 * exact one-line error text and what is left on disk. Table-driven cases each set up one state at
 * the link's place before a single call. Folder listings then confirm that no temporary link
 * survives either a success or a refusal.
 */
#include "shell/link_helper/link_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

namespace tarvex::shell::LinkCommand {
namespace {

namespace fs = std::filesystem;

// Lists plain names, so a leftover hidden temporary such as ".tarvex.<pid>.0" would show up as an
// extra entry.
std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(LinkCommand, MakesAFolderWithItsParents) {
  test::TempDir temp;
  const fs::path folder = temp.path() / "usr/local/bin";
  ASSERT_TRUE(makeFolders(folder.string()));
  EXPECT_TRUE(fs::is_directory(folder));
  // On the second call every mkdir fails with EEXIST, and the final stat still sees a folder.
  EXPECT_TRUE(makeFolders(folder.string())) << "an existing folder is fine";

  fs::create_directory_symlink(folder, temp.path() / "linked");
  // stat follows the link to the folder, so this passes the directory check.
  EXPECT_TRUE(makeFolders((temp.path() / "linked").string())) << "so is a link to one";
}

TEST(LinkCommand, AFileInTheWayOfAFolderIsAFailure) {
  test::TempDir temp;
  const fs::path file = temp.path() / "file";
  std::ofstream(file) << "x";

  // The prefixes up to the file give EEXIST, and mkdir of file/bin then fails with ENOTDIR inside
  // the loop.
  const auto inside = makeFolders((file / "bin").string());
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error(), "Could not create " + (file / "bin").string() + ": Not a directory");

  // Here every mkdir gives EEXIST, so the ENOTDIR comes from the final S_ISDIR check instead.
  const auto itself = makeFolders(file.string());
  ASSERT_FALSE(itself);
  EXPECT_EQ(itself.error(), "Could not create " + file.string() + ": Not a directory");
}

TEST(LinkCommand, PutsTheLinkInPlaceOfNothingOrALink) {
  test::TempDir temp;
  const fs::path bin = temp.path() / "bin";
  const fs::path other = temp.path() / "other";
  fs::create_directories(bin);
  fs::create_directories(other);
  std::ofstream(other / "kept") << "x";
  // The target need not exist, because replaceLink never checks it.
  const std::string target = "/opt/tarvex/bin/tarvex-cli";

  struct Case {
    std::string name;
    void (*before)(const fs::path& link, const fs::path& other);
  };
  const std::vector<Case> cases = {
      {"nothing there", [](const fs::path&, const fs::path&) {}},
      {"a link to another tool",
       [](const fs::path& link, const fs::path&) {
         fs::create_symlink("/opt/old/bin/tarvex-cli", link);
       }},
      {"a link to a folder, not followed",
       [](const fs::path& link, const fs::path& folder) {
         // If the rename followed this link, the new link would land inside other, which the check
         // on other's entries rules out.
         fs::create_directory_symlink(folder, link);
       }},
      {"a dangling link",
       [](const fs::path& link, const fs::path&) { fs::create_symlink("missing", link); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = bin / "tarvex";
    // Clears the previous case's link so that each case starts from its own setup.
    fs::remove(link);
    c.before(link, other);

    ASSERT_TRUE(replaceLink(target, link.string()));
    EXPECT_EQ(fs::read_symlink(link), target);
    // Only the final name remains in bin, because the temporary link was renamed away rather than
    // left behind.
    EXPECT_EQ(entriesOf(bin), std::set<std::string>{"tarvex"});
    EXPECT_EQ(entriesOf(other), std::set<std::string>{"kept"});
  }
}

TEST(LinkCommand, AnythingButALinkInTheLinksPlaceStaysAndNothingIsLeftBehind) {
  test::TempDir temp;
  const fs::path link = temp.path() / "tarvex";
  struct Case {
    std::string name;
    void (*make)(const fs::path& link);
    bool (*kept)(const fs::path& link);
  };
  const std::vector<Case> cases = {
      {"another program of that name",
       [](const fs::path& at) {
         std::ofstream(at) << "#!/bin/sh\necho other\n";
         // Made executable so that it looks like a real program that must not be replaced.
         fs::permissions(at, fs::perms::owner_all);
       },
       [](const fs::path& at) {
         std::ifstream in(at);
         const std::string text((std::istreambuf_iterator<char>(in)), {});
         return fs::is_regular_file(fs::symlink_status(at)) && text == "#!/bin/sh\necho other\n";
       }},
      {"an empty file", [](const fs::path& at) { std::ofstream(at) << ""; },
       [](const fs::path& at) { return fs::is_regular_file(fs::symlink_status(at)); }},
      {"a folder", [](const fs::path& at) { fs::create_directories(at / "inside"); },
       [](const fs::path& at) { return fs::is_directory(at / "inside"); }},
      {"a named pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       [](const fs::path& at) { return fs::is_fifo(fs::symlink_status(at)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses remove_all because the folder case leaves contents behind.
    fs::remove_all(link);
    c.make(link);
    const auto replaced = replaceLink("/opt/tarvex/bin/tarvex-cli", link.string());
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), "Could not replace " + link.string() +
                                    ": another file of that name is there; only a symbolic "
                                    "link is replaced");
    EXPECT_TRUE(c.kept(link));
    // The refusal happens before any temporary link is made, so only the original name remains.
    EXPECT_EQ(entriesOf(temp.path()), std::set<std::string>{"tarvex"});
  }

  const fs::path missing = temp.path() / "missing/tarvex";
  // With no parent folder, lstat gives ENOENT, which is allowed, and symlink then fails, so the
  // message names the folder rather than the link.
  const auto unmade = replaceLink("/opt/tarvex/bin/tarvex-cli", missing.string());
  ASSERT_FALSE(unmade);
  EXPECT_EQ(unmade.error(), "Could not create a link in " + missing.parent_path().string() +
                                ": No such file or directory");
}

TEST(LinkCommand, LinksOnlyToAnExecutableFile) {
  test::TempDir temp;
  const fs::path base = temp.path();
  std::ofstream(base / "tool") << "#!/bin/sh\n";
  fs::permissions(base / "tool", fs::perms::owner_all);
  // A relative target, resolved against the link's own folder.
  fs::create_symlink("tool", base / "linked-tool");
  std::ofstream(base / "plain") << "";
  // Readable and writable but with no execute bit, so the 0111 test refuses it.
  fs::permissions(base / "plain", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(base / "folder");
  // A folder with execute bits still fails the S_ISREG test.
  fs::permissions(base / "folder", fs::perms::owner_all);
  fs::create_symlink("missing", base / "dangling");

  EXPECT_TRUE(checkCommand((base / "tool").string()));
  EXPECT_TRUE(checkCommand((base / "linked-tool").string())) << "links are followed";
  // A dangling link fails stat with ENOENT just like a missing file, because stat follows links.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"missing",
       "Could not find the command " + (base / "missing").string() + ": No such file or directory"},
      {"dangling", "Could not find the command " + (base / "dangling").string() +
                       ": No such file or directory"},
      {"plain",
       "Could not link to " + (base / "plain").string() + ": it is not an executable file"},
      {"folder",
       "Could not link to " + (base / "folder").string() + ": it is not an executable file"},
  };
  for (const auto& [name, reason] : refused) {
    SCOPED_TRACE(name);
    const auto checked = checkCommand((base / name).string());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), reason);
  }
}

}  // namespace
}  // namespace tarvex::shell::LinkCommand
