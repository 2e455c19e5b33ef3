/*
 * Checks installRootOf against a temporary tree that holds a program, a symbolic link to its whole
 * folder tree and a link to the program itself, and expects every route to reach the same real
 * root. It also checks installRoot against the test binary's own location.
 */
#include "shell/install_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace tarvex::shell {
namespace {

namespace fs = std::filesystem;

TEST(InstallRoot, IsTheResolvedParentOfTheProgramsFolder) {
  test::TempDir temp;
  // Made canonical so that the expected roots match realpath's output even when the temporary
  // folder itself lies behind a link.
  const fs::path base = fs::canonical(temp.path());
  fs::create_directories(base / "real/bin");
  std::ofstream(base / "real/bin/tarvex-app") << "";
  fs::create_directory_symlink(base / "real", base / "linked");
  fs::create_directories(base / "other/bin");
  fs::create_symlink(base / "real/bin/tarvex-app", base / "other/bin/tarvex-app");

  struct Case {
    std::string name;
    std::string file;
    std::optional<std::string> root;
  };
  // The "/" case resolves to itself, and its folder is "/", so it takes the no-parent branch and
  // yields nothing.
  const std::vector<Case> cases = {
      {"plain path", base / "real/bin/tarvex-app", base / "real"},
      {"through a linked folder", base / "linked/bin/tarvex-app", base / "real"},
      {"the program itself a link", base / "other/bin/tarvex-app", base / "real"},
      {"dots in the path", base / "real/bin/../bin/./tarvex-app", base / "real"},
      {"no such file", base / "real/bin/missing", std::nullopt},
      {"empty", "", std::nullopt},
      {"in the root folder", "/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(installRootOf(c.file), c.root);
  }
}

TEST(InstallRoot, OfTheRunningProgramComesFromItsRealLocation) {
  // The test program sits in build/<preset>/shell/: its root is the build
  // folder.
  const fs::path self = fs::canonical("/proc/self/exe");
  // The two parent_path steps mirror the two folderOf steps in installRootOf.
  EXPECT_EQ(installRoot(), self.parent_path().parent_path().string());
}

}  // namespace
}  // namespace tarvex::shell
