// Terminal display widths through ICU's character properties, never the
// process locale (so never wcwidth): East Asian wide and full-width
// characters take 2 columns; nonspacing and enclosing marks, format
// characters (U+200B among them), Hangul medial vowels and final consonants,
// and control characters take none; everything else takes 1.
// Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "util/unicode.h"

namespace tarvex::cli {

std::size_t char_width(char32_t scalar);
// The sum over the text's characters; a byte that is not part of well-formed
// UTF-8 counts 1.
std::size_t display_width(std::string_view text);

}  // namespace tarvex::cli

namespace tarvex::cli {

using unicode::trim_white_space_end;

}  // namespace tarvex::cli
