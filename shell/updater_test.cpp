/*
 * Tests Updater against a fake plugin library that is copied into a temporary install root.
 * Installation builds the root, an updater for it and the log lines it captures. fake() opens the
 * copied file first to reach the fake's state, which records calls as letters and can be steered
 * to fail. The letters follow from the call order: start gives create then start_updater, and each
 * canCheck gives updater then can_check.
 */
#include "shell/updater.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/fake_updater/fake_updater.h"
#include "testing/program.h"
#include "testing/temp_dir.h"

namespace tarvex::shell {
namespace {

namespace fs = std::filesystem;

constexpr char kLoadFailure[] = "Could not load the bundled updater: ";
constexpr char kMissing[] = "The bundled updater controller is missing";

// An install root in a temporary folder, an updater for it, and the lines it
// logs.
struct Installation {
  Installation() = default;
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
  // Closes only this test's own reference to the library; the updater's released reference keeps
  // it loaded.
  ~Installation() {
    if (handle != nullptr) {
      ::dlclose(handle);
    }
  }

  fs::path plugin() const { return root.path() / "lib/private/libtarvex-updater.so"; }

  void makePrivateFolder() const { fs::create_directories(plugin().parent_path()); }

  // Puts a copy of `library` in place as the plugin: a file of its own, so
  // each installation loads a fresh copy with fresh state.
  void install(const char* library) const {
    makePrivateFolder();
    // The temporary root is new for each Installation, so the copy never meets an existing file.
    fs::copy_file(library, plugin());
  }

  // The installed fake's state, loading it ahead of the updater (which then
  // gets the same copy).
  FakeUpdaterState& fake() {
    if (handle == nullptr) {
      // The library is opened once and the handle kept, so repeated calls add no further
      // references.
      handle = ::dlopen(plugin().c_str(), RTLD_NOW | RTLD_LOCAL);
      EXPECT_NE(handle, nullptr) << ::dlerror();
    }
    using StateFunction = FakeUpdaterState* (*)();
    auto function = reinterpret_cast<StateFunction>(::dlsym(handle, "fake_updater_state"));
    EXPECT_NE(function, nullptr);
    return *function();
  }

  test::TempDir root;
  std::vector<std::string> log;
  // root is declared before updater, so root.path() is already valid when the updater is built.
  Updater updater{root.path().string(), [this](const std::string& line) { log.push_back(line); }};
  void* handle = nullptr;
};

TEST(Updater, StartsTheControllerOnceWithoutStartingAtOnceOrDelegates) {
  Installation in;
  in.install(tarvex::test::built_path(TARVEX_FAKE_UPDATER));
  FakeUpdaterState& state = in.fake();

  EXPECT_TRUE(in.updater.start());
  // create then start_updater.
  EXPECT_EQ(state.calls, "cs");
  EXPECT_FALSE(state.startedAtOnce);
  EXPECT_FALSE(state.delegatesGiven);

  // A second start loads nothing and calls nothing.
  fs::remove(in.plugin());
  EXPECT_TRUE(in.updater.start());
  EXPECT_EQ(state.calls, "cs");
  EXPECT_TRUE(in.log.empty());
}

TEST(Updater, ChecksOnlyWhenTheUpdaterCanCheckNow) {
  Installation in;
  in.install(tarvex::test::built_path(TARVEX_FAKE_UPDATER));
  FakeUpdaterState& state = in.fake();

  in.updater.check();  // no controller yet
  EXPECT_FALSE(in.updater.canCheck());
  EXPECT_EQ(state.calls, "");

  ASSERT_TRUE(in.updater.start());
  state.calls.clear();
  state.canCheck = false;
  EXPECT_FALSE(in.updater.canCheck());
  in.updater.check();
  // canCheck and check each call updater then can_check, and check_for_updates is not called.
  EXPECT_EQ(state.calls, "uquq");

  state.calls.clear();
  state.canCheck = true;
  EXPECT_TRUE(in.updater.canCheck());
  in.updater.check();
  // With canCheck true, check adds the check_for_updates call.
  EXPECT_EQ(state.calls, "uquqk");
  EXPECT_FALSE(state.senderGiven);
  EXPECT_TRUE(in.log.empty());
}

TEST(Updater, WithoutAPluginStartFailsAndLogsNothing) {
  Installation in;
  EXPECT_FALSE(in.updater.start());  // no private folder
  in.makePrivateFolder();
  // The folder now exists, but the plugin file does not.
  EXPECT_FALSE(in.updater.start());  // no plugin in it
  EXPECT_FALSE(in.updater.canCheck());
  in.updater.check();
  EXPECT_TRUE(in.log.empty());

  bool logged = false;
  // With no root, start fails before touching any file.
  Updater noRoot(std::nullopt, [&](const std::string&) { logged = true; });
  EXPECT_FALSE(noRoot.start());
  EXPECT_FALSE(logged);
}

TEST(Updater, APluginThatDoesNotLoadIsLoggedWithTheLoadersError) {
  Installation in;
  in.makePrivateFolder();
  std::ofstream(in.plugin()) << "not a shared library\n";
  // The loader's own words for this file.
  ASSERT_EQ(::dlopen(in.plugin().c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
  const std::string error = ::dlerror();

  EXPECT_FALSE(in.updater.start());
  EXPECT_EQ(in.log, std::vector<std::string>{kLoadFailure + error});
  EXPECT_FALSE(in.updater.canCheck());
}

TEST(Updater, APluginWithoutAUsableControllerIsLoggedAsMissing) {
  struct Case {
    const char* name;
    const char* library;
    void (*steer)(FakeUpdaterState&);
    // Null for the case without a factory symbol, which has no fake state to steer or read.
    const char* calls;  // of the fake, when it is one
  };
  const std::vector<Case> cases = {
      {"no factory symbol", tarvex::test::built_path(TARVEX_FAKE_UPDATER_WITHOUT_FACTORY), nullptr,
       nullptr},
      {"no table", tarvex::test::built_path(TARVEX_FAKE_UPDATER),
       [](FakeUpdaterState& s) { s.noTable = true; }, ""},
      {"a table with a member missing", tarvex::test::built_path(TARVEX_FAKE_UPDATER),
       [](FakeUpdaterState& s) { s.incompleteTable = true; }, ""},
      {"no controller", tarvex::test::built_path(TARVEX_FAKE_UPDATER),
       [](FakeUpdaterState& s) { s.noController = true; }, "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation in;
    in.install(c.library);
    FakeUpdaterState* state = nullptr;
    // The fake is steered before start, because start reads the steered state.
    if (c.steer != nullptr) {
      state = &in.fake();
      c.steer(*state);
    }

    EXPECT_FALSE(in.updater.start());
    EXPECT_EQ(in.log, std::vector<std::string>{kMissing});
    EXPECT_FALSE(in.updater.canCheck());
    // A check after a failed start must add no calls, which the unchanged call string shows.
    in.updater.check();
    if (state != nullptr) {
      EXPECT_EQ(state->calls, c.calls);
    }
  }
}

}  // namespace
}  // namespace tarvex::shell
