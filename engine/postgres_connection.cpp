#include "engine/postgres_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <thread>

#include "engine/query.h"
#include "util/file_descriptor.h"

namespace tarvex::postgres {
namespace {

constexpr std::string_view kConnect = "Could not connect to PostgreSQL";
constexpr std::string_view kCancelFailed = "Could not cancel the PostgreSQL query";

using Clock = std::chrono::steady_clock;

// How often a wait while connecting looks at the run's stop.
constexpr std::chrono::milliseconds kTick{20};

// The calling thread's ConnectTimeCap, if any.
thread_local std::optional<std::chrono::seconds> connect_time_cap;

// Notices and warnings the server sends (RAISE NOTICE, deprecation warnings)
// are no part of a result; libpq's default would print them raw on standard
// error.
void drop_notice(void* /*context*/, const PGresult* /*notice*/) {}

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

// Gives `key` the value when the text leaves it out or empty (libpq reads an
// empty value as none given).
void pin(ConnectionSettings& settings, std::string_view key, const std::string& value) {
  for (auto& [k, v] : settings.options) {
    if (k != key) continue;
    if (v.empty()) v = value;
    return;
  }
  settings.options.emplace_back(key, value);
}

std::string effective(const ConnectionSettings& settings, std::string_view key) {
  const std::string* given = option(settings, key);
  return given != nullptr ? *given : libpq_default(key);
}

TlsOffer probe_tls(const std::string& host, const std::string& port,
                   std::chrono::milliseconds timeout, const RunStop& stop);

// True when every server the settings name refuses TLS: each TCP host was
// asked, at least one answered that it offers none and none offered it.
// A Unix socket (libpq never uses TLS there) or a service file (whose hosts
// are not known here) keeps verification on.
bool servers_refuse_tls(const ConnectionSettings& settings, const RunStop& stop) {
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
    switch (probe_tls(address, port, capped_connect_timeout(settings), stop)) {
      case TlsOffer::Offered:
        return false;
      case TlsOffer::NotOffered:
        refused = true;
        break;
      case TlsOffer::NoAnswer:
        if (stop.reached()) return false;
        break;
    }
  }
  return refused;
}

enum class Wait : std::uint8_t { Ready, TimedOut, Stopped };

// Waits for `events` on fd until `deadline`, looking at `stop` every tick;
// TimedOut also on a failed poll.
Wait wait_for(int fd, short events, Clock::time_point deadline, const RunStop& stop) {
  while (true) {
    const auto now = Clock::now();
    if (stop.reached(now)) return Wait::Stopped;
    if (now >= deadline) return Wait::TimedOut;
    const auto until = std::min({deadline, stop.deadline(), now + kTick});
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>(ms, 0, kTick.count())));
    if (n > 0) return Wait::Ready;
    if (n < 0 && errno != EINTR) return Wait::TimedOut;
  }
}

