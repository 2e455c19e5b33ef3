/*
 * Checks how the resource bundle is found: the order in which candidate folders are tried, that
 * share/ folders come from the executable's resolved location rather than the path it was given,
 * that the build tree's own bundle is found and kept for the process, and that a missing bundle
 * ends the process with a message naming the bundle.
 */
#include "shell/resource_bundle_accessor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace tarvex::shell::ResourceBundle {
namespace {

namespace fs = std::filesystem;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Makes an empty file and any missing parent folders. Only the file's existence matters here;
// nothing reads it.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  QFile out(q(file));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
}

TEST(ResourceBundle, LooksInTheInstallRootThenBesideTheCodeThenInTheExecutablesFolder) {
  // Folders, relative to a temporary root, that hold a bundle in each case.
  struct Case {
    std::string name;
    std::vector<std::string> bundlesIn;
    std::vector<std::string> emptyFolders;  // exist, without a bundle
    std::string expected;                   // empty: no bundle found
    std::string fileNamedLikeTheBundle = {};
  };
  // With the executable in app/bin and the library in code/lib, the candidates are app/share, then
  // code/share, then app/bin. An empty app/share is passed over, a missing one is left out, and a
  // regular file with the bundle's name does not count.
  const std::vector<Case> cases = {
      {"main share first", {"app/share", "code/share", "app/bin"}, {}, "app/share"},
      {"code share next", {"code/share", "app/bin"}, {"app/share"}, "code/share"},
      {"no main share folder", {"code/share", "app/bin"}, {}, "code/share"},
      {"executable's folder last", {"app/bin"}, {"app/share", "code/share"}, "app/bin"},
      {"a file of the bundle's name is no bundle", {}, {}, "", "app/share"},
      {"nowhere", {}, {"app/share", "code/share"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    const fs::path& root = temp.path();
    touch(root / "app/bin/tarvex-app");
    touch(root / "code/lib/libtarvex_shell.so");
    for (const auto& folder : c.emptyFolders) {
      fs::create_directories(root / folder);
    }
    for (const auto& folder : c.bundlesIn) {
      fs::create_directories(root / folder / kBundleName);
    }
    // Touching the file also creates app/share, so that folder is a candidate even though it holds
    // no bundle folder.
    if (!c.fileNamedLikeTheBundle.empty()) {
      touch(root / c.fileNamedLikeTheBundle / kBundleName);
    }
    const auto found =
        find(candidates(q(root / "app/bin/tarvex-app"), q(root / "code/lib/libtarvex_shell.so")));
    if (c.expected.empty()) {
      EXPECT_FALSE(found.has_value()) << found.value_or(QString()).toStdString();
    } else {
      ASSERT_TRUE(found.has_value());
      // The candidates are canonical paths, so the expected path resolves the temporary root too,
      // in case it lies behind a symlink.
      EXPECT_EQ(found->toStdString(), (fs::canonical(root) / c.expected / kBundleName).string());
    }
  }
}

TEST(ResourceBundle, CandidatesFollowTheExecutablesRealLocation) {
  test::TempDir temp;
  // The root is resolved up front so that the candidate list can be compared as plain strings.
  const fs::path root = fs::canonical(temp.path());
  touch(root / "app/bin/tarvex-app");
  fs::create_directories(root / "app/share");
  fs::create_directories(root / "elsewhere/bin");
  fs::create_symlink(root / "app/bin/tarvex-app", root / "elsewhere/bin/tarvex-app");
  fs::create_directories(root / "elsewhere/share" / kBundleName);

  // An empty code file adds no candidate. The symlinked executable resolves to app/bin, so
  // elsewhere/share is never tried, even though it holds a bundle.
  const QStringList folders = candidates(q(root / "elsewhere/bin/tarvex-app"), QString());
  EXPECT_EQ(folders, (QStringList{q(root / "app/share"), q(root / "app/bin")}));
  EXPECT_FALSE(find(folders).has_value());
}

TEST(ResourceBundle, TheBuildTreeHoldsTheBundleBesideItsPrograms) {
  // A test program stands in <build>/shell/, so its root is <build>.
  QDir root = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).dir();
  ASSERT_TRUE(root.cdUp());
  EXPECT_EQ(module(), root.filePath(QStringLiteral("share/TarvexKit_TarvexKit.bundle")));
  // The same static string comes back on every call, so the search runs once.
  EXPECT_EQ(&module(), &module());
}

TEST(ResourceBundleDeathTest, NoBundleStopsTheProcess) {
  // The threadsafe style re-runs the test binary for the death test, which suits a process that
  // may have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir temp;
  EXPECT_DEATH(findOrDie({q(temp.path())}), "unable to find bundle named TarvexKit_TarvexKit");
}

}  // namespace
}  // namespace tarvex::shell::ResourceBundle
