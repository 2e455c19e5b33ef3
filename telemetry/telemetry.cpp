#include "telemetry/telemetry.h"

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
#include <vector>

#include "telemetry/built_in_dsn.h"
#include "telemetry/client.h"
#include "telemetry/crash.h"
#include "telemetry/curl_library.h"
#include "telemetry/delivery.h"
#include "telemetry/images.h"
#include "telemetry/outbox.h"
#include "telemetry/report.h"
#include "util/uuid.h"

namespace tarvex::telemetry {
namespace detail {

// Closing waits this long for queued reports: a command's end must not wait
// on a slow network. What is left unsent of the outbox stays there for the
// next start.
constexpr std::chrono::milliseconds kShutdownTime{300};
// At exit without closing, the worker is only stopped, which takes one of
// its poll intervals.
constexpr std::chrono::milliseconds kExitTime{300};

// The crash template of a client, rebuilt when images are loaded or
// unloaded so that a report lists those of the moment. `refresh` runs on the
// client's worker only.
class ImageWatch {
 public:
  ImageWatch(Identity identity, Session session, std::string event_id)
      : identity_(std::move(identity)),
        session_(std::move(session)),
        event_id_(std::move(event_id)),
        contexts_(contexts()),
        homes_(home_folders()) {
    generation_ = image_generation();
    templates_.push_back(build());
  }

  const CrashTemplate& first() const { return *templates_.front(); }

  void refresh() {
    const ImageGeneration now = image_generation();
    if (now == generation_) return;
    std::unique_ptr<CrashTemplate> next = build();
    if (!replace_crash_template(*templates_.back(), *next)) return;
    generation_ = now;
    templates_.push_back(std::move(next));
    // A handler reads a template for a moment only; one replaced two
    // refreshes ago is no longer read.
    if (templates_.size() > kKept) templates_.erase(templates_.begin());
  }

 private:
  static constexpr std::size_t kKept = 3;

  std::unique_ptr<CrashTemplate> build() const {
    return std::make_unique<CrashTemplate>(crash_template(identity_, session_, event_id_, contexts_,
                                                          debug_meta(loaded_images(), homes_)));
  }

  const Identity identity_;
  const Session session_;
  const std::string event_id_;
  const nlohmann::ordered_json contexts_;
  // Image paths are sent without them: they name the user.
  const std::vector<std::string> homes_;
  ImageGeneration generation_;
  std::vector<std::unique_ptr<CrashTemplate>> templates_;
};

class Client {
 public:
  static Telemetry start(const Dsn& dsn, std::string_view component, std::string_view version,
                         Schemes schemes);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

 private:
  Client(Identity identity, Session session, std::shared_ptr<ImageWatch> images,
         DeliveryConfig config, int outbox);
  static void at_exit();

  Identity identity_;
  Session session_;
  // Shared with the worker, which may outlive the client by a moment.
  std::shared_ptr<ImageWatch> images_;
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

Client::Client(Identity identity, Session session, std::shared_ptr<ImageWatch> images,
               DeliveryConfig config, int outbox)
    : identity_(std::move(identity)),
      session_(std::move(session)),
      images_(std::move(images)),
      outbox_(outbox),
      delivery_(std::move(config), outbox >= 0 ? dup(outbox) : -1,
                [images = images_] { images->refresh(); }) {}

Telemetry Client::start(const Dsn& dsn, std::string_view component, std::string_view version,
                        Schemes schemes) {
  // Loaded and set up here, on the starting thread, so that its global
  // state is the process's and goes with the process's exit.
  (void)curl_library();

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

  auto images = std::make_shared<ImageWatch>(identity, session, compact_uuid(*event));
  int outbox = -1;
  if (const auto cache = cache_home()) outbox = open_outbox(*cache);
  std::unique_ptr<Client> client(new Client(std::move(identity), std::move(session),
                                            std::move(images), std::move(config), outbox));
  if (outbox >= 0) client->capturing_ = install_crash_capture(outbox, client->images_->first());
  client->delivery_.enqueue(
      session_envelope(client->identity_, client->session_, true, "ok", client->session_.started));
  client->delivery_.start();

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