TlsOffer probe_address(const addrinfo& a, Clock::time_point deadline, const RunStop& stop) {
  FileDescriptor s(
      ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol));
  if (s.get() < 0) return TlsOffer::NoAnswer;
  if (::connect(s.get(), a.ai_addr, a.ai_addrlen) != 0) {
    if (errno != EINPROGRESS || wait_for(s.get(), POLLOUT, deadline, stop) != Wait::Ready) {
      return TlsOffer::NoAnswer;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      return TlsOffer::NoAnswer;
    }
  }
  // SSLRequest: length 8, then the request code 1234.5679, both big-endian.
  constexpr std::array<unsigned char, 8> kRequest = {0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};
  if (::send(s.get(), kRequest.data(), kRequest.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(kRequest.size())) {
    return TlsOffer::NoAnswer;
  }
  char answer = 0;
  while (true) {
    if (wait_for(s.get(), POLLIN, deadline, stop) != Wait::Ready) return TlsOffer::NoAnswer;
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
  bool stopped = false;
  std::optional<std::string> sqlstate;
};

// One connection attempt, driven with PQconnectPoll so that the error
// verbosity can be set before the server answers (it makes libpq append the
// server's SQLSTATE to its message) and so that the time-out and the run's
// stop are ours.
Attempt attempt(const ConnectionSettings& settings, bool tls, const TlsSettings& trust,
                const RunStop& stop) {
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
  // Before anything is read: a server may send notices while connecting.
  PQsetNoticeReceiver(conn.get(), drop_notice, nullptr);
  PQsetErrorVerbosity(conn.get(), PQERRORS_SQLSTATE);
  const auto timeout = capped_connect_timeout(settings);

  // Each host gets the whole time-out, as libpq gives it.
  std::string host = PQhost(conn.get()) != nullptr ? PQhost(conn.get()) : "";
  std::string port = PQport(conn.get()) != nullptr ? PQport(conn.get()) : "";
  auto deadline = Clock::now() + timeout;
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
      deadline = Clock::now() + timeout;
    }
    short events = status == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    if (PQsocket(conn.get()) < 0) return result;
    switch (wait_for(PQsocket(conn.get()), events, deadline, stop)) {
      case Wait::Ready:
        break;
      case Wait::TimedOut:
        result.timed_out = true;
        return result;
      case Wait::Stopped:
        result.stopped = true;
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
  if (!parsed) return std::unexpected(error::hide(kInvalidText));

  ConnectionSettings settings;
  for (const PQconninfoOption* o = parsed.get(); o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    std::string_view key = o->keyword;
    if (key == "sslmode") {
      auto mode = ssl_mode(o->val);
      if (!mode) return std::unexpected(error::hide(kInvalidText));
      settings.ssl_mode = *mode;
    } else if (key == "sslrootcert") {
      // Empty means none given, as for libpq.
      if (*o->val != '\0') settings.root_certificates = o->val;
    } else if (key == "connect_timeout") {
      auto seconds = timeout_seconds(o->val);
      if (!seconds) return std::unexpected(error::hide(kInvalidText));
      if (*seconds > 0) {
        settings.connect_timeout = std::chrono::seconds(std::min<long long>(*seconds, 86400));
      }
    }
    if (!decided(key)) settings.options.emplace_back(key, o->val);
  }
  // Where the text is silent on the port or the database, libpq would take
  // them from PGPORT and PGDATABASE: a saved database is reached where its
  // text says, whatever the environment of the program that opens it, so they
  // are given as libpq's own defaults have them. A service names them itself.
  const std::string* service = option(settings, "service");
  if (service == nullptr || service->empty()) {
    pin(settings, "port", "5432");
    if (const std::string* user = option(settings, "user"); user != nullptr && !user->empty()) {
      pin(settings, "dbname", std::string(*user));
    }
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
  return probe_tls(host, port, timeout, RunStop::never());
}

namespace {

TlsOffer probe_tls(const std::string& host, const std::string& port,
                   std::chrono::milliseconds timeout, const RunStop& stop) {
  auto deadline = Clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return TlsOffer::NoAnswer;
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    TlsOffer offer = probe_address(*a, deadline, stop);
    if (offer != TlsOffer::NoAnswer) return offer;
    if (Clock::now() >= deadline || stop.reached()) break;
  }
  return TlsOffer::NoAnswer;
}

}  // namespace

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
                                             const TlsSettings& trust, const RunStop& stop) {
  if (settings.ssl_mode != SslMode::Disable) {
    const std::string& anchors = settings.root_certificates.value_or(trust.root_certificates);
    std::FILE* f = std::fopen(anchors.c_str(), "rb");
    if (f == nullptr) return std::unexpected(error::hide("Could not set up TLS"));
    std::fclose(f);
  }
  Attempt made = attempt(settings, settings.ssl_mode != SslMode::Disable, trust, stop);
  // Plain only for prefer, and only when the failure was no refusal by a
  // server (which has spoken over TLS already) and every server says it
  // offers no TLS at all; a certificate that does not verify stays a failure.
  if (!made.connection && settings.ssl_mode == SslMode::Prefer && !made.timed_out &&
      !made.stopped && !made.sqlstate && servers_refuse_tls(settings, stop)) {
    made = attempt(settings, false, trust, stop);
  }
  // A failure that comes with the stop is the stop.
  if (made.stopped || (!made.connection && stop.reached())) {
    return std::unexpected(query::stopped(stop.cancel()));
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

ConnectTimeCap::ConnectTimeCap(std::chrono::seconds limit) : outer_(connect_time_cap) {
  connect_time_cap = limit;
}

ConnectTimeCap::~ConnectTimeCap() { connect_time_cap = outer_; }

std::chrono::seconds capped_connect_timeout(const ConnectionSettings& settings) {
  if (connect_time_cap && *connect_time_cap < settings.connect_timeout) return *connect_time_cap;
  return settings.connect_timeout;
}

std::expected<CancelRequest, Error> CancelRequest::send(const PGcancel* cancel) {
  auto* target = const_cast<PGcancel*>(cancel);  // PQcancel only reads it
  // libpq may be loaded on first use: a first call here (without a cancel
  // object PQcancel only says so) finds the function, so that the child calls
  // nothing but PQcancel itself.
  std::array<char, 64> none{};
  (void)PQcancel(nullptr, none.data(), static_cast<int>(none.size()));
  const pid_t child = ::fork();
  if (child < 0) return std::unexpected(error::message(kCancelFailed));
  if (child == 0) {
    // Only async-signal-safe calls from here on. The child keeps no copy of
    // the parent's descriptors, so a connection the parent closes is closed.
    ::close_range(3, ~0U, 0);
    std::array<char, 256> message{};
    ::_exit(PQcancel(target, message.data(), static_cast<int>(message.size())) == 1 ? 0 : 1);
  }
  return CancelRequest(child);
}

CancelRequest::CancelRequest(CancelRequest&& other) noexcept
    : child_(std::exchange(other.child_, -1)), state_(other.state_) {}

CancelRequest& CancelRequest::operator=(CancelRequest&& other) noexcept {
  if (this != &other) {
    end();
    child_ = std::exchange(other.child_, -1);
    state_ = other.state_;
  }
  return *this;
}

CancelRequest::~CancelRequest() { end(); }

void CancelRequest::end() noexcept {
  if (child_ < 0) return;
  ::kill(child_, SIGKILL);
  while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
}

CancelRequest::State CancelRequest::wait_until(Clock::time_point deadline) {
  while (child_ >= 0) {
    int status = 0;
    const pid_t done = ::waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      child_ = -1;
      state_ = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? State::Delivered : State::Failed;
      break;
    }
    if (done < 0 && errno != EINTR) {
      // Reaped elsewhere: what it did is unknown.
      child_ = -1;
      state_ = State::Failed;
      break;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return state_;
}

std::expected<std::unique_ptr<PostgresCancelTarget>, Error> PostgresCancelTarget::of(
    PGconn* connection) {
  pq::Cancel cancel(PQgetCancel(connection));
  if (!cancel) return std::unexpected(error::message(kConnect));
  return std::unique_ptr<PostgresCancelTarget>(new PostgresCancelTarget(std::move(cancel)));
}

std::expected<void, Error> PostgresCancelTarget::send_cancel() {
  auto request = CancelRequest::send(cancel_.get());
  if (!request) return std::unexpected(std::move(request.error()));
  // An undelivered request is ended here, with its child.
  if (request->wait_until(Clock::now() + kCancelDelivery) != CancelRequest::State::Delivered) {
    return std::unexpected(error::message(kCancelFailed));
  }
  return {};
}

}  // namespace tarvex::postgres
