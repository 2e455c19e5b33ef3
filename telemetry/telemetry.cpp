#include "telemetry/telemetry.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "telemetry/built_in_dsn.h"
#include "telemetry/client.h"
#include "telemetry/crash.h"
#include "telemetry/delivery.h"
#include "telemetry/images.h"
#include "telemetry/outbox.h"
#include "telemetry/report.h"
#include "util/uuid.h"

namespace tarvex::telemetry {
namespace detail {

// Closing waits this long for queued reports.
constexpr std::chrono::milliseconds kShutdownTime{2000};
// At exit without closing, the worker is only stopped, which takes one of
// its progress checks.
constexpr std::chrono::milliseconds kExitTime{1000};

class Client {
 public:
  static Telemetry start(const Dsn& dsn, std::string_view component, std::string_view version,
                         Schemes schemes);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

 private:
  Client(Identity identity, Session session, CrashTemplate crash, DeliveryConfig config,
         int outbox);
  static void at_exit();

  Identity identity_;
  Session session_;
  CrashTemplate crash_;
  int outbox_ = -1;
  bool capturing_ = false;
  Delivery delivery_;
};

namespace {

// The client of this process, for the exit hook.
std::atomic<Client*> g_client{nullptr};

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string compact_uuid(std::string text) {
  std::erase(text, '-');
  return text;
}

}  // namespace

Client::Client(Identity identity, Session session, CrashTemplate crash, DeliveryConfig config,
               int outbox)
    : identity_(std::move(identity)),
      session_(std::move(session)),
      crash_(std::move(crash)),
      outbox_(outbox),
      delivery_(std::move(config), outbox >= 0 ? dup(outbox) : -1) {}

Telemetry Client::start(const Dsn& dsn, std::string_view component, std::string_view version,
                        Schemes schemes) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  const auto sid = uuid::generate();
  const auto event = uuid::generate();
  if (!sid || !event) return Telemetry();

  Identity identity{fmt::format("tarvex@{}", version), "production", std::string(component)};
  Session session{*sid, unix_now()};
  DeliveryConfig config{
      envelope_url(dsn),
      fmt::format("X-Sentry-Auth: {}",
                  auth_header_value(dsn, fmt::format("{}/{}", kClientName, kClientVersion))),
      choose_proxy(dsn.scheme, [](const char* name) { return std::getenv(name); }),
      schemes == Schemes::AlsoLoopbackHttp,
  };

  CrashTemplate crash = crash_template(identity, session, compact_uuid(*event), contexts(),
                                       debug_meta(loaded_images()));
  int outbox = -1;
  if (const auto cache = cache_home()) outbox = open_outbox(*cache);
  std::unique_ptr<Client> client(new Client(std::move(identity), std::move(session),
                                            std::move(crash), std::move(config), outbox));
  client->delivery_.enqueue(
      session_envelope(client->identity_, client->session_, true, "ok", client->session_.started));
  client->delivery_.start();
  if (outbox >= 0) client->capturing_ = install_crash_capture(outbox, client->crash_);

  static std::once_flag hook;
  std::call_once(hook, [] { std::atexit(at_exit); });
  g_client.store(client.get());
  return Telemetry(std::move(client));
}

Client::~Client() {
  Client* self = this;
  const bool current = g_client.compare_exchange_strong(self, nullptr);
  if (capturing_) uninstall_crash_capture();
  if (current) {
    delivery_.enqueue(session_envelope(identity_, session_, false, "exited", unix_now()));
    delivery_.close(kShutdownTime);
  }
  if (outbox_ >= 0) close(outbox_);
}

void Client::at_exit() {
  // The process ends without the guard being dropped: stop the worker so
  // that it is not inside libcurl while the exit tears the libraries down.
  const auto deadline = std::chrono::steady_clock::now() + kExitTime;
  if (Client* client = g_client.exchange(nullptr)) client->delivery_.abandon(kExitTime);
  Delivery::wait_for_detached(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
      deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{})));
}

Telemetry start(std::string_view dsn, std::string_view component, std::string_view version,
                Schemes schemes) {
  if (dsn.empty()) return Telemetry();
  const std::optional<Dsn> parsed = parse_dsn(dsn, schemes);
  if (!parsed) {
    std::fwrite(kInvalidDsnMessage.data(), 1, kInvalidDsnMessage.size(), stderr);
    std::abort();
  }
  if (g_client.load() != nullptr) return Telemetry();
  try {
    return Client::start(*parsed, component, version, schemes);
  } catch (...) {
    // Out of memory while starting: run without reports rather than not at all.
    return Telemetry();
  }
}

}  // namespace detail

Telemetry::Telemetry() noexcept = default;
Telemetry::Telemetry(std::unique_ptr<detail::Client> client) noexcept
    : client_(std::move(client)) {}
Telemetry::~Telemetry() = default;
Telemetry::Telemetry(Telemetry&& other) noexcept = default;
Telemetry& Telemetry::operator=(Telemetry&& other) noexcept = default;

Telemetry init(std::string_view component, std::string_view version) {
  return detail::start(detail::kBuiltInDsn, component, version, Schemes::HttpsOnly);
}

}  // namespace tarvex::telemetry
