#include "engine/postgres_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>

#include "util/file_descriptor.h"

namespace tarvex::postgres {
namespace {

constexpr std::string_view kInvalid = "Invalid PostgreSQL connection string";
constexpr std::string_view kConnect = "Could not connect to PostgreSQL";

using Clock = std::chrono::steady_clock;

// Keys whose values the connection rules decide; the text's values for them
// are read (sslmode, sslrootcert, connect_timeout) or dropped, never passed
// on as given.
constexpr std::array<std::string_view, 6> kDecidedKeys = {
    "sslmode",    "sslrootcert",     "ssl_min_protocol_version",
    "gssencmode", "client_encoding", "connect_timeout"};

bool decided(std::string_view key) {
  return std::find(kDecidedKeys.begin(), kDecidedKeys.end(), key) != kDecidedKeys.end();
}

std::optional<SslMode> ssl_mode(std::string_view value) {
  if (value == "disable") return SslMode::Disable;
  if (value == "prefer") return SslMode::Prefer;
  // Verification is always full, so the stricter spellings mean the same.
  if (value == "require" || value == "verify-ca" || value == "verify-full") return SslMode::Require;
  return std::nullopt;
}

// libpq's reading of connect_timeout: an integer, blanks around it allowed.
std::optional<long long> timeout_seconds(std::string_view value) {
  auto first = value.find_first_not_of(' ');
  auto last = value.find_last_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  value = value.substr(first, last - first + 1);
  long long n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto comma = list.find(',', start);
    parts.emplace_back(list.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

const std::string* option(const ConnectionSettings& settings, std::string_view key) {
  for (const auto& [k, v] : settings.options) {
    if (k == key) return &v;
  }
  return nullptr;
}

// The value libpq takes for a key the text does not give: its environment
// variable, else its built-in default.
std::string libpq_default(std::string_view key) {
  pq::ConnInfo defaults(PQconndefaults());
  if (!defaults) return {};
  for (const PQconninfoOption* o = defaults.get(); o->keyword != nullptr; ++o) {
    if (key == o->keyword) return o->val != nullptr ? o->val : "";
  }
  return {};
}

std::string effective(const ConnectionSettings& settings, std::string_view key) {
  const std::string* given = option(settings, key);
  return given != nullptr ? *given : libpq_default(key);
}

// True when every server the settings name refuses TLS: each TCP host was
// asked, at least one answered that it offers none and none offered it.
// A Unix socket (libpq never uses TLS there) or a service file (whose hosts
// are not known here) keeps verification on.
bool servers_refuse_tls(const ConnectionSettings& settings) {
  if (!effective(settings, "service").empty()) return false;
  auto hosts = split_list(effective(settings, "host"));
  auto addresses = split_list(effective(settings, "hostaddr"));
  auto ports = split_list(effective(settings, "port"));
  bool refused = false;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    std::string address = i < addresses.size() ? addresses[i] : "";
    if (address.empty()) address = hosts[i];
    if (address.empty() || address.front() == '/' || address.front() == '@') return false;
    std::string port = ports.size() == 1 ? ports[0] : (i < ports.size() ? ports[i] : "");
    if (port.empty()) port = "5432";
    switch (probe_tls(address, port, settings.connect_timeout)) {
      case TlsOffer::Offered:
        return false;
      case TlsOffer::NotOffered:
        refused = true;
        break;
      case TlsOffer::NoAnswer:
        break;
    }
  }
  return refused;
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 24 * 3600 * 1000));
}

// Waits for `events` on fd until the deadline; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, remaining_ms(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

TlsOffer probe_address(const addrinfo& a, Clock::time_point deadline) {
  FileDescriptor s(
      ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol));
  if (s.get() < 0) return TlsOffer::NoAnswer;
  if (::connect(s.get(), a.ai_addr, a.ai_addrlen) != 0) {
    if (errno != EINPROGRESS || !wait_for(s.get(), POLLOUT, deadline)) return TlsOffer::NoAnswer;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      return TlsOffer::NoAnswer;
    }
  }
  // SSLRequest: length 8, then the request code 1234.5679, both big-endian.
  constexpr std::array<unsigned char, 8> request = {0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};
  if (::send(s.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return TlsOffer::NoAnswer;
  }
  char answer = 0;
  while (true) {
    if (!wait_for(s.get(), POLLIN, deadline)) return TlsOffer::NoAnswer;
    ssize_t n = ::recv(s.get(), &answer, 1, 0);
    if (n == 1) break;
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) return TlsOffer::NoAnswer;
  }
  if (answer == 'S') return TlsOffer::Offered;
  if (answer == 'N') return TlsOffer::NotOffered;
  return TlsOffer::NoAnswer;
}

