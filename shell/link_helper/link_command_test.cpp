#include "shell/link_helper/link_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace tarvex::shell::LinkCommand {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(LinkCommand, MakesAFolderWithItsParents) {
  tarvex::test::TempDir temp;
  const fs::path folder = temp.path() / "usr/local/bin";
  ASSERT_TRUE(makeFolders(folder.string()));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(makeFolders(folder.string())) << "an existing folder is fine";

  fs::create_directory_symlink(folder, temp.path() / "linked");
  EXPECT_TRUE(makeFolders((temp.path() / "linked").string())) << "so is a link to one";
}

TEST(LinkCommand, AFileInTheWayOfAFolderIsAFailure) {
  tarvex::test::TempDir temp;
  const fs::path file = temp.path() / "file";
  std::ofstream(file) << "x";

  const auto inside = makeFolders((file / "bin").string());
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error(), "Could not create " + (file / "bin").string() + ": Not a directory");

  const auto itself = makeFolders(file.string());
  ASSERT_FALSE(itself);
  EXPECT_EQ(itself.error(), "Could not create " + file.string() + ": Not a directory");
}

TEST(LinkCommand, PutsTheLinkInPlaceOfWhateverLinkOrFileIsThere) {
  tarvex::test::TempDir temp;
  const fs::path bin = temp.path() / "bin";
  const fs::path other = temp.path() / "other";
  fs::create_directories(bin);
  fs::create_directories(other);
  std::ofstream(other / "kept") << "x";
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
         fs::create_directory_symlink(folder, link);
       }},
      {"a dangling link",
       [](const fs::path& link, const fs::path&) { fs::create_symlink("missing", link); }},
      {"a regular file", [](const fs::path& link, const fs::path&) { std::ofstream(link) << "x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = bin / "tarvex";
    fs::remove(link);
    c.before(link, other);

    ASSERT_TRUE(replaceLink(target, link.string()));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(entriesOf(bin), std::set<std::string>{"tarvex"});
    EXPECT_EQ(entriesOf(other), std::set<std::string>{"kept"});
  }
}

TEST(LinkCommand, AFolderInTheLinksPlaceStaysAndNothingIsLeftBehind) {
  tarvex::test::TempDir temp;
  const fs::path link = temp.path() / "tarvex";
  fs::create_directories(link / "inside");

  const auto replaced = replaceLink("/opt/tarvex/bin/tarvex-cli", link.string());
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().starts_with("Could not replace " + link.string() + ": "))
      << replaced.error();
  EXPECT_TRUE(fs::is_directory(link / "inside"));
  EXPECT_EQ(entriesOf(temp.path()), std::set<std::string>{"tarvex"});

  const fs::path missing = temp.path() / "missing/tarvex";
  const auto unmade = replaceLink("/opt/tarvex/bin/tarvex-cli", missing.string());
  ASSERT_FALSE(unmade);
  EXPECT_EQ(unmade.error(), "Could not create a link in " + missing.parent_path().string() +
                                ": No such file or directory");
}

}  // namespace
}  // namespace tarvex::shell::LinkCommand
