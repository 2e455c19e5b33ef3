// The keystroke in the SQL editor as the application has it: the real
// `tarvex-app` process of this build (build/release/bin/tarvex-app), started
// on the X display of the run with a catalogue and SQLite files of the run's
// own, the query `SELECT x, y FROM big` run in it, then 30 letters typed at
// the end of the SQL through the X server's test extension, as a person's
// keys arrive. The process's own CPU counters are read before and after.
//
//   BM_AppKeystroke/N   N rows of 2 columns on screen. Time: the whole
//                       process's CPU per keystroke (all its threads, user
//                       and system, from /proc/<pid>/stat, less what the
//                       process uses idle over as long a time);
//                       "threads_ms_per_key": the same from its threads' own
//                       nanosecond counters; "faults_per_key": its minor page
//                       faults per keystroke; "x_5rows": the ratio of
//                       threads_ms_per_key to the same keystroke with 5 rows
//                       (run first); "result_MB": what the result added to
//                       the process's resident memory.
//
// Needs an X display with the test extension (scripts/bench.sh runs the
// benchmarks under scripts/with-services.sh, which starts one, and the
// keyring the catalogue writes to) and `sqlite3`. The display's libX11 and
// libXtst are looked up at run time.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/temp_folder.h"
#include "catalogue/store.h"

extern char** environ;

namespace {

using namespace tarvex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kKeystrokes = 30;

// The few Xlib and XTest calls needed, by their C signatures.
struct X {
  using Display = void;
  using Window = unsigned long;
  using Atom = unsigned long;
  Display* (*openDisplay)(const char*) = nullptr;
  int (*closeDisplay)(Display*) = nullptr;
  Window (*defaultRootWindow)(Display*) = nullptr;
  int (*queryTree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
  int (*fetchName)(Display*, Window, char**) = nullptr;
  Atom (*internAtom)(Display*, const char*, int) = nullptr;
  int (*getWindowProperty)(Display*, Window, Atom, long, long, int, Atom, Atom*, int*,
                           unsigned long*, unsigned long*, unsigned char**) = nullptr;
  int (*setInputFocus)(Display*, Window, int, unsigned long) = nullptr;
  int (*getInputFocus)(Display*, Window*, int*) = nullptr;
  void* (*setErrorHandler)(int (*)(Display*, void*)) = nullptr;
  unsigned char (*keysymToKeycode)(Display*, unsigned long) = nullptr;
  int (*free)(void*) = nullptr;
  int (*sync)(Display*, int) = nullptr;
  int (*fakeKey)(Display*, unsigned, int, unsigned long) = nullptr;
  Display* display = nullptr;

  static X& instance() {
    static X* x = new X();
    return *x;
  }

  X() {
    void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xlib == nullptr || xtst == nullptr) return;
    const auto find = [](void* library, auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
      return function != nullptr;
    };
    const bool all = find(xlib, openDisplay, "XOpenDisplay") &&
                     find(xlib, closeDisplay, "XCloseDisplay") &&
                     find(xlib, defaultRootWindow, "XDefaultRootWindow") &&
                     find(xlib, queryTree, "XQueryTree") && find(xlib, fetchName, "XFetchName") &&
                     find(xlib, internAtom, "XInternAtom") &&
                     find(xlib, getWindowProperty, "XGetWindowProperty") &&
                     find(xlib, setInputFocus, "XSetInputFocus") &&
                     find(xlib, getInputFocus, "XGetInputFocus") &&
                     find(xlib, setErrorHandler, "XSetErrorHandler") &&
                     find(xlib, keysymToKeycode, "XKeysymToKeycode") && find(xlib, free, "XFree") &&
                     find(xlib, sync, "XSync") && find(xtst, fakeKey, "XTestFakeKeyEvent");
    if (!all) return;
    // A request about a window not yet shown fails; it is tried again, and
    // Xlib's default handler would end the program.
    setErrorHandler([](Display*, void*) { return 0; });
    display = openDisplay(nullptr);
  }

  // The shown window titled "Tarvex" of process `pid`, or 0.
  Window windowOf(pid_t pid) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (queryTree(display, defaultRootWindow(display), &root, &parent, &children, &count) == 0) {
      return 0;
    }
    const Atom pidAtom = internAtom(display, "_NET_WM_PID", 0);
    constexpr Atom kCardinal = 6;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* value = nullptr;
      if (getWindowProperty(display, children[i], pidAtom, 0, 1, 0, kCardinal, &type, &format,
                            &items, &after, &value) == 0 &&
          value != nullptr) {
        const bool ours = items == 1 && format == 32 &&
                          static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid;
        free(value);
        char* name = nullptr;
        if (ours && fetchName(display, children[i], &name) != 0 && name != nullptr) {
          if (std::string(name) == "Tarvex") found = children[i];
          free(name);
        }
      }
    }
    if (children != nullptr) free(children);
    return found;
  }

  // Gives `window` the keyboard (there is no window manager to do it), once
  // it is shown; false when it never takes it.
  bool focus(Window window) {
    constexpr int kRevertToParent = 2;
    for (const auto end = Clock::now() + 20s; Clock::now() < end;) {
      setInputFocus(display, window, kRevertToParent, 0);
      sync(display, 0);
      Window focused = 0;
      int revert = 0;
      getInputFocus(display, &focused, &revert);
      if (focused == window) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Presses the keys `keysyms` in order and releases them in reverse.
  void chord(std::initializer_list<unsigned long> keysyms) {
    std::vector<unsigned> codes;
    for (unsigned long keysym : keysyms) codes.push_back(keysymToKeycode(display, keysym));
    for (unsigned code : codes) fakeKey(display, code, 1, 0);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) fakeKey(display, *code, 0, 0);
    sync(display, 0);
  }
};

