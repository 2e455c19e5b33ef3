// Sentry DSNs: parsing the endpoint setting and the delivery address and
// authentication header it gives. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex::telemetry {

// Which schemes a DSN may use. Shipped builds take only https; tests may also
// point the client at a plain-http server on the loopback interface.
enum class Schemes : std::uint8_t { HttpsOnly, AlsoLoopbackHttp };

struct Dsn {
  std::string scheme;      // "https", or "http" for a loopback test server
  std::string public_key;  // 32 lower-case hex digits
  std::string host;        // as written; an IPv6 host keeps its brackets
  std::optional<std::uint16_t> port;
  std::string path_prefix;  // "" or "/a/b": the segments before the project
  std::string project_id;   // decimal digits

  friend bool operator==(const Dsn&, const Dsn&) = default;
};

// Parses `scheme://<public key>@<host>[:<port>][/<prefix>...]/<project id>`.
// Nothing for anything else: a missing or malformed key, a secret key, an
// empty host, a bad port, a project that is not all digits, a trailing slash,
// a query, a fragment, blanks.
std::optional<Dsn> parse_dsn(std::string_view text, Schemes schemes);

// Where envelopes go: `<scheme>://<host>[:<port>]<prefix>/api/<project>/envelope/`.
std::string envelope_url(const Dsn& dsn);

// The value of the X-Sentry-Auth header for a client named `client`
// ("tarvex-telemetry/0.1.0").
std::string auth_header_value(const Dsn& dsn, std::string_view client);

}  // namespace tarvex::telemetry
