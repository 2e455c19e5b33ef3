/*
 * Writes and reads application links. query_url and table_url build the link text; the table link
 * percent-encodes each part with encode_segment, and append_segment drops dot parts. parse hands
 * the text to url::parse and checks the scheme, then any query or fragment, then the host, in that
 * order. A query link has its path checked as a UUID; a databases link goes to table, which
 * decodes every segment, matches one of two shapes, checks the database id and requires plain
 * names. Every refusal is one of the fixed messages below, passed through error::hide.
 */
#include "catalogue/deeplink.h"

#include <vector>

#include "engine/escape.h"
#include "util/ascii.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace tarvex::deeplink {
namespace {

// The tests compare these texts word for word, so a change here must also be made in their copies
// in deeplink_test.cpp.
constexpr std::string_view kNotALink = "Not a Tarvex link";
constexpr std::string_view kNotOnlyIdentifier =
    "A Tarvex link carries an identifier and nothing else";
constexpr std::string_view kUnknown = "Unknown Tarvex link";
constexpr std::string_view kBadQuery = "A query link must name one query identifier";
constexpr std::string_view kBadTable =
    "A table link must name one database identifier and one table";
constexpr std::string_view kHiddenName = "A table link must name a table plainly";

// True for a byte that encode_segment writes as %XX. 'a' (0x61) passes through, ' ' (0x20) falls
// below 0x21, and '/' is in the switch, so a table name "a/b" cannot add a path segment.
bool encoded(unsigned char b) {
  if (b < 0x21 || b > 0x7E) return true;  // controls, space, DEL, non-ASCII bytes
  switch (b) {
    case '"':
    case '#':
    case '%':
    case '/':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// One percent-encoded path segment: printable ASCII as itself except space,
// '"', '#', '%', '/', '<', '>', '?', '`', '{' and '}'; everything else as %XX.
std::string encode_segment(std::string_view segment) {
  // Indexed by nibble: for the first byte of "é", 0xC3, b >> 4 is 12 and b & 0x0F is 3, giving
  // "%C3" as the tests expect.
  constexpr const char* kDigits = ascii::kUpperHexDigits;
  std::string out;
  out.reserve(segment.size());
  for (char c : segment) {
    const auto b = static_cast<unsigned char>(c);
    if (encoded(b)) {
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

void append_segment(std::string& out, std::string_view segment) {
  // A reader resolves these segments away, so they are not written; the link then lacks that part
  // and parse refuses it. "..." and an encoded "%2e%2e" are not dot segments and are kept.
  if (segment == "." || segment == "..") return;
  out += '/';
  out += encode_segment(segment);
}

// Not empty and no control, format, line- or paragraph-separator character.
bool plain(std::string_view text) {
  // An empty name fails here, which is how "/tables/" and "/schemas//tables/t" are refused with
  // kHiddenName.
  if (text.empty()) return false;
  bool ok = true;
  // Every code point is visited; there is no early exit once one is found unsafe.
  utf8::for_each(text, [&](char32_t c, std::size_t, std::size_t) {
    if (escape::is_unsafe(c)) ok = false;
  });
  return ok;
}

}  // namespace

std::string query_url(std::string_view query_id) {
  // The id is appended unencoded; parse reads it back only when uuid::parse_lenient accepts it.
  return std::string("tarvex://query/").append(query_id);
}

std::string table_url(std::string_view database_id, std::optional<std::string_view> schema,
                      std::string_view table) {
  std::string out = "tarvex://databases";
  append_segment(out, database_id);
  if (schema) {
    append_segment(out, "schemas");
    append_segment(out, *schema);
  }
  append_segment(out, "tables");
  append_segment(out, table);
  return out;
}

std::expected<Deeplink, Error> parse(std::string_view text) {
  auto link = url::parse(text);
  if (!link || link->scheme != "tarvex") return std::unexpected(error::hide(kNotALink));
  if (link->query || link->fragment) return std::unexpected(error::hide(kNotOnlyIdentifier));
  // A link with no authority, such as "tarvex:query/<id>", has no host.
  if (!link->host) return std::unexpected(error::hide(kUnknown));
  // The host compare is case-sensitive, so "Query" and "%71uery" are unknown. A user or port in
  // the authority is ignored.
  if (*link->host == "databases") return table(*link);
  if (*link->host != "query") return std::unexpected(error::hide(kUnknown));

  // The query path is not percent-decoded, so "%30190…" fails the UUID check even though it
  // decodes to a valid id.
  std::string_view id = link->path;
  while (!id.empty() && id.front() == '/') id.remove_prefix(1);
  // Leading slashes were stripped, so "query//<id>" reads like "query/<id>", but a trailing slash
  // stays and fails. The id is kept as written, upper case or unhyphenated.
  if (!uuid::parse_lenient(id)) return std::unexpected(error::hide(kBadQuery));
  return Deeplink{Deeplink::Query{std::string(id)}};
}

std::expected<Deeplink, Error> table(const url::Url& link) {
  auto refused = [] { return std::unexpected(error::hide(kBadTable)); };
  std::vector<std::string> parts;
  // Each segment is decoded after splitting, so "a%2Fb" stays one part "a/b". Invalid UTF-8, such
  // as "%FF", a lone "%C3" or an encoded surrogate, refuses the link.
  for (std::string_view segment : url::segments(link)) {
    auto decoded = url::percent_decode_utf8(segment);
    if (!decoded) return refused();
    parts.push_back(std::move(*decoded));
  }
  Deeplink::Table result;
  // Only positions matter and the words compare after decoding, so "%74ables" matches, "Tables"
  // does not, and a table named "tables" still reads.
  if (parts.size() == 3 && parts[1] == "tables") {
    result = Deeplink::Table{std::move(parts[0]), std::nullopt, std::move(parts[2])};
  } else if (parts.size() == 5 && parts[1] == "schemas" && parts[3] == "tables") {
    result = Deeplink::Table{std::move(parts[0]), std::move(parts[2]), std::move(parts[4])};
  } else {
    return refused();
  }
  // The id is checked after decoding, so a percent-encoded digit is accepted here, unlike in a
  // query link.
  if (!uuid::parse_lenient(result.database_id)) return refused();
  // Checked only after shape and id, so a wrong shape reports kBadTable even when a name also
  // holds a control character.
  if ((result.schema && !plain(*result.schema)) || !plain(result.table)) {
    return std::unexpected(error::hide(kHiddenName));
  }
  return Deeplink{std::move(result)};
}

}  // namespace tarvex::deeplink