constexpr unsigned long kControl = 0xffe3, kShift = 0xffe1, kReturn = 0xff0d, kEnd = 0xff57,
                        kLetterE = 0x65, kLetterA = 0x61;

// What /proc/<pid>/stat tells of a process: its CPU (user and system, every
// thread, in clock ticks) and minor page faults, and whether its main thread
// runs now.
struct ProcessStat {
  std::uint64_t ticks = 0;
  std::uint64_t minorFaults = 0;
  bool running = false;
};

std::optional<ProcessStat> statOf(pid_t pid, bool mainThread = false) {
  std::ifstream file(mainThread ? fmt::format("/proc/{}/task/{}/stat", pid, pid)
                                : fmt::format("/proc/{}/stat", pid));
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The name in parentheses may hold blanks: the fields start after the last
  // parenthesis, with the state (field 3).
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value;) values.push_back(value);
  if (values.size() < 13) return std::nullopt;
  ProcessStat stat;
  stat.running = values[0] == "R";
  stat.minorFaults = std::stoull(values[7]);                       // field 10
  stat.ticks = std::stoull(values[11]) + std::stoull(values[12]);  // fields 14, 15
  return stat;
}

double tickSeconds() { return 1.0 / double(::sysconf(_SC_CLK_TCK)); }

// The CPU time of every thread the process has now, in nanoseconds, from
// /proc/<pid>/task/*/schedstat: finer than clock ticks, but blind to
// threads that have ended.
std::uint64_t threadNanoseconds(pid_t pid) {
  std::uint64_t total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    std::ifstream file(task.path() / "schedstat");
    std::uint64_t ns = 0;
    if (file >> ns) total += ns;
  }
  return total;
}

// The folder of the run: a catalogue with one saved SQLite database per row
// count, each holding `big` with that many rows, and the link of the query
// `SELECT x, y FROM big` saved for each.
struct Setup {
  fs::path folder;
  fs::path dataHome;
  fs::path runtime;

  static Setup& instance() {
    static Setup* setup = new Setup();
    return *setup;
  }

  Setup() {
    // The databases are large: they go with the program.
    folder = tarvex::bench::temp_folder();
    dataHome = folder / "share";
    runtime = folder / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
  }
  ~Setup() = delete;

  // The link of `SELECT x, y FROM big` over `rows` rows.
  std::optional<std::string> linkFor(int rows) {
    const fs::path file = folder / fmt::format("big-{}.sqlite", rows);
    const std::string sql = fmt::format(
        "sqlite3 -bail '{}' \"CREATE TABLE big (x INTEGER PRIMARY KEY, y TEXT); WITH RECURSIVE "
        "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) INSERT INTO big SELECT i, "
        "'item ' || (i * 7919 % 100003) FROM n;\"",
        file.string(), rows);
    if (std::system(sql.c_str()) != 0) return std::nullopt;
    auto store = DatabaseStore::open(dataHome / "Tarvex", Caller::App);
    if (!store) return std::nullopt;
    auto added = store->add(fmt::format("Big {}", rows),
                            DatabaseTarget{DatabaseTarget::Sqlite{file.string()}},
                            // Nothing for the keyring to hold: the
                            // application may run anything on any database.
                            Environment::Production, std::nullopt);
    if (!added) return std::nullopt;
    auto saved = store->save_query(added->id, "SELECT x, y FROM big");
    if (!saved) return std::nullopt;
    return "tarvex://query/" + *saved;
  }
};

fs::path appProgram() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tarvex-app";
}

