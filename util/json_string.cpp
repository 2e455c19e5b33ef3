#include "util/json_string.h"

#include "util/ascii.h"
#include "util/utf8.h"

namespace tarvex::json {
namespace {

// Four hexadecimal digits at `pos`.
std::optional<char32_t> read_hex4(std::string_view text, std::size_t pos) {
  // Too few bytes left for four digits fails rather than reading past the end.
  if (pos + 4 > text.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    int d = ascii::hex_value(text[i]);
    if (d < 0) return std::nullopt;
    // Digits accumulate most significant first; "00e9" gives 0xE9.
    value = value * 16 + static_cast<char32_t>(d);
  }
  return value;
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  constexpr const char* kDigits = ascii::kLowerHexDigits;
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kDigits[(c >> 4) & 0x0F];
          out += kDigits[c & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::optional<std::string> parse_string(std::string_view text) {
  // This refuses "" and a lone quote. The closing quote is found by the loop, not checked here.
  if (text.size() < 2 || text.front() != '"') return std::nullopt;
  std::string out;
  std::size_t pos = 1;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') {
      // The closing quote must be the last byte, so "\"a\"x" is refused.
      if (pos + 1 != text.size()) return std::nullopt;  // something after the string
      return out;
    }
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      // Unescaped text is copied one decoded sequence at a time, and the parse fails when `decode`
      // yields nothing.
      auto d = utf8::decode(text, pos);
      if (!d) return std::nullopt;
      out.append(text.substr(pos, d->length));
      pos += d->length;
      continue;
    }
    // A backslash as the last byte has no escape letter after it.
    if (pos + 1 >= text.size()) return std::nullopt;
    const char e = text[pos + 1];
    pos += 2;
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto unit = read_hex4(text, pos);
        if (!unit) return std::nullopt;
        pos += 4;
        char32_t scalar = *unit;
        // A low surrogate is only valid after a high one.
        if (scalar >= 0xDC00 && scalar <= 0xDFFF) return std::nullopt;
        if (scalar >= 0xD800 && scalar <= 0xDBFF) {
          if (pos + 2 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') {
            return std::nullopt;
          }
          auto low = read_hex4(text, pos + 2);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          pos += 6;
          // For example, 0xD801 followed by 0xDC37 gives 0x10000 + (1 << 10) + 0x37 = 0x10437.
          scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*low - 0xDC00);
        }
        utf8::append(out, scalar);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // This is reached when the input runs out without a closing quote, as with "\"a".
  return std::nullopt;  // no closing quote
}

}  // namespace tarvex::json
