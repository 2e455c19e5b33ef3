// Delivery of envelopes to the service, from a thread of the client's own:
// first the reports left in the outbox by a crash, then whatever is queued.
// Failures stay here: an envelope that cannot be sent is dropped, and an
// outbox report is kept for the next start unless the service refused it.
//
// The worker blocks every signal but the fatal ones (SIGPIPE among them) and
// libcurl is told never to use signals, so the program's own signal rules
// hold. Enqueue and close from one owning thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace tarvex::telemetry {

struct DeliveryConfig {
  std::string url;                // the envelope endpoint
  std::string auth_header;        // the full "X-Sentry-Auth: ..." header
  std::string proxy;              // the proxy to go through; empty for none
  bool allow_plain_http = false;  // tests' loopback server; otherwise https only
};

// The proxy for an endpoint of `scheme` from the variables (read through
// `getenv`): for https the first set of HTTPS_PROXY, https_proxy, HTTP_PROXY,
// http_proxy; for http the first of HTTP_PROXY, http_proxy. Empty for none.
std::string choose_proxy(std::string_view scheme,
                         const std::function<const char*(const char*)>& getenv);

struct DeliveryState;

class Delivery {
 public:
  // `outbox` is a folder descriptor that the delivery takes over, or -1.
  // `while_idle`, when given, runs on the worker every few seconds while
  // nothing is queued (and never once the delivery is stopping).
  Delivery(DeliveryConfig config, int outbox, std::function<void()> while_idle = {});
  // Abandons the worker if `close` was never called (see `abandon`).
  ~Delivery();
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Starts the worker; false when no thread could be started.
  bool start();
  // Queues an envelope for the worker.
  void enqueue(std::string envelope);
  // Delivers what is queued, waiting at most `limit`; a worker still busy
  // then is told to stop and left to end on its own.
  void close(std::chrono::milliseconds limit);
  // Stops the worker at once, without delivering what is queued, waiting at
  // most `limit` for it to end; used at process exit.
  void abandon(std::chrono::milliseconds limit);

  // Waits at most `limit` in all for the workers that `close` or `abandon`
  // left running to end; used at process exit, so that no worker is inside
  // libcurl while the libraries are torn down.
  static void wait_for_detached(std::chrono::milliseconds limit);

 private:
  void stop(bool deliver, std::chrono::milliseconds limit);

  std::shared_ptr<DeliveryState> shared_;
  std::thread worker_;
};

}  // namespace tarvex::telemetry
