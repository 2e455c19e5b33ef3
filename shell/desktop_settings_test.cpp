// The desktop's double-click setting, read through GSettings with the real
// GNOME schemas and an in-memory settings store.
#include "shell/desktop_settings.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::shell {
namespace {

constexpr char kSchema[] = "org.gnome.desktop.wm.preferences";
constexpr char kKey[] = "action-double-click-titlebar";

// Settings written here stay in this process and never reach the user's.
const bool memoryBackend = [] { return setenv("GSETTINGS_BACKEND", "memory", 1) == 0; }();

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Writes the desktop's setting as the desktop's own settings panel would.
void setDesktopValue(const char* value) {
  const std::unique_ptr<GSettings, ObjectUnref> settings(g_settings_new(kSchema));
  ASSERT_TRUE(g_settings_set_string(settings.get(), kKey, value));
}

TEST(DoubleClickActionFor, MapsEveryValueOfTheDesktop) {
  struct Case {
    std::optional<std::string_view> value;
    DoubleClickAction expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, DoubleClickAction::maximise},
      {"toggle-maximize", DoubleClickAction::maximise},
      {"toggle-maximize-horizontally", DoubleClickAction::maximise},
      {"toggle-maximize-vertically", DoubleClickAction::maximise},
      {"minimize", DoubleClickAction::minimise},
      {"none", DoubleClickAction::none},
      {"toggle-shade", DoubleClickAction::none},
      {"shade", DoubleClickAction::none},
      {"lower", DoubleClickAction::none},
      {"menu", DoubleClickAction::none},
      {"Minimize", DoubleClickAction::maximise},
      {"", DoubleClickAction::maximise},
      {"something-new", DoubleClickAction::maximise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string(*c.value) : "(unset)");
    EXPECT_EQ(doubleClickActionFor(c.value), c.expected);
  }
}

TEST(DesktopSettings, AMissingSchemaOrKeyReadsAsNothing) {
  ASSERT_TRUE(memoryBackend);
  EXPECT_EQ(readDesktopString("org.tarvex.test.no-such-schema", kKey), std::nullopt);
  EXPECT_EQ(readDesktopString(kSchema, "no-such-key"), std::nullopt);
  // A key of another type is no string.
  EXPECT_EQ(readDesktopString(kSchema, "num-workspaces"), std::nullopt);
}

TEST(DesktopSettings, EachDoubleClickReadsTheSettingAfresh) {
  ASSERT_TRUE(memoryBackend);
  // GNOME's own default.
  EXPECT_EQ(readDesktopString(kSchema, kKey), std::optional<std::string>("toggle-maximize"));
  EXPECT_EQ(desktopDoubleClickAction(), DoubleClickAction::maximise);
  setDesktopValue("minimize");
  EXPECT_EQ(desktopDoubleClickAction(), DoubleClickAction::minimise);
  setDesktopValue("none");
  EXPECT_EQ(desktopDoubleClickAction(), DoubleClickAction::none);
  setDesktopValue("toggle-maximize");
  EXPECT_EQ(desktopDoubleClickAction(), DoubleClickAction::maximise);
}

}  // namespace
}  // namespace tarvex::shell
