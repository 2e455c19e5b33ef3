/*
 * Tests the outbox functions against real folders under a temporary directory: how cache_home
 * chooses between XDG_CACHE_HOME, HOME and the password database, that open_outbox creates 0700
 * folders, repairs a looser mode and refuses symbolic links, and that listing, reading and removal
 * touch only well-named regular report files.
 */
#include "telemetry/outbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "telemetry/child_test_support.h"
#include "testing/temp_dir.h"

namespace tarvex::telemetry {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  // lstat, so a symbolic link's own mode is read, not its target's.
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

void write_file(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }

TEST(TelemetryCacheHome, PrefersAnAbsoluteXdgCacheHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<fs::path> expected;  // nothing: from the password database
  };
  // An empty or relative XDG_CACHE_HOME is passed over for HOME; a relative HOME falls through to
  // the password database, whose answer the test cannot know.
  const Case cases[] = {
      {"/x/cache", "/h", fs::path("/x/cache")}, {"relative/cache", "/h", fs::path("/h/.cache")},
      {"", "/h", fs::path("/h/.cache")},        {nullptr, "/h", fs::path("/h/.cache")},
      {nullptr, "relative", std::nullopt},      {nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg != nullptr ? c.xdg : "(unset)");
    test::ScopedVariables variables;
    variables.set("XDG_CACHE_HOME", c.xdg);
    variables.set("HOME", c.home);
    const std::optional<fs::path> found = cache_home();
    if (c.expected) {
      EXPECT_EQ(found, c.expected);
    } else if (found) {
      // Whatever the password database says, under the user's home.
      EXPECT_TRUE(found->is_absolute());
      EXPECT_EQ(found->filename(), ".cache");
    }
  }
}

TEST(TelemetryOutbox, IsCreatedForTheUserOnly) {
  test::TempDir folder;
  const fs::path cache = folder.path() / "new" / "cache";
  const int outbox = open_outbox(cache);
  ASSERT_GE(outbox, 0);
  close(outbox);
  EXPECT_EQ(mode_of(cache / "Tarvex"), 0700u);
  EXPECT_EQ(mode_of(cache / "Tarvex" / "crash-reports"), 0700u);

  // A folder left open to others is closed again.
  ASSERT_EQ(chmod((cache / "Tarvex" / "crash-reports").c_str(), 0755), 0);
  // Reopening finds the folder at 0755 and must set it back to 0700.
  const int again = open_outbox(cache);
  ASSERT_GE(again, 0);
  close(again);
  EXPECT_EQ(mode_of(cache / "Tarvex" / "crash-reports"), 0700u);
}

TEST(TelemetryOutbox, RefusesASymbolicLink) {
  for (const char* linked : {"Tarvex", "Tarvex/crash-reports"}) {
    SCOPED_TRACE(linked);
    test::TempDir folder;
    const fs::path elsewhere = folder.path() / "elsewhere";
    const fs::path cache = folder.path() / "cache";
    fs::create_directories(elsewhere);
    // For "Tarvex/crash-reports" this makes a real Tarvex folder, so only the inner level is a
    // link.
    fs::create_directories((cache / linked).parent_path());
    fs::create_directory_symlink(elsewhere, cache / linked);
    EXPECT_EQ(open_outbox(cache), -1);
    // Nothing was created through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

TEST(TelemetryOutbox, ListsReadsAndRemovesOnlyReports) {
  test::TempDir folder;
  const int outbox = open_outbox(folder.path());
  ASSERT_GE(outbox, 0);
  const fs::path reports = folder.path() / "Tarvex" / "crash-reports";
  const std::string a = "0123456789abcdef0123456789abcdef.envelope";
  const std::string b = "fedcba9876543210fedcba9876543210.envelope";
  // b is written before a, so a sorted listing cannot come from creation order.
  write_file(reports / b, "second");
  write_file(reports / a, "first");
  // A partial ".tmp" file, an upper-case id and a name that is not an id sit in the folder but
  // must not be listed.
  write_file(reports / (a + ".tmp"), "partial");
  write_file(reports / "0123456789ABCDEF0123456789abcdef.envelope", "upper case");
  write_file(reports / "notes.envelope", "other");
  write_file(folder.path() / "secret", "not a report");
  // A link with a well-formed report name to a file outside the outbox: it is listed, but
  // read_report refuses to follow it.
  fs::create_symlink(folder.path() / "secret",
                     reports / "00000000000000000000000000000000.envelope");

  const std::vector<std::string> names = pending_reports(outbox);
  ASSERT_EQ(names, (std::vector<std::string>{"00000000000000000000000000000000.envelope", a, b}));
  EXPECT_EQ(read_report(outbox, a), "first");
  EXPECT_EQ(read_report(outbox, names[0]), std::nullopt);  // never followed

  remove_report(outbox, a);
  EXPECT_FALSE(fs::exists(reports / a));
  // Removing one report leaves the others.
  EXPECT_TRUE(fs::exists(reports / b));
  close(outbox);
}

}  // namespace
}  // namespace tarvex::telemetry
