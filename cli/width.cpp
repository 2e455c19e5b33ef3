/*
 * Computes column widths from ICU's general category, Hangul syllable type and East Asian width.
 * display_width counts ASCII bytes directly and decodes other bytes with utf8::decode before
 * handing each scalar to char_width.
 */
#include "cli/width.h"

#include <unicode/uchar.h>

#include "util/utf8.h"

namespace tarvex::cli {

std::size_t char_width(char32_t scalar) {
  // Printable ASCII from 0x20 to 0x7E takes 1 column; controls below 0x20 take none.
  if (scalar < 0x7F) return scalar >= 0x20 ? 1 : 0;
  if (scalar < 0xA0) return 0;  // DEL and the C1 controls
  const auto c = static_cast<UChar32>(scalar);
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
    case U_CONTROL_CHAR:
      return 0;
    default:
      break;
  }
  // Leading jamo fall through to the East Asian width check below.
  switch (u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE)) {
    case U_HST_VOWEL_JAMO:
    case U_HST_TRAILING_JAMO:
      return 0;
    default:
      break;
  }
  switch (u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_WIDE:
    case U_EA_FULLWIDTH:
      return 2;
    default:
      // Ambiguous, neutral, narrow and halfwidth characters all take 1 column.
      return 1;
  }
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      width += byte >= 0x20 && byte < 0x7F ? 1 : 0;
      ++pos;
      continue;
    }
    if (auto decoded = utf8::decode(text, pos)) {
      width += char_width(decoded->scalar);
      pos += decoded->length;
    } else {
      // Skipping a single byte lets decoding start again at the next byte.
      ++width;
      ++pos;
    }
  }
  return width;
}

}  // namespace tarvex::cli
