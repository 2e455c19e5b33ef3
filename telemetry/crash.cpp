#include "telemetry/crash.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ucontext.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <string_view>
#include <typeinfo>

#include "telemetry/outbox.h"

namespace tarvex::telemetry {
namespace {

constexpr std::array kSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 128;

struct Capture {
  std::atomic<int> outbox{-1};
  std::array<struct sigaction, kSignals.size()> previous{};
  std::terminate_handler previous_terminate = nullptr;
};

Capture g_capture;
// Replaced by the client's worker when images are loaded or unloaded.
std::atomic<const CrashTemplate*> g_template{nullptr};
std::atomic<bool> g_installed{false};
// Set by the first handler that runs, so that a terminate that goes on to
// abort, or a second thread's fault, writes no second report; `g_written`
// once that report is on disk (or has failed).
std::atomic<bool> g_reported{false};
std::atomic<bool> g_written{false};

// Room for the handler on a stack overflow.
alignas(16) char g_alternate_stack[64 * 1024];

// Buffered writes to a descriptor, async-signal-safe.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}

  void put(std::string_view text) {
    for (char c : text) {
      if (used_ == buffer_.size()) flush();
      buffer_[used_++] = c;
    }
  }
  void put_decimal(std::uint64_t value) {
    char digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) put(std::string_view(&digits[--count], 1));
  }
  void put_hex(std::uintptr_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[2 * sizeof value];
    int count = 0;
    do {
      digits[count++] = kDigits[value & 0xf];
      value >>= 4;
    } while (value != 0);
    put("0x");
    while (count > 0) put(std::string_view(&digits[--count], 1));
  }
  // Only the characters of identifiers and mangled names; others become '?'.
  void put_name(const char* name) {
    for (; *name != '\0'; ++name) {
      const char c = *name;
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '.' || c == '$';
      put(std::string_view(plain ? name : "?", 1));
    }
  }
  // True when every byte was written.
  bool flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = write(fd_, buffer_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return !failed_;
  }

 private:
  int fd_;
  std::array<char, 4096> buffer_{};
  std::size_t used_ = 0;
  bool failed_ = false;
};

struct Failure {
  std::string_view type;
  std::string_view value;
  std::string_view mechanism;
  int signal = 0;                        // 0 for std::terminate
  const char* exception_type = nullptr;  // mangled name of an uncaught exception
};

void put_failure(Writer& out, const Failure& failure) {
  out.put("{\"values\":[{\"type\":\"");
  out.put(failure.type);
  out.put("\",\"value\":\"");
  out.put(failure.value);
  if (failure.exception_type != nullptr) out.put_name(failure.exception_type);
  out.put("\",\"mechanism\":{\"type\":\"");
  out.put(failure.mechanism);
  out.put("\",\"handled\":false");
  if (failure.signal != 0) {
    out.put(",\"meta\":{\"signal\":{\"number\":");
    out.put_decimal(static_cast<std::uint64_t>(failure.signal));
    out.put(",\"name\":\"");
    out.put(failure.type);
    out.put("\"}}");
  }
  out.put("},\"stacktrace\":{\"frames\":[");
}

// Frames oldest first, as the service reads them.
void put_frames(Writer& out, void* const* frames, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out.put("{\"instruction_addr\":\"");
    out.put_hex(reinterpret_cast<std::uintptr_t>(frames[i]));
    out.put(i == 0 ? "\"}" : "\"},");
  }
}

std::int64_t now_seconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

