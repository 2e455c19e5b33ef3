// Opening a PostgreSQL connection from a saved connection text: reading the
// text into settings, the TLS rules (disable stays plain; require is verified
// TLS; prefer is verified TLS whenever the server offers TLS and plain only
// when it offers none; verified means chain and host name, against the text's
// own sslrootcert when it names one, else the system bundle), the connect
// time-out, and the libpq cancel target that a QueryCancel holds while a
// statement runs.
// The functions keep no state and may run on any thread; a connection belongs
// to the thread that uses it; a PostgresCancelTarget may be used from any
// thread, also after its connection was closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cancel.h"
#include "engine/error.h"
#include "engine/postgres_tls.h"
#include "util/pq.h"

namespace tarvex::postgres {

enum class SslMode : std::uint8_t { Disable, Prefer, Require };

// A connection text's settings. Holds the password: never shown or logged.
struct ConnectionSettings {
  // The text's own keys and values, in the text's order, without the keys
  // that the connection rules decide (TLS, encoding, time-out).
  std::vector<std::pair<std::string, std::string>> options;
  SslMode ssl_mode = SslMode::Prefer;
  std::chrono::seconds connect_timeout{5};
  // The text's sslrootcert: a file of CA certificates that are this
  // database's trust anchors instead of the TlsSettings' ones.
  std::optional<std::string> root_certificates;
};

// The settings of a connection URL or key/value text; sslmode may be
// disable, prefer (when absent), require, or verify-ca/verify-full (both
// read as require); a missing or non-positive connect_timeout is 5 seconds;
// a non-empty sslrootcert names the trust anchors.
// Anything else fails with "Invalid PostgreSQL connection string" and shows
// nothing of the text.
std::expected<ConnectionSettings, Error> parse_settings(std::string_view text);

// The keywords and values handed to libpq for one attempt: the text's keys,
// then the ones the rules fix, set last so that neither the text nor PG*
// environment variables can change them. The trust anchors are the text's
// sslrootcert, else `trust`'s.
std::vector<std::pair<std::string, std::string>> connection_keywords(
    const ConnectionSettings& settings, bool tls, const TlsSettings& trust);

// What a server answered to a TLS request.
enum class TlsOffer : std::uint8_t { Offered, NotOffered, NoAnswer };

// Sends PostgreSQL's SSLRequest to host:port over a socket of its own and
// reads the one-byte answer, waiting at most `timeout` in all.
TlsOffer probe_tls(const std::string& host, const std::string& port,
                   std::chrono::milliseconds timeout);

// The connection, open, with client_encoding UTF8. Failure: "Could not set
// up TLS" when the trust anchors' file cannot be read, else "Could not
// connect to PostgreSQL" with the SQLSTATE detail when the server refused
// (for example 28P01 for a wrong password).
std::expected<pq::Connection, Error> connect(const ConnectionSettings& settings,
                                             const TlsSettings& trust);

// The SQLSTATE at the end of a libpq message built with PQERRORS_SQLSTATE
// verbosity ("...: FATAL:  28P01"), if any line ends with one.
std::optional<std::string> sqlstate_of_message(std::string_view message);

// A connection's cancel key and address; sending opens a connection of its
// own, so it neither touches nor needs the original connection.
// libpq 15 sends the cancel request without TLS.
class PostgresCancelTarget final : public CancelTarget {
 public:
  // Fails with "Could not connect to PostgreSQL" when libpq has no cancel
  // key for the connection.
  static std::expected<std::unique_ptr<PostgresCancelTarget>, Error> of(PGconn* connection);
  // Failure: "Could not cancel the PostgreSQL query".
  std::expected<void, Error> send_cancel() override;

 private:
  explicit PostgresCancelTarget(pq::Cancel cancel) : cancel_(std::move(cancel)) {}
  pq::Cancel cancel_;
};

}  // namespace tarvex::postgres
