#include "telemetry/delivery.h"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "telemetry/curl_library.h"
#include "telemetry/outbox.h"
#include "telemetry/report.h"

namespace tarvex::telemetry {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kConnectTimeoutMs = 5000;
constexpr long kTransferTimeoutMs = 15000;
constexpr std::chrono::seconds kIdleInterval{5};

enum class Outcome { Delivered, Refused, Failed };

}  // namespace

struct DeliveryState {
  DeliveryConfig config;
  std::string user_agent;
  int outbox = -1;
  std::function<void()> while_idle;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;  // guarded by mutex
  bool stopping = false;          // guarded by mutex
  bool finished = false;          // guarded by mutex

  // Read by the transfer's progress callback without the lock.
  std::atomic<bool> abort{false};
  std::atomic<Clock::rep> deadline{0};  // 0: none yet

  bool past_deadline() const {
    const Clock::rep limit = deadline.load();
    return limit != 0 && Clock::now().time_since_epoch().count() >= limit;
  }
};

namespace {

using Shared = DeliveryState;

// Workers that were still busy when their client closed. Never destroyed,
// since the exit hook reads it while the process tears down.
std::mutex& detached_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<std::shared_ptr<Shared>>& detached() {
  static auto* workers = new std::vector<std::shared_ptr<Shared>>;
  return *workers;
}

// Waits until `shared`'s worker has finished, or until `deadline`.
bool wait_finished(Shared& shared, Clock::time_point deadline) {
  std::unique_lock lock(shared.mutex);
  return shared.changed.wait_until(lock, deadline, [&] { return shared.finished; });
}

int on_progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* shared = static_cast<const Shared*>(data);
  return shared->abort.load() || shared->past_deadline() ? 1 : 0;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// How often a transfer in progress looks at the stop flag and the deadline.
constexpr int kPollMs = 50;

class Sender {
 public:
  explicit Sender(Shared& shared) : shared_(shared), curl_(curl_library()) {
    if (curl_ == nullptr) return;
    handle_ = curl_->easy_init();
    multi_ = curl_->multi_init();
    headers_ = curl_->slist_append(headers_, "Content-Type: application/x-sentry-envelope");
    headers_ = curl_->slist_append(headers_, shared.config.auth_header.c_str());
    headers_ = curl_->slist_append(headers_, "Expect:");
  }
  ~Sender() {
    if (curl_ == nullptr) return;
    if (multi_ != nullptr) curl_->multi_cleanup(multi_);
    if (handle_ != nullptr) curl_->easy_cleanup(handle_);
    curl_->slist_free_all(headers_);
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  Outcome send(const std::string& envelope) {
    if (handle_ == nullptr || multi_ == nullptr || headers_ == nullptr) return Outcome::Failed;
    CURL* h = handle_;
    const CurlLibrary& curl = *curl_;
    const DeliveryConfig& config = shared_.config;
    curl.easy_reset(h);
    long timeout = kTransferTimeoutMs;
    if (const Clock::rep limit = shared_.deadline.load(); limit != 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          Clock::duration(limit) - Clock::now().time_since_epoch());
      timeout = std::max<long>(1, std::min<long>(timeout, static_cast<long>(left.count())));
    }
    bool ok = curl.easy_setopt(h, CURLOPT_URL, config.url.c_str()) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR,
                                config.allow_plain_http ? "http" : "https") == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers_) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(envelope.size())) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_POSTFIELDS, envelope.data()) == CURLE_OK;
    // Every proxy setting is explicit, so no other variable is consulted.
    ok = ok && curl.easy_setopt(h, CURLOPT_PROXY, config.proxy.c_str()) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_NOPROXY, "") == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_XFERINFODATA, &shared_) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, discard) == CURLE_OK;
    ok = ok && curl.easy_setopt(h, CURLOPT_USERAGENT, shared_.user_agent.c_str()) == CURLE_OK;
    if (!ok || !perform()) return Outcome::Failed;
    long status = 0;
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status < 300) return Outcome::Delivered;
    // Too many requests and server errors may pass; other refusals would
    // not change on a second try.
    if (status == 429 || status >= 500) return Outcome::Failed;
    return Outcome::Refused;
  }

 private:
  // Runs the transfer to its end, giving up within a poll interval of a stop
  // or the deadline, however slow the other side is; true when it completed.
  bool perform() {
    const CurlLibrary& curl = *curl_;
    if (curl.multi_add_handle(multi_, handle_) != CURLM_OK) return false;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    bool done = false;
    while (!done) {
      int running = 0;
      if (curl.multi_perform(multi_, &running) != CURLM_OK) break;
      int queued = 0;
      while (CURLMsg* message = curl.multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle_) {
          result = message->data.result;
          done = true;
        }
      }
      if (done || running == 0) break;
      if (shared_.abort.load() || shared_.past_deadline()) break;
      if (curl.multi_poll(multi_, nullptr, 0, kPollMs, nullptr) != CURLM_OK) break;
    }
    curl.multi_remove_handle(multi_, handle_);
    return done && result == CURLE_OK;
  }

  Shared& shared_;
  const CurlLibrary* curl_;
  CURL* handle_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
};

