// Reads arbitrary bytes as an application link and as PostgreSQL URLs.
// Whatever reads as a link must be written back to a link that reads the
// same; whatever validate_url accepts never names another target than itself
// (a service or a list of hosts cannot be compared at all).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "catalogue/databases.h"
#include "catalogue/deeplink.h"
#include "util/url.h"
#include "util/utf8.h"

namespace {

void check_link(std::string_view text) {
  using tarvex::Deeplink;
  const auto link = tarvex::deeplink::parse(text);
  if (!link) return;
  std::string written;
  if (const auto* query = std::get_if<Deeplink::Query>(&link->value)) {
    written = tarvex::deeplink::query_url(query->id);
  } else {
    const auto& table = std::get<Deeplink::Table>(link->value);
    // A parsed link never holds a dot segment: the parser resolved them.
    if (table.table == "." || table.table == ".." || table.schema == "." || table.schema == "..") {
      std::abort();
    }
    written = tarvex::deeplink::table_url(table.database_id, table.schema, table.table);
  }
  if (!tarvex::utf8::valid(written)) std::abort();
  const auto again = tarvex::deeplink::parse(written);
  if (!again || !(*again == *link)) std::abort();
}

void check_urls(std::string_view text) {
  if (tarvex::databases::validate_url(text)) {
    const auto same = tarvex::databases::same_target(text, text);
    if (!same && same.error().message().find("must name the same") != std::string::npos) {
      std::abort();
    }
    const std::string normal = tarvex::databases::connection_text(text);
    if (!tarvex::databases::validate_url(normal)) std::abort();
  }
  const auto half = text.size() / 2;
  (void)tarvex::databases::same_target(text.substr(0, half), text.substr(half));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_link(text);
  check_urls(text);
  return 0;
}
