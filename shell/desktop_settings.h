// Reading the desktop's own settings through GSettings (GIO). Kept free of Qt
// headers: GIO's headers use a name that Qt defines as a macro. Safe to call
// from any thread; each call reads the setting afresh.
#pragma once

#include <optional>
#include <string>

namespace tarvex::shell {

// The string value of `key` in the GSettings schema `schema`, or nothing when
// the schema is not installed, has no such key or the key is no string. Never
// aborts: GSettings itself stops the process on an unknown schema, so the
// schema and key are looked up first.
std::optional<std::string> readDesktopString(const char* schema, const char* key);

}  // namespace tarvex::shell