struct AddrInfoFree {
  void operator()(addrinfo* a) const noexcept { ::freeaddrinfo(a); }
};

bool is_sqlstate(std::string_view code) {
  return code.size() == 5 && std::all_of(code.begin(), code.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
         });
}

struct Attempt {
  pq::Connection connection;  // null on failure
  bool timed_out = false;
  std::optional<std::string> sqlstate;
};

// One connection attempt, driven with PQconnectPoll so that the error
// verbosity can be set before the server answers (it makes libpq append the
// server's SQLSTATE to its message) and so that the time-out is ours.
Attempt attempt(const ConnectionSettings& settings, bool tls, const TlsSettings& trust) {
  auto pairs = connection_keywords(settings, tls, trust);
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [k, v] : pairs) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);

  Attempt result;
  pq::Connection conn(PQconnectStartParams(keys.data(), values.data(), 0));
  if (!conn || PQstatus(conn.get()) == CONNECTION_BAD) return result;
  PQsetErrorVerbosity(conn.get(), PQERRORS_SQLSTATE);

  // Each host gets the whole time-out, as libpq gives it.
  std::string host = PQhost(conn.get()) != nullptr ? PQhost(conn.get()) : "";
  std::string port = PQport(conn.get()) != nullptr ? PQport(conn.get()) : "";
  auto deadline = Clock::now() + settings.connect_timeout;
  PostgresPollingStatusType status = PGRES_POLLING_WRITING;
  while (status != PGRES_POLLING_OK) {
    if (status == PGRES_POLLING_FAILED) {
      result.sqlstate = sqlstate_of_message(PQerrorMessage(conn.get()));
      return result;
    }
    std::string now_host = PQhost(conn.get()) != nullptr ? PQhost(conn.get()) : "";
    std::string now_port = PQport(conn.get()) != nullptr ? PQport(conn.get()) : "";
    if (now_host != host || now_port != port) {
      host = std::move(now_host);
      port = std::move(now_port);
      deadline = Clock::now() + settings.connect_timeout;
    }
    short events = status == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    if (PQsocket(conn.get()) < 0) return result;
    if (!wait_for(PQsocket(conn.get()), events, deadline)) {
      result.timed_out = true;
      return result;
    }
    status = PQconnectPoll(conn.get());
  }
  PQsetErrorVerbosity(conn.get(), PQERRORS_DEFAULT);
  result.connection = std::move(conn);
  return result;
}

}  // namespace

std::expected<ConnectionSettings, Error> parse_settings(std::string_view text) {
  std::string copy(text);
  char* message = nullptr;
  pq::ConnInfo parsed(PQconninfoParse(copy.c_str(), &message));
  // The parser's message may quote the text; it is dropped unread.
  if (message != nullptr) PQfreemem(message);
  if (!parsed) return std::unexpected(error::hide(kInvalid));

  ConnectionSettings settings;
  for (const PQconninfoOption* o = parsed.get(); o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    std::string_view key = o->keyword;
    if (key == "sslmode") {
      auto mode = ssl_mode(o->val);
      if (!mode) return std::unexpected(error::hide(kInvalid));
      settings.ssl_mode = *mode;
    } else if (key == "sslrootcert") {
      // Empty means none given, as for libpq.
      if (*o->val != '\0') settings.root_certificates = o->val;
    } else if (key == "connect_timeout") {
      auto seconds = timeout_seconds(o->val);
      if (!seconds) return std::unexpected(error::hide(kInvalid));
      if (*seconds > 0) {
        settings.connect_timeout = std::chrono::seconds(std::min<long long>(*seconds, 86400));
      }
    }
    if (!decided(key)) settings.options.emplace_back(key, o->val);
  }
  return settings;
}

