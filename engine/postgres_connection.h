// Opening a PostgreSQL connection from a saved connection text: reading the
// text into settings, the TLS rules (disable stays plain; require is verified
// TLS; prefer is verified TLS whenever the server offers TLS and plain only
// when it offers none; verified means chain and host name, against the text's
// own sslrootcert when it names one, else the system bundle), the connect
// time-out, connecting under a run's stop, and the cancel request (a
// CancelRequest, and the PostgresCancelTarget that a QueryCancel holds while a
// statement runs).
// The functions keep no state but a ConnectTimeCap of the calling thread and
// may run on any thread; a connection belongs to the thread that uses it; a
// PostgresCancelTarget may be used from any thread, also after its connection
// was closed. Every connection drops the server's notices and warnings: no
// text of the server reaches standard error unescaped.
#pragma once

#include <sys/types.h>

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

inline constexpr std::string_view kInvalidText = "Invalid PostgreSQL connection string";

// The settings of a connection URL or key/value text; sslmode may be
// disable, prefer (when absent), require, or verify-ca/verify-full (both
// read as require); a missing or non-positive connect_timeout is 5 seconds;
// a non-empty sslrootcert names the trust anchors. Unless the text names a
// service, a port and database it leaves out (or empty) are given as libpq's
// defaults, port 5432 and the database named after the text's user, so that
// PGPORT and PGDATABASE cannot move the connection elsewhere.
// Anything else fails with kInvalidText and shows nothing of the text.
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
// up TLS" when the trust anchors' file cannot be read, query::stopped when
// `stop` is reached while connecting (polled every few milliseconds), else
// "Could not connect to PostgreSQL" with the SQLSTATE detail when the server
// refused (for example 28P01 for a wrong password).
std::expected<pq::Connection, Error> connect(const ConnectionSettings& settings,
                                             const TlsSettings& trust,
                                             const RunStop& stop = RunStop::never());

// While it lives, connections opened on the constructing thread give up
// connecting after at most `limit`, whatever their text's connect_timeout
// says: for reads a user waits on and cannot cancel. Caps nest; the
// innermost holds.
class ConnectTimeCap {
 public:
  explicit ConnectTimeCap(std::chrono::seconds limit);
  ConnectTimeCap(const ConnectTimeCap&) = delete;
  ConnectTimeCap& operator=(const ConnectTimeCap&) = delete;
  ~ConnectTimeCap();

 private:
  std::optional<std::chrono::seconds> outer_;
};

// The connect time-out of `settings` under the calling thread's cap.
std::chrono::seconds capped_connect_timeout(const ConnectionSettings& settings);

// One cancel request on its way to a server. libpq's PQcancel blocks until
// the server closes the request's connection, which a server or network that
// stalls never does; so it runs in a child process of its own (PQcancel is
// safe where only async-signal-safe calls may be made, as after fork() in a
// threaded program), and a request that is dropped before it is done is
// ended with its child: no thread and no socket of ours outlive it.
// Belongs to the thread that started it.
class CancelRequest {
 public:
  // Starts sending; fails with "Could not cancel the PostgreSQL query" when
  // no process can be started.
  static std::expected<CancelRequest, Error> send(const PGcancel* cancel);
  CancelRequest(CancelRequest&& other) noexcept;
  CancelRequest& operator=(CancelRequest&& other) noexcept;
  CancelRequest(const CancelRequest&) = delete;
  CancelRequest& operator=(const CancelRequest&) = delete;
  // Ends a request that is not done yet.
  ~CancelRequest();

  enum class State : std::uint8_t { Sending, Delivered, Failed };
  // Waits until the request is done or `deadline` passes.
  State wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  explicit CancelRequest(pid_t child) : child_(child) {}
  void end() noexcept;
  pid_t child_ = -1;  // -1 once reaped
  State state_ = State::Sending;
};

// How long a cancel request may take to reach a server before it is
// abandoned.
inline constexpr std::chrono::seconds kCancelDelivery{2};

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
  // Blocks until the request was delivered, failed, or kCancelDelivery
  // passed. Failure: "Could not cancel the PostgreSQL query".
  std::expected<void, Error> send_cancel() override;

 private:
  explicit PostgresCancelTarget(pq::Cancel cancel) : cancel_(std::move(cancel)) {}
  pq::Cancel cancel_;
};

}  // namespace tarvex::postgres
