#include "util/termination.h"

#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace tarvex::termination {
namespace {

constexpr std::array kRequests = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The number of live holds above the low byte, the first signal kept during
// them in it (0: none).
constexpr std::uint32_t kOneHold = 1U << 8;
constexpr std::uint32_t kKeptSignalBits = kOneHold - 1;
std::atomic<std::uint32_t> state{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// Ends the program by the signal with its default action. Inside the handler
// the signal is blocked, so it is raised and then let through.
void end_by(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void on_request(int signal) {
  const int saved_errno = errno;
  std::uint32_t current = state.load();
  for (;;) {
    if (current < kOneHold) {
      end_by(signal);
      break;
    }
    if ((current & kKeptSignalBits) != 0) break;  // the first one decides
    if (state.compare_exchange_weak(current, current | static_cast<std::uint32_t>(signal))) break;
  }
  errno = saved_errno;
}

}  // namespace

void catch_requests() {
  struct sigaction ours {};
  ours.sa_handler = on_request;
  ours.sa_flags = SA_RESTART;
  sigemptyset(&ours.sa_mask);
  for (int signal : kRequests) sigaddset(&ours.sa_mask, signal);
  for (int signal : kRequests) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    ::sigaction(signal, &ours, nullptr);
  }
}

bool requested() { return (state.load() & kKeptSignalBits) != 0; }

Hold::Hold() { state.fetch_add(kOneHold); }

Hold::~Hold() {
  std::uint32_t current = state.load();
  std::uint32_t next = 0;
  do {
    // The last hold takes the kept signal with it.
    next = current < 2 * kOneHold ? 0 : current - kOneHold;
  } while (!state.compare_exchange_weak(current, next));
  const int kept = static_cast<int>(current & kKeptSignalBits);
  if (current < 2 * kOneHold && kept != 0) end_by(kept);
}

}  // namespace tarvex::termination