// One started tarvex-app, ended when this goes.
class App {
 public:
  App(const fs::path& program, const std::string& link, const Setup& setup) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (!text.starts_with("XDG_DATA_HOME=") && !text.starts_with("XDG_RUNTIME_DIR=") &&
          !text.starts_with("QT_QPA_PLATFORM=")) {
        env.emplace_back(text);
      }
    }
    env.push_back("XDG_DATA_HOME=" + setup.dataHome.string());
    // A folder of its own for the single-instance socket: no other running
    // instance takes the link.
    env.push_back("XDG_RUNTIME_DIR=" + setup.runtime.string());
    env.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<std::string> args = {program.string(), link};
    std::vector<char*> argv, envp;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
  }
  ~App() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  pid_t pid() const { return pid_; }

  ProcessStat stat() const { return statOf(pid_).value_or(ProcessStat{}); }

  std::uint64_t residentBytes() const {
    std::ifstream statm(fmt::format("/proc/{}/statm", pid_));
    std::uint64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::uint64_t(::sysconf(_SC_PAGESIZE));
  }

  // Waits until the process has used no CPU for `quiet`, or `limit` passed.
  bool settle(std::chrono::milliseconds quiet, std::chrono::seconds limit) const {
    const auto end = Clock::now() + limit;
    std::uint64_t last = stat().ticks;
    auto since = Clock::now();
    while (Clock::now() < end) {
      std::this_thread::sleep_for(10ms);
      const std::uint64_t now = stat().ticks;
      if (now != last) {
        last = now;
        since = Clock::now();
      } else if (Clock::now() - since >= quiet) {
        return true;
      }
    }
    return false;
  }

  // Waits until the main thread has been asleep at five looks in a row (or
  // 10 seconds passed).
  void mainThreadAsleep() const {
    const auto end = Clock::now() + 10s;
    for (int asleep = 0; asleep < 5 && Clock::now() < end;) {
      std::this_thread::sleep_for(2ms);
      const auto main = statOf(pid_, true);
      asleep = main && !main->running ? asleep + 1 : 0;
    }
  }

 private:
  pid_t pid_ = 0;
};

double g_reference_ns = 0;  // threads' CPU per keystroke with 5 rows, set by the first run

void BM_AppKeystroke(benchmark::State& state) {
  const int rows = int(state.range(0));
  X& x = X::instance();
  if (x.display == nullptr) {
    state.SkipWithError("no X display with the test extension");
    return;
  }
  const fs::path program = appProgram();
  if (!fs::exists(program)) {
    state.SkipWithError("the build's tarvex-app is missing");
    return;
  }
  const std::optional<std::string> link = Setup::instance().linkFor(rows);
  if (!link) {
    state.SkipWithError("the database or its catalogue could not be made");
    return;
  }
  for (auto _ : state) {
    App app(program, *link, Setup::instance());
    X::Window window = 0;
    for (const auto end = Clock::now() + 20s; window == 0 && Clock::now() < end;) {
      std::this_thread::sleep_for(50ms);
      window = x.windowOf(app.pid());
    }
    if (window == 0) {
      state.SkipWithError("the application's window did not appear");
      return;
    }
    if (!x.focus(window)) {
      state.SkipWithError("the application's window did not take the keyboard");
      return;
    }
    app.settle(500ms, 20s);
    const std::uint64_t before = app.residentBytes();
    // Run the saved query, then put the cursor at the end of its text.
    x.chord({kControl, kReturn});
    if (!app.settle(1000ms, 300s)) {
      state.SkipWithError("the query did not end");
      return;
    }
    if (rows >= 1000 && app.residentBytes() < before + std::uint64_t(rows) * 8) {
      state.SkipWithError("the result did not arrive");
      return;
    }
    x.chord({kControl, kShift, kLetterE});
    x.chord({kControl, kEnd});
    app.settle(300ms, 20s);

    // What the process uses idle, over as long as the keystrokes take.
    const auto typing = [&] {
      for (int i = 0; i < kKeystrokes; ++i) {
        x.chord({kLetterA});
        std::this_thread::sleep_for(20ms);
        app.mainThreadAsleep();
      }
      app.settle(300ms, 60s);
    };
    const ProcessStat start = app.stat();
    const std::uint64_t startNs = threadNanoseconds(app.pid());
    const auto begun = Clock::now();
    typing();
    const auto took = Clock::now() - begun;
    const ProcessStat typed = app.stat();
    const std::uint64_t typedNs = threadNanoseconds(app.pid());
    std::this_thread::sleep_for(took);
    const ProcessStat idle = app.stat();
    const std::uint64_t idleNs = threadNanoseconds(app.pid());
    if (::kill(app.pid(), 0) != 0 || typed.ticks == 0) {
      state.SkipWithError("the application ended");
      return;
    }

    // The figure is the ticks of the whole process; the threads' own
    // nanoseconds say the same finer, as long as no thread ended meanwhile.
    const double idleTicks = double(idle.ticks - typed.ticks);
    const double perKey =
        std::max(0.0, double(typed.ticks - start.ticks) - idleTicks) * tickSeconds() / kKeystrokes;
    const double perKeyNs =
        std::max(0.0, double(typedNs - startNs) - double(idleNs - typedNs)) / kKeystrokes;
    state.SetIterationTime(perKey);
    state.counters["threads_ms_per_key"] = perKeyNs / 1e6;
    state.counters["faults_per_key"] =
        double(typed.minorFaults - start.minorFaults) / double(kKeystrokes);
    state.counters["idle_ms"] = idleTicks * tickSeconds() * 1000;
    state.counters["result_MB"] = double(app.residentBytes() - before) / (1024.0 * 1024.0);
    if (rows == 5) g_reference_ns = perKeyNs;
    if (g_reference_ns > 0) state.counters["x_5rows"] = perKeyNs / g_reference_ns;
  }
}

BENCHMARK(BM_AppKeystroke)
    ->Arg(5)
    ->Arg(1'000'000)
    ->Arg(5'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
