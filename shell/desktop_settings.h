// Reading the desktop's own settings through GSettings (GIO), and what the
// title bar makes of them. Kept free of Qt headers: GIO's headers use a name
// that Qt defines as a macro. Safe to call from any thread; each call reads
// the setting afresh.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvex::shell {

// The string value of `key` in the GSettings schema `schema`, or nothing when
// the schema is not installed, has no such key or the key is no string. Never
// aborts: GSettings itself stops the process on an unknown schema, so the
// schema and key are looked up first.
std::optional<std::string> readDesktopString(const char* schema, const char* key);

// What a double click on an empty part of the title bar does.
enum class DoubleClickAction { maximise, minimise, none };

// The action for a value of GNOME's "action-double-click-titlebar" setting;
// nothing (setting unreadable) or a value this window cannot carry out as
// asked maximises, as on a desktop without such a setting.
DoubleClickAction doubleClickActionFor(std::optional<std::string_view> gnomeValue);

// The desktop's double-click action, read now, so that a change in the
// desktop's settings applies at the next double click.
DoubleClickAction desktopDoubleClickAction();

}  // namespace tarvex::shell
