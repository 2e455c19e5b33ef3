// The parser's styles (SGR sequences), its colour choice from the
// environment, removal of escape sequences, and the display width of styled
// text. Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex::args {

namespace style {
inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kHeader = "\x1b[1;32m";     // section headings
inline constexpr std::string_view kError = "\x1b[1;31m";      // the word opening an error
inline constexpr std::string_view kUsage = "\x1b[1;32m";      // the usage heading
inline constexpr std::string_view kLiteral = "\x1b[1;36m";    // command and option names
inline constexpr std::string_view kPlaceholder = "\x1b[36m";  // value names
inline constexpr std::string_view kValid = "\x1b[32m";        // suggested or accepted values
inline constexpr std::string_view kInvalid = "\x1b[33m";      // the offending value

// `text` between `sgr` and a reset.
std::string apply(std::string_view sgr, std::string_view text);
}  // namespace style

// Looks up an environment variable: its value, or nothing when unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// Whether the parser's own output to a stream is coloured, from NO_COLOR,
// CLICOLOR_FORCE, CLICOLOR, whether the stream is a terminal, TERM and CI.
bool colour_enabled(const Environment& environment, bool terminal);

// The text without its escape sequences (CSI sequences such as SGR, and
// two-byte ESC sequences).
std::string strip_escapes(std::string_view text);

// Columns of styled text: escape sequences take none, every other character
// one (the parser's own texts hold no wide characters).
std::size_t display_width(std::string_view text);

}  // namespace tarvex::args
