// Parses arbitrary bytes as a URL and checks that whatever parses serializes
// to text that parses, strictly, to the same parts and the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/url.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = tarvex::url::parse(text);
  if (!url) return 0;
  const std::string serialized = tarvex::url::serialize(*url);
  if (!tarvex::utf8::valid(serialized)) std::abort();
  const auto again = tarvex::url::parse_strict(serialized);
  if (!again) std::abort();
  tarvex::url::Url plain = *url;
  plain.stripped_outer = false;
  plain.removed_tab_or_newline = false;
  if (!(*again == plain)) std::abort();
  if (tarvex::url::serialize(*again) != serialized) std::abort();
  for (auto segment : tarvex::url::segments(*url)) {
    if (segment.find('/') != std::string_view::npos) std::abort();
    (void)tarvex::url::percent_decode_utf8(segment);
  }
  return 0;
}
