#include "util/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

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

}  // namespace tarvex::unicode
