// Application links: tarvex://query/<history id> for a saved query and
// tarvex://databases/<id>[/schemas/<schema>]/tables/<table> for a table of a
// saved database. Writing them, and reading them back from outside input.
// Stateless; safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/error.h"
#include "util/url.h"

namespace tarvex {

// A link as read.
struct Deeplink {
  struct Query {
    std::string id;  // as written in the link
    friend bool operator==(const Query&, const Query&) = default;
  };
  struct Table {
    std::string database_id;  // each percent-decoded
    std::optional<std::string> schema;
    std::string table;
    friend bool operator==(const Table&, const Table&) = default;
  };
  std::variant<Query, Table> value;
  friend bool operator==(const Deeplink&, const Deeplink&) = default;
};

namespace deeplink {

// "tarvex://query/" and the id as given.
std::string query_url(std::string_view query_id);

// The table link, each part one percent-encoded path segment. A part that is
// exactly "." or ".." is left out, as a URL writer must, so such a link does
// not read back.
std::string table_url(std::string_view database_id, std::optional<std::string_view> schema,
                      std::string_view table);

// Reads a link; every refusal is an Error with its message only.
std::expected<Deeplink, Error> parse(std::string_view text);

// The table half of parse, for a parsed URL whose host is "databases".
std::expected<Deeplink, Error> table(const url::Url& link);

}  // namespace deeplink
}  // namespace tarvex
