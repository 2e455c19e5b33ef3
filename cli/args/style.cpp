/*
 * Wraps text in a style sequence and reset, decides colour from the environment, and strips or
 * measures escape sequences. strip_escapes and display_width both advance through escapes with
 * escape_length, so they skip the same bytes.
 */
#include "cli/args/style.h"

#include <string>

namespace tarvex::args {
namespace style {

std::string apply(std::string_view sgr, std::string_view text) {
  std::string out;
  // Reserving the final length lets the three appends run without reallocating.
  out.reserve(sgr.size() + text.size() + kReset.size());
  out.append(sgr).append(text).append(kReset);
  return out;
}

}  // namespace style

bool colour_enabled(const Environment& environment, bool terminal) {
  const auto no_color = environment("NO_COLOR");
  // Checks run in a fixed order and the first that decides wins: a non-empty NO_COLOR turns colour
  // off, then a non-empty CLICOLOR_FORCE turns it on.
  if (no_color && !no_color->empty()) return false;
  const auto force = environment("CLICOLOR_FORCE");
  if (force && !force->empty()) return true;
  const auto clicolor = environment("CLICOLOR");
  // CLICOLOR=0 turns colour off; past this point, output that is not a terminal is never coloured.
  if (clicolor && *clicolor == "0") return false;
  if (!terminal) return false;
  const auto term = environment("TERM");
  // TERM set to anything but dumb, empty included, enables colour. With TERM dumb or unset, any
  // CLICOLOR value (0 was handled above) or a CI variable, even empty, enables it.
  if (term && *term != "dumb") return true;
  if (clicolor) return true;
  return environment("CI").has_value();
}

namespace {

// The length of the escape sequence starting at `pos` (text[pos] is ESC).
std::size_t escape_length(std::string_view text, std::size_t pos) {
  std::size_t i = pos + 1;
  // A lone ESC at the end counts as one byte. ESC followed by anything but [ is a two-byte
  // sequence, such as ESC 7.
  if (i >= text.size()) return 1;
  if (text[i] != '[') return 2;
  ++i;
  // Parameter and intermediate bytes, then one final byte.
  while (i < text.size() && (static_cast<unsigned char>(text[i]) < 0x40 ||
                             static_cast<unsigned char>(text[i]) > 0x7E)) {
    ++i;
  }
  // An unterminated CSI runs to the end of the text. The length is at least 1, so callers always
  // advance.
  return i < text.size() ? i + 1 - pos : text.size() - pos;
}

}  // namespace

std::string strip_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\x1b') {
      pos += escape_length(text, pos);
      continue;
    }
    out.push_back(text[pos]);
    ++pos;
  }
  return out;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\x1b') {
      pos += escape_length(text, pos);
      continue;
    }
    // Continuation bytes of UTF-8 add no column.
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) ++width;
    ++pos;
  }
  return width;
}

}  // namespace tarvex::args
