// Helpers shared by the output tests: SGR-wrapped texts, their plain form and
// escaped texts from literals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/escape.h"

namespace tarvex::test {

inline const std::string kEsc = "\x1b";

// ESC [ code m, the text, ESC [0m.
inline std::string sgr_of(std::string_view code, std::string_view text) {
  return kEsc + "[" + std::string(code) + "m" + std::string(text) + kEsc + "[0m";
}

// The text without its SGR sequences.
inline std::string strip_sgr(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i = text.find('m', i);
      if (i == std::string_view::npos) break;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The lines of the text, without their line feeds.
inline std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

inline EscapedText esc(std::string_view text) {
  return EscapedText::from_escaped(std::string(text));
}

}  // namespace tarvex::test
