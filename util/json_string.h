// JSON string literals written and read byte for byte, for the few places
// that build or take apart one string without a whole JSON document (the
// document readers and writers use nlohmann).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvex::json {

// Appends `text` as a JSON string literal: quotes, backslash and the control
// characters escaped (the short escapes where JSON has them, else \u00XX in
// lower case); every other byte, UTF-8 included, as it is.
void append_string(std::string& out, std::string_view text);

// The value of a text that is exactly one JSON string literal (quotes
// included), or nothing. Unpaired surrogate escapes, raw control characters
// and ill-formed UTF-8 are refused, as a JSON reader refuses them.
std::optional<std::string> parse_string(std::string_view text);

}  // namespace tarvex::json
