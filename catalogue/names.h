// The one rule for the names of saved databases and groups, shared by the
// catalogue and the command-line tool. Stateless; safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "engine/error.h"

namespace tarvex::databases {

// The text without leading and trailing white space (Unicode White_Space);
// fails when nothing is left, when what is left holds a control, format,
// line- or paragraph-separator character, or when the text is not UTF-8.
std::expected<std::string, Error> parse_name(std::string_view text);

}  // namespace tarvex::databases
