// Crash reporting for both programs: `init` starts our client for the Sentry
// service with the endpoint fixed at build time (the CMake cache variable
// TARVEX_TELEMETRY_DSN) and hands back the guard whose lifetime is the
// lifetime of reporting. Built without an endpoint, the whole library does
// nothing.
//
// Thread-safety: call `init` once per process, on the thread that starts the
// program's work, before anything that might crash. The guard is owned by one
// thread at a time; the client delivers reports from a thread of its own.
#pragma once

#include <memory>
#include <string_view>

namespace tarvex::telemetry {

namespace detail {
class Client;
}

// Holds the started client, or nothing when reporting is off. Neither copied
// nor shared; its owner keeps it for as long as reports are wanted.
class Telemetry {
 public:
  // A guard that holds nothing.
  Telemetry() noexcept;
  // Stops reporting: ends the release-health session and closes the client,
  // waiting at most 300 ms for queued reports to be delivered. Does
  // nothing when the guard holds nothing.
  ~Telemetry();

  Telemetry(Telemetry&& other) noexcept;
  Telemetry& operator=(Telemetry&& other) noexcept;
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  // True when the guard holds a started client.
  bool reporting() const noexcept { return client_ != nullptr; }

 private:
  friend class detail::Client;
  explicit Telemetry(std::unique_ptr<detail::Client> client) noexcept;

  std::unique_ptr<detail::Client> client_;
};

// Starts crash reporting for `component` ("app" or "cli") at `version`
// ("0.1.0"). Built without an endpoint (or with an empty one) it returns a
// guard that holds nothing and does nothing else: no thread, no file, nothing
// read from the environment. With an endpoint that is not a valid Sentry DSN
// it stops the process with a message saying so. Otherwise it captures fatal
// signals, std::terminate and uncaught exceptions into reports, delivers the
// reports a crash left behind, and tags every report with the component.
// Delivery failures are never reported. A second call while a client runs
// gives a guard that holds nothing.
Telemetry init(std::string_view component, std::string_view version);

}  // namespace tarvex::telemetry