// The instruction the signal interrupted.
std::uintptr_t interrupted_address(const void* context) {
  if (context == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// The stack of a signal from the interrupted instruction on, without the
// handler's own frames and the kernel's trampoline; only that instruction
// when the unwinder cannot get past the trampoline.
int signal_frames(void** frames, const void* context) {
  const int count = backtrace(frames, kMaxFrames);
  const std::uintptr_t interrupted = interrupted_address(context);
  int first = interrupted == 0 ? 0 : -1;
  for (int i = 0; i < count && first < 0; ++i) {
    if (reinterpret_cast<std::uintptr_t>(frames[i]) == interrupted) first = i;
  }
  if (first < 0) {
    frames[0] = reinterpret_cast<void*>(interrupted);
    return 1;
  }
  for (int i = first; i < count; ++i) frames[i - first] = frames[i];
  return count - first;
}

// A stack of `count` return addresses, the newest first.
struct Stack {
  void* const* frames;
  int count;
};

// Gives a report that another thread is writing up to two seconds to be
// finished before this thread's fault ends the process.
void wait_for_report() {
  for (int i = 0; i < 200 && !g_written.load(); ++i) {
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

void write_report_once(const Failure& failure, Stack stack);

// Writes the report of the first fatal error; later ones wait for it.
void write_report(const Failure& failure, Stack stack) {
  if (g_reported.exchange(true)) {
    wait_for_report();
    return;
  }
  write_report_once(failure, stack);
  g_written.store(true);
}

void write_report_once(const Failure& failure, Stack stack) {
  const CrashTemplate* crash = g_template.load();
  const int outbox = g_capture.outbox.load();
  if (crash == nullptr || outbox < 0) return;

  const std::int64_t now = now_seconds();
  UtcText timestamp;
  format_utc(now, timestamp);
  const std::string_view when(timestamp.data(), timestamp.size());

  // The name is the event id: 32 hex digits, suffix, ".tmp".
  char final_name[64] = {};
  char partial_name[64] = {};
  std::size_t length = 0;
  for (char c : crash->event_id) final_name[length++] = c;
  for (char c : kReportSuffix) final_name[length++] = c;
  for (std::size_t i = 0; i < length; ++i) partial_name[i] = final_name[i];
  for (char c : std::string_view(".tmp")) partial_name[length++] = c;

  // Whatever sits at the name is taken away, not written through: the report
  // goes only into a new regular file of its own.
  unlinkat(outbox, partial_name, 0);
  const int file =
      openat(outbox, partial_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return;
  Writer out(file);
  out.put(crash->head);
  out.put(when);
  out.put(crash->middle);
  put_failure(out, failure);
  put_frames(out, stack.frames, stack.count);
  out.put("]}}]}}");
  out.put(crash->session_head);
  out.put(when);
  out.put(crash->session_middle);
  out.put_decimal(
      static_cast<std::uint64_t>(now > crash->session_started ? now - crash->session_started : 0));
  out.put(crash->session_tail);
  const bool complete = out.flush() && fsync(file) == 0;
  close(file);
  if (complete) {
    renameat(outbox, partial_name, outbox, final_name);
  } else {
    unlinkat(outbox, partial_name, 0);
  }
}

Failure signal_failure(int signal) {
  switch (signal) {
    case SIGSEGV:
      return {"SIGSEGV", "Segmentation fault", "signalhandler", signal};
    case SIGBUS:
      return {"SIGBUS", "Bus error", "signalhandler", signal};
    case SIGILL:
      return {"SIGILL", "Illegal instruction", "signalhandler", signal};
    case SIGFPE:
      return {"SIGFPE", "Floating-point exception", "signalhandler", signal};
    default:
      return {"SIGABRT", "Aborted", "signalhandler", signal};
  }
}

void on_signal(int signal, siginfo_t* /*info*/, void* context) {
  const int saved_errno = errno;
  void* frames[kMaxFrames];
  write_report(signal_failure(signal), {frames, signal_frames(frames, context)});
  // The default action ends the process: the signal, blocked while this runs,
  // is delivered again as soon as the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
  errno = saved_errno;
}

[[noreturn]] void on_terminate() {
  Failure failure{"std::terminate", "called without an active exception", "terminate"};
  if (const std::type_info* type = abi::__cxa_current_exception_type(); type != nullptr) {
    failure.value = "uncaught exception of type ";
    failure.exception_type = type->name();
  }
  void* frames[kMaxFrames];
  // The newest frame is this handler's own, under the caller of std::terminate.
  write_report(failure, {frames, backtrace(frames, kMaxFrames)});
  if (g_capture.previous_terminate != nullptr) g_capture.previous_terminate();
  std::abort();
}

// A stack of its own for the handler, so that a stack overflow is reported
// too; kept when the thread already has one.
void ensure_alternate_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t ours{};
  ours.ss_sp = g_alternate_stack;
  ours.ss_size = sizeof g_alternate_stack;
  sigaltstack(&ours, nullptr);
}

}  // namespace

bool install_crash_capture(int outbox, const CrashTemplate& crash) {
  if (g_installed.exchange(true)) return false;
  g_capture.outbox.store(outbox);
  g_template.store(&crash);
  // The unwinder lives in libgcc, loaded on first use; load it now, when
  // that may still allocate.
  void* warm_up[1];
  backtrace(warm_up, 1);
  ensure_alternate_stack();
  struct sigaction ours {};
  ours.sa_sigaction = on_signal;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&ours.sa_mask);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &ours, &g_capture.previous[i]);
  }
  g_capture.previous_terminate = std::set_terminate(on_terminate);
  return true;
}

void uninstall_crash_capture() {
  if (!g_installed.load()) return;
  if (std::get_terminate() == on_terminate) std::set_terminate(g_capture.previous_terminate);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
        current.sa_sigaction == on_signal) {
      sigaction(kSignals[i], &g_capture.previous[i], nullptr);
    }
  }
  g_template.store(nullptr);
  g_capture.outbox.store(-1);
  g_installed.store(false);
}

bool replace_crash_template(const CrashTemplate& current, const CrashTemplate& next) {
  const CrashTemplate* expected = &current;
  return g_template.compare_exchange_strong(expected, &next);
}

}  // namespace tarvex::telemetry