std::vector<std::pair<std::string, std::string>> connection_keywords(
    const ConnectionSettings& settings, bool tls, const TlsSettings& trust) {
  auto pairs = settings.options;
  pairs.emplace_back("connect_timeout", std::to_string(settings.connect_timeout.count()));
  pairs.emplace_back("sslmode", tls ? "verify-full" : "disable");
  pairs.emplace_back("sslrootcert", settings.root_certificates.value_or(trust.root_certificates));
  pairs.emplace_back("ssl_min_protocol_version", "TLSv1.2");
  pairs.emplace_back("gssencmode", "disable");
  pairs.emplace_back("client_encoding", "UTF8");
  return pairs;
}

TlsOffer probe_tls(const std::string& host, const std::string& port,
                   std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return TlsOffer::NoAnswer;
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    TlsOffer offer = probe_address(*a, deadline);
    if (offer != TlsOffer::NoAnswer) return offer;
    if (Clock::now() >= deadline) break;
  }
  return TlsOffer::NoAnswer;
}

std::optional<std::string> sqlstate_of_message(std::string_view message) {
  std::optional<std::string> found;
  std::size_t start = 0;
  while (start < message.size()) {
    auto end = message.find('\n', start);
    std::string_view line = message.substr(start, end - start);
    if (line.size() >= 8 && line.substr(line.size() - 8, 3) == ":  " &&
        is_sqlstate(line.substr(line.size() - 5))) {
      found = std::string(line.substr(line.size() - 5));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return found;
}

std::expected<pq::Connection, Error> connect(const ConnectionSettings& settings,
                                             const TlsSettings& trust) {
  if (settings.ssl_mode != SslMode::Disable) {
    const std::string& anchors = settings.root_certificates.value_or(trust.root_certificates);
    std::FILE* f = std::fopen(anchors.c_str(), "rb");
    if (f == nullptr) return std::unexpected(error::hide("Could not set up TLS"));
    std::fclose(f);
  }
  Attempt made = attempt(settings, settings.ssl_mode != SslMode::Disable, trust);
  // Plain only for prefer, and only when the failure was no refusal by a
  // server (which has spoken over TLS already) and every server says it
  // offers no TLS at all; a certificate that does not verify stays a failure.
  if (!made.connection && settings.ssl_mode == SslMode::Prefer && !made.timed_out &&
      !made.sqlstate && servers_refuse_tls(settings)) {
    made = attempt(settings, false, trust);
  }
  if (!made.connection) {
    return std::unexpected(error::postgres(kConnect, PostgresFailure{made.sqlstate, "", {}, {}}));
  }
  const char* encoding = PQparameterStatus(made.connection.get(), "client_encoding");
  if (encoding == nullptr || std::string_view(encoding) != "UTF8") {
    return std::unexpected(error::message(kConnect));
  }
  return std::move(made.connection);
}

std::expected<std::unique_ptr<PostgresCancelTarget>, Error> PostgresCancelTarget::of(
    PGconn* connection) {
  pq::Cancel cancel(PQgetCancel(connection));
  if (!cancel) return std::unexpected(error::message(kConnect));
  return std::unique_ptr<PostgresCancelTarget>(new PostgresCancelTarget(std::move(cancel)));
}

std::expected<void, Error> PostgresCancelTarget::send_cancel() {
  std::array<char, 256> message{};
  if (PQcancel(cancel_.get(), message.data(), static_cast<int>(message.size())) != 1) {
    return std::unexpected(error::message("Could not cancel the PostgreSQL query"));
  }
  return {};
}

}  // namespace tarvex::postgres
