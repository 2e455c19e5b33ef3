// TempDir: a fresh folder per owner, removed with everything in it.
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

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

}  // namespace
}  // namespace tarvex::test