void deliver_outbox(Shared& shared, Sender& sender) {
  for (const std::string& name : pending_reports(shared.outbox)) {
    if (shared.abort.load() || shared.past_deadline()) return;
    const std::optional<std::string> report = read_report(shared.outbox, name);
    if (!report || sender.send(*report) != Outcome::Failed) remove_report(shared.outbox, name);
  }
}

void run(std::shared_ptr<Shared> shared) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  {
    Sender sender(*shared);
    if (shared->outbox >= 0) deliver_outbox(*shared, sender);
    while (true) {
      std::string envelope;
      {
        std::unique_lock lock(shared->mutex);
        const auto ready = [&] { return !shared->queue.empty() || shared->stopping; };
        if (!shared->changed.wait_for(lock, kIdleInterval, ready)) {
          if (shared->while_idle) {
            lock.unlock();
            shared->while_idle();
          }
          continue;
        }
        if (shared->queue.empty() || shared->abort.load() || shared->past_deadline()) break;
        envelope = std::move(shared->queue.front());
        shared->queue.pop_front();
      }
      sender.send(envelope);
    }
  }
  if (shared->outbox >= 0) ::close(shared->outbox);
  {
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
  }
  shared->changed.notify_all();
}

}  // namespace

std::string choose_proxy(std::string_view scheme,
                         const std::function<const char*(const char*)>& getenv) {
  static constexpr const char* kForHttps[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                              "http_proxy"};
  const std::span<const char* const> names =
      scheme == "https" ? std::span<const char* const>(kForHttps)
                        : std::span<const char* const>(kForHttps).subspan(2);
  for (const char* name : names) {
    const char* value = getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

Delivery::Delivery(DeliveryConfig config, int outbox, std::function<void()> while_idle)
    : shared_(std::make_shared<DeliveryState>()) {
  shared_->while_idle = std::move(while_idle);
  shared_->config = std::move(config);
  shared_->user_agent = fmt::format("{}/{}", kClientName, kClientVersion);
  shared_->outbox = outbox;
}

Delivery::~Delivery() { abandon(std::chrono::milliseconds(0)); }

bool Delivery::start() {
  // The worker starts with every signal blocked but those that report a
  // fault in the thread itself.
  sigset_t blocked;
  sigset_t previous;
  sigfillset(&blocked);
  for (int fatal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
    sigdelset(&blocked, fatal);
  }
  pthread_sigmask(SIG_SETMASK, &blocked, &previous);
  try {
    worker_ = std::thread(run, shared_);
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!worker_.joinable() && shared_->outbox >= 0) {
    ::close(shared_->outbox);
    shared_->outbox = -1;
  }
  return worker_.joinable();
}

void Delivery::enqueue(std::string envelope) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->queue.push_back(std::move(envelope));
  }
  shared_->changed.notify_all();
}

void Delivery::close(std::chrono::milliseconds limit) { stop(true, limit); }

void Delivery::abandon(std::chrono::milliseconds limit) { stop(false, limit); }

void Delivery::stop(bool deliver, std::chrono::milliseconds limit) {
  if (!worker_.joinable()) return;
  const Clock::time_point deadline = Clock::now() + limit;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->deadline.store(deadline.time_since_epoch().count());
    if (!deliver) shared_->abort.store(true);
  }
  shared_->changed.notify_all();
  if (wait_finished(*shared_, deadline)) {
    worker_.join();
    return;
  }
  // It holds its own share of the state and ends at its next progress check;
  // the exit hook waits for that.
  shared_->abort.store(true);
  worker_.detach();
  std::lock_guard lock(detached_mutex());
  detached().push_back(shared_);
}

void Delivery::wait_for_detached(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  std::lock_guard lock(detached_mutex());
  for (const std::shared_ptr<Shared>& shared : detached()) wait_finished(*shared, deadline);
}

}  // namespace tarvex::telemetry
