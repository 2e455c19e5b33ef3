// A program for the telemetry tests: starts the client the way both programs
// do, then ends as its arguments say.
//   telemetry_child <dsn> <component> <how> [ignored...]
// <dsn> may be empty (reporting off) and may be a plain-http loopback address.
// <how>: "return" (drops the guard), "exit1"/"exit2" (std::exit with the guard
// held), "segv" (a real memory fault), "abort", "throw" (an uncaught
// exception whose text is the last argument), "load-segv" (loads a library,
// waits for the client to notice, then faults). "timed-" in front of "return"
// or "exit1" first prints "ending at <monotonic nanoseconds>" on a line.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "telemetry/client.h"

namespace {

[[noreturn]] void fault() {
  // A page that may not be touched: the store faults without being undefined
  // behaviour to the compiler or to the sanitizers.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) std::abort();
  *static_cast<volatile int*>(page) = 1;
  std::abort();
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): "throw" lets one escape, for the crash reporter
int main(int argc, char** argv) {
  if (argc < 4) return 64;
  std::string_view how = argv[3];
  const bool timed = how.starts_with("timed-");
  if (timed) how.remove_prefix(6);
  auto guard = tarvex::telemetry::detail::start(argv[1], argv[2], "0.1.0",
                                                tarvex::telemetry::Schemes::AlsoLoopbackHttp);
  if (timed) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("ending at %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
    std::fflush(stdout);
  }
  if (how == "return") return 0;
  if (how == "exit1") std::exit(1);
  if (how == "exit2") std::exit(2);
  if (how == "segv") fault();
  if (how == "load-segv") {
    if (dlopen("libanl.so.1", RTLD_NOW | RTLD_LOCAL) == nullptr) return 66;
    std::this_thread::sleep_for(std::chrono::seconds(6));
    fault();
  }
  if (how == "abort") std::abort();
  if (how == "throw") throw std::runtime_error(argv[argc - 1]);
  return 65;
}
