// Reporting off: built without an endpoint, or with an empty one.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <exception>
#include <functional>

#include "telemetry/built_in_dsn.h"
#include "telemetry/child_test_support.h"
#include "telemetry/client.h"
#include "testing/temp_dir.h"

namespace tarvex::telemetry {
namespace {

std::size_t thread_count() {
  std::size_t count = 0;
  // One entry per thread of this process.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Installed only for a moment, to read the current terminate handler that std::set_terminate
// returns.
void no_terminate() {}

// Starts `how` with a home and a cache folder of its own, and checks that
// nothing changed: no thread, no file, no handler.
void expect_nothing_started(const std::function<Telemetry()>& how) {
  test::TempDir home;
  test::ScopedVariables variables;
  // Both variables point into an empty temporary folder, so any file the client writes would show
  // up there.
  variables.set("HOME", home.path().c_str());
  variables.set("XDG_CACHE_HOME", (home.path() / "cache").c_str());
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  const std::terminate_handler terminate_before = std::set_terminate(no_terminate);
  // Restores the previous handler at once, so the probe leaves nothing changed.
  std::set_terminate(terminate_before);
  const std::size_t threads = thread_count();
  {
    Telemetry guard = how();
    EXPECT_FALSE(guard.reporting());
    EXPECT_EQ(thread_count(), threads);
    // The moved-to guard must be off too, and destroying both at the end of the block must start
    // nothing either.
    Telemetry moved = std::move(guard);
    EXPECT_FALSE(moved.reporting());
  }
  EXPECT_EQ(thread_count(), threads);
  // Checked after the guards are gone, so nothing may be left behind at shutdown either.
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(std::get_terminate(), terminate_before);
  // Nor is the HTTP library loaded (or linked) for it.
  EXPECT_EQ(dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST(TelemetryOff, AnEmptyEndpointStartsNothing) {
  expect_nothing_started(
      [] { return detail::start("", "cli", "0.1.0", Schemes::AlsoLoopbackHttp); });
}

TEST(TelemetryOff, TheDefaultBuildStartsNothing) {
  // Only meaningful when the build has no endpoint; otherwise init would turn reporting on.
  if (!detail::kBuiltInDsn.empty()) GTEST_SKIP() << "built with an endpoint: reporting is on";
  expect_nothing_started([] { return init("app", "0.1.0"); });
  expect_nothing_started([] { return init("cli", "0.1.0"); });
}

TEST(TelemetryOff, ExitsWithTheGuardHeldEndNormally) {
  for (const char* how : {"exit1", "exit2", "return"}) {
    SCOPED_TRACE(how);
    const test::ChildHome home;
    // Each run gets an empty endpoint, the component and how to end: exit1 and exit2 must end with
    // codes 1 and 2, return with 0, leaving no cache folder and no output.
    const test::Ending ending = home.run({"", "cli", how});
    ASSERT_TRUE(ending.exited) << "signal " << ending.signal;
    EXPECT_EQ(ending.code, how == std::string_view("exit1")   ? 1
                           : how == std::string_view("exit2") ? 2
                                                              : 0);
    EXPECT_FALSE(std::filesystem::exists(home.cache()));
    EXPECT_EQ(home.output(), "");
  }
}

TEST(TelemetryInvalidEndpoint, StopsTheProcessInInit) {
  for (const char* dsn : {"https://ingest.example.io/42", "not a dsn",
                          "https://0123456789abcdef0123456789abcdef@ingest.example.io/x"}) {
    SCOPED_TRACE(dsn);
    const test::ChildHome home;
    // Each endpoint here must be refused: the run ends by SIGABRT during init, having printed only
    // the invalid-endpoint message and created no cache.
    const test::Ending ending = home.run({dsn, "cli", "return"});
    EXPECT_FALSE(ending.exited);
    EXPECT_EQ(ending.signal, SIGABRT);
    EXPECT_EQ(home.output(), detail::kInvalidDsnMessage);
    EXPECT_FALSE(std::filesystem::exists(home.cache()));
  }
}

}  // namespace
}  // namespace tarvex::telemetry
