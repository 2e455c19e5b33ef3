// TempDir: a fresh folder per owner, removed with everything in it.
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/program.h"

extern char** environ;

namespace tarvex::test {
namespace {
namespace fs = std::filesystem;

TEST(TempDir, RemovesContentsButNotLinkTargets) {
  TempDir outside;
  const fs::path kept = outside.path() / "kept";
  std::ofstream(kept) << "x";
  fs::path path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_TRUE(path.is_absolute());
    ASSERT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::is_empty(path));
    fs::create_directories(path / "a" / "b");
    std::ofstream(path / "a" / "b" / "file") << "x";
    fs::create_directory_symlink(outside.path(), path / "link");
    // A folder the test made inaccessible is still removed.
    fs::permissions(path / "a", fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(kept));
}

TEST(TempDir, EachIsNewAndMoveKeepsOneOwner) {
  TempDir first;
  TempDir second;
  EXPECT_NE(first.path(), second.path());
  const fs::path path = first.path();
  TempDir moved(std::move(first));
  EXPECT_TRUE(first.path().empty());  // NOLINT(bugprone-use-after-move): the moved-from state
  EXPECT_EQ(moved.path(), path);
  moved = std::move(second);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(moved.path()));
}

// The child of a death test runs the test again, making folders of its own,
// and dies without removing them.
TEST(TempDirDeathTest, AChildDiesHoldingFolders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir before;
  EXPECT_DEATH(
      {
        TempDir in_the_child;
        std::abort();
      },
      "");
}

// This program run again, for the death test alone, with a TMPDIR of its own.
TEST(TempDir, ARunWithDyingChildrenLeavesNothingInTmpdir) {
  TempDir tmpdir;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view item(*entry);
    const std::string_view name = item.substr(0, item.find('='));
    if (name != "TMPDIR" && name != kTempRootVariable && name != "GTEST_OUTPUT") {
      environment.emplace_back(item);
    }
  }
  environment.push_back("TMPDIR=" + tmpdir.path().string());
  const Outcome outcome =
      run(Launch({"/proc/self/exe", "--gtest_filter=TempDirDeathTest.AChildDiesHoldingFolders"})
              .environment(environment));
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  ASSERT_NE(outcome.out.find("[  PASSED  ] 1 test"), std::string::npos)
      << outcome.out << outcome.err;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(tmpdir.path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace tarvex::test
