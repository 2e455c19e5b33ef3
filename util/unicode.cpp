#include "util/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "util/utf8.h"

namespace tarvex::unicode {
namespace {

// The root locale: case mappings never depend on the process's locale.
constexpr const char* kRoot = "";

// ICU takes 32-bit lengths; longer texts are mapped in pieces cut at scalar
// boundaries.
constexpr std::size_t kPiece = std::size_t{1} << 30;

using MapFn = void (*)(const char*, uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*,
                       UErrorCode&);

void map_piece(MapFn fn, std::string_view piece, std::string& out) {
  const std::size_t base = out.size();
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  fn(kRoot, 0, icu::StringPiece(piece.data(), static_cast<int32_t>(piece.size())), sink, nullptr,
     status);
  if (U_FAILURE(status)) {
    // ICU could not map the text: keep it as it is rather than lose it.
    out.resize(base);
    out.append(piece);
  }
}

std::string map(MapFn fn, std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::size_t cut = text.size() <= kPiece ? text.size() : kPiece;
    while (cut > 0 && cut < text.size() && !utf8::is_boundary(text, cut)) --cut;
    if (cut == 0) cut = kPiece;  // no boundary at all: not UTF-8, cut anywhere
    map_piece(fn, text.substr(0, cut), out);
    text.remove_prefix(cut);
  }
  return out;
}

}  // namespace

Category general_category(char32_t scalar) {
  return static_cast<Category>(u_charType(static_cast<UChar32>(scalar)));
}

std::string to_upper(std::string_view text) { return map(&icu::CaseMap::utf8ToUpper, text); }

std::string to_lower(std::string_view text) { return map(&icu::CaseMap::utf8ToLower, text); }

std::string lower(char32_t scalar) {
  std::string encoded;
  utf8::append(encoded, scalar);
  return to_lower(encoded);
}

bool is_white_space(char32_t scalar) { return u_isUWhiteSpace(static_cast<UChar32>(scalar)) != 0; }

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  utf8::for_each(text, [&](char32_t scalar, std::size_t at, std::size_t length) {
    if (is_white_space(scalar)) return;
    begin = std::min(begin, at);
    end = at + length;
  });
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && !utf8::is_boundary(text, start)) --start;
    auto decoded = utf8::decode(text, start);
    if (!decoded || start + decoded->length != end || !is_white_space(decoded->scalar)) {
      break;
    }
    end = start;
  }
  return text.substr(0, end);
}

}  // namespace tarvex::unicode
