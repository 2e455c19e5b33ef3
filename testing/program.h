// Running a built program from a test: what it is given (arguments,
// environment, standard input, where its output goes, its signal
// dispositions) and how it ended (exit status or signal, both output streams,
// when it started and ended). Every run is given up, and the program killed,
// at one deadline.
// Not thread-safe: a Program belongs to the thread that started it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarvex::test {

// A file of this build tree by its path relative to the tree's top (the
// nearest folder above the running program that holds CMakeCache.txt): the
// form in which CMake hands the tests the paths of the programs they run
// (tarvex_test_path in CMakeLists.txt). A path compiled in whole would differ
// in every checkout, and the compiler cache would compile those tests anew
// for each. A type of its own, so that it cannot be run as it is.
struct BuiltPath {
  const char* relative;
};

// The whole path of `path`; the text stays valid as long as the program runs.
const char* built_path(BuiltPath path);

// How long a test waits for a program before it kills it: longer than the
// programs wait for anything on their own (GDBus gives an unanswered call
// 25 s), so only a program that hangs meets it. Tests that bound a time
// measure it themselves.
inline constexpr std::chrono::seconds kProgramDeadline{90};

// How a program ended and what it wrote.
struct Outcome {
  int status = -1;  // the exit status; -1 when it did not exit by itself in time
  int signal = 0;   // the signal that ended it, if one did
  std::string out;  // standard output, or all the terminal showed
  std::string err;
  std::chrono::steady_clock::time_point started;  // just before it was started
  std::chrono::steady_clock::time_point ended;    // once it was waited for

  std::chrono::steady_clock::duration took() const { return ended - started; }
};

// The program's standard input.
enum class Input : std::uint8_t {
  Empty,     // /dev/null
  Text,      // a pipe giving the text of Launch::text, then its end
  Closed,    // no descriptor 0 at all
  HeldOpen,  // a pipe nobody writes to, closed once the program has ended
};

// Where the program's standard output goes.
enum class Output : std::uint8_t {
  Pipe,      // read into Outcome::out
  Unread,    // a pipe whose reading end is already closed
  File,      // the file of Launch::output_file
  Terminal,  // a new pseudo-terminal holds all three streams; Outcome::out is
             // what it showed, without the CR the terminal puts before each LF
};

// What a program is started with.
class Launch {
 public:
  // The program's path first.
  explicit Launch(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

  // NAME=value entries; without, this process's environment.
  Launch& environment(std::vector<std::string> entries) {
    environment_ = std::move(entries);
    return *this;
  }
  Launch& input(Input input) {
    input_ = input;
    return *this;
  }
  // Input::Text giving `bytes`, written from a thread of its own when they
  // do not fit in the pipe.
  Launch& text(std::string bytes) {
    input_ = Input::Text;
    text_ = std::move(bytes);
    return *this;
  }
  Launch& output(Output output) {
    output_ = output;
    return *this;
  }
  // Output::File: standard output is `path`, opened for writing.
  Launch& output_file(std::string path) {
    output_ = Output::File;
    file_ = std::move(path);
    return *this;
  }
  // Keeps this process's signal dispositions and mask; without, SIGINT,
  // SIGTERM, SIGHUP and SIGPIPE start with their default action and no
  // signal blocked.
  Launch& inherit_signals() {
    inherit_signals_ = true;
    return *this;
  }

 private:
  friend class Program;

  std::vector<std::string> arguments_;
  std::optional<std::vector<std::string>> environment_;
  Input input_ = Input::Empty;
  std::string text_;
  Output output_ = Output::Pipe;
  std::string file_;
  bool inherit_signals_ = false;
};

// A started program. Dropping one not yet finished kills it and waits for it.
class Program {
 public:
  // A failure to start is a test failure; finish() then gives an Outcome
  // with status -1.
  static Program start(Launch launch);

  Program(Program&& other) noexcept;
  Program& operator=(Program&&) = delete;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  // -1 when it could not be started.
  pid_t pid() const { return pid_; }

  // Reads its output until it ends (or kills it at the deadline) and waits
  // for it; `meanwhile`, when given, runs every 20 ms or so until then (an
  // event loop that the program talks to, for one).
  Outcome finish(const std::function<void()>& meanwhile = {});

 private:
  Program() = default;

  pid_t pid_ = -1;
  int out_ = -1;  // reading ends, -1 when there is none
  int err_ = -1;
  int held_input_ = -1;  // the writing end of Input::HeldOpen
  bool terminal_ = false;
  std::chrono::steady_clock::time_point started_;
  std::optional<std::thread> writer_;
};

// Starts the program and finishes it.
Outcome run(Launch launch);

}  // namespace tarvex::test
