/*
 * Starts a test's program either on a new pseudo-terminal through forkpty or with pipes and
 * posix_spawnp, then collects its output and how it ended. start wires standard input, output and
 * error as the Launch asks, writes what input fits into the pipe at once, and hands any rest to a
 * writer thread. finish polls both reading ends until they close or the deadline passes, then
 * reaps the child and joins that thread. The destructor kills and reaps a child that was never
 * finished, and built_path resolves paths against the build tree's top folder.
 */
#include "testing/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include "testing/spawn_args.h"

namespace tarvex::test {
namespace {

using Clock = std::chrono::steady_clock;

// The signals a program is started with at their default action.
constexpr int kDefaultSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Resets the descriptor to -1, so a second close_fd on it, as the destructor does after finish,
// does nothing.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Writes what fits into the pipe now, without waiting; the rest.
std::string write_what_fits(int fd, std::string text) {
  const int flags = fcntl(fd, F_GETFL);
  // The pipe is non-blocking only for this loop, so a text larger than the pipe's buffer stops at
  // EAGAIN instead of blocking before the child even exists; the old flags are restored after.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  fcntl(fd, F_SETFL, flags);
  // What was written is dropped from the front: a 100000-byte text into a pipe holding 65536 bytes
  // leaves 34464 bytes for the writer thread.
  text.erase(0, done);
  return text;
}

// Writes `text` and closes `fd`, from a thread of its own: a large text fills
// the pipe before the program reads it. A program that ends without reading
// it all raises SIGPIPE, which is blocked here and taken before the thread
// ends, so it never reaches the test.
std::thread writer(int fd, std::string text) {
  return std::thread([fd, text = std::move(text)] {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask is per thread, so only this thread blocks SIGPIPE; a write into a pipe the program
    // has closed then fails with EPIPE and ends the loop.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
    const timespec none{};
    // A zero timeout takes any SIGPIPE left pending on this thread without waiting.
    while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
    }
  });
}

// In a child of fork: the dispositions and mask posix_spawn would set.
void default_signals_in_child() {
  // Only these four signals are reset, matching the setsigdefault list used on the posix_spawn
  // path.
  for (int s : kDefaultSignals) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

Program Program::start(Launch launch) {
  Program program;
  program.started_ = Clock::now();
  const std::vector<std::string> no_environment;
  const SpawnArgs command(std::move(launch.arguments_),
                          launch.environment_ ? *launch.environment_ : no_environment);
  // With no environment given, the child gets this process's environ; the empty vector only fills
  // SpawnArgs in that case.
  char* const* envp = launch.environment_ ? command.envp() : environ;

  if (launch.output_ == Output::Terminal) {
    int master = -1;
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    // forkpty makes the new terminal the child's standard input, output and error, so no pipes are
    // made on this path and err_ stays -1.
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      if (!launch.inherit_signals_) default_signals_in_child();
      // execve does not search PATH, unlike posix_spawnp below, so on a terminal the first
      // argument must be a path; exit status 127 reports that exec failed.
      execve(command.argv()[0], command.argv(), envp);
      _exit(127);
    }
    EXPECT_GT(pid, 0) << "forkpty: " << std::strerror(errno);
    if (pid < 0) return program;
    program.pid_ = pid;
    program.out_ = master;
    program.terminal_ = true;
    return program;
  }

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  const bool piped_input = launch.input_ == Input::Text || launch.input_ == Input::HeldOpen;
  if (piped_input) {
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  }
  if (launch.output_ != Output::File) {
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  }
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  // With the reading end closed at once, the program's writes to standard output get EPIPE, or
  // SIGPIPE when that signal is at its default action.
  if (launch.output_ == Output::Unread) close_fd(out[0]);
  std::string rest;
  // Written before spawning, so a short text is already waiting in the pipe and needs no thread.
  if (launch.input_ == Input::Text) rest = write_what_fits(in[1], std::move(launch.text_));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  switch (launch.input_) {
    case Input::Empty:
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      break;
    case Input::Closed:
      posix_spawn_file_actions_addclose(&actions, 0);
      break;
    case Input::Text:
    case Input::HeldOpen:
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
      break;
  }
  if (launch.output_ == Output::File) {
    // Opened without O_CREAT, so the file must already exist.
    posix_spawn_file_actions_addopen(&actions, 1, launch.file_.c_str(), O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (!launch.inherit_signals_) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : kDefaultSignals) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, command.argv()[0], &actions, &attributes, command.argv(), envp);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies of the child's ends are closed, so the reading ends see end of file once
  // the program and its children close theirs.
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  EXPECT_EQ(spawned, 0) << command.argv()[0] << ": " << std::strerror(spawned);
  if (spawned == 0) program.pid_ = pid;
  // The reading ends are kept even when spawning failed; finish loops only while pid_ is positive,
  // and the destructor closes them.
  program.out_ = out[0];
  program.err_ = err[0];
  if (launch.input_ == Input::HeldOpen) {
    program.held_input_ = in[1];
  } else if (!rest.empty()) {
    program.writer_.emplace(writer(in[1], std::move(rest)));
  } else {
    // All text is already written, so closing the writing end now gives the program end of file
    // right away.
    close_fd(in[1]);
  }
  return program;
}

Program::Program(Program&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      held_input_(std::exchange(other.held_input_, -1)),
      terminal_(other.terminal_),
      started_(other.started_),
      writer_(std::move(other.writer_)) {
  // Reset so the source's destructor does not call join on a moved-from thread, which is not
  // joinable.
  other.writer_.reset();
}

Program::~Program() {
  if (pid_ > 0) {
    // SIGKILL and a blocking waitpid reap the child, so no zombie outlives the Program.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close_fd(out_);
  close_fd(err_);
  close_fd(held_input_);
  // Joined last: by now the child is dead and the pipe is closed, so the writer's writes fail and
  // it ends.
  if (writer_) writer_->join();
}

Outcome Program::finish(const std::function<void()>& meanwhile) {
  Outcome outcome;
  outcome.started = started_;
  const Clock::time_point deadline = started_ + kProgramDeadline;
  bool late = false;
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  // A stream with no descriptor counts as already done; on a terminal only out_ is open, so the
  // loop ends when the terminal's master side reports its end.
  int open_fds = (out_ >= 0 ? 1 : 0) + (err_ >= 0 ? 1 : 0);
  while (pid_ > 0 && open_fds > 0) {
    if (Clock::now() > deadline) {
      late = true;
      break;
    }
    if (meanwhile) meanwhile();
    // With meanwhile, the wait is shorter so the callback runs about every 20 ms; an entry set to
    // fd -1 is ignored by poll.
    if (poll(fds, 2, meanwhile ? 20 : 100) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // revents also reports POLLHUP, so a closed pipe is read once more and gives 0, which ends
      // that stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        // continue moves to the next stream; the interrupted one is read again on the next round.
        continue;
      } else {
        // The end, or EIO once a program has closed its terminal.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  close_fd(out_);
  close_fd(err_);
  if (pid_ > 0) {
    // Past the deadline the program is killed before the wait, and late keeps status at -1 and
    // signal at 0.
    if (late) kill(pid_, SIGKILL);
    // Closed before the blocking wait, so a program still reading that input gets end of file
    // rather than holding the wait forever.
    close_fd(held_input_);
    int raw = 0;
    pid_t reaped = -1;
    do {
      reaped = waitpid(pid_, &raw, 0);
    } while (reaped < 0 && errno == EINTR);
    // A result is recorded only for a program that ended by itself in time: exit(3) gives status 3
    // and signal 0, while death by SIGSEGV gives status -1 and signal 11.
    if (reaped == pid_ && !late) {
      if (WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
      if (WIFSIGNALED(raw)) outcome.signal = WTERMSIG(raw);
    }
    pid_ = -1;
  }
  close_fd(held_input_);
  if (writer_) {
    writer_->join();
    writer_.reset();
  }
  outcome.ended = Clock::now();
  if (terminal_) {
    std::string& shown = outcome.out;
    for (std::size_t at = shown.find("\r\n"); at != std::string::npos;
         at = shown.find("\r\n", at)) {
      // Only the CR of each CR LF pair is removed and the search resumes at the LF, so
      // "a\r\n\r\nb" becomes "a\n\nb".
      shown.erase(at, 1);
    }
  }
  return outcome;
}

// After finish, pid_ is -1, so destroying the temporary Program kills nothing.
Outcome run(Launch launch) { return Program::start(std::move(launch)).finish(); }

const char* built_path(BuiltPath path) {
  // Found once per process by walking up from the running program's real path, so every call
  // shares one top folder; after the failure the top is empty and paths stay relative.
  static const std::filesystem::path top = [] {
    std::error_code error;
    for (auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
         !folder.empty(); folder = folder.parent_path()) {
      if (std::filesystem::exists(folder / "CMakeCache.txt", error)) return folder;
      // Stops at the root, whose parent is itself, since the loop condition alone would not end
      // there.
      if (folder == folder.parent_path()) break;
    }
    ADD_FAILURE() << "The running test program is not inside a build tree";
    return std::filesystem::path();
  }();
  // Each text made once and kept, so callers may hold the pointer.
  static std::mutex mutex;
  static std::set<std::string> made;
  const std::lock_guard lock(mutex);
  // Set nodes never move, so the returned c_str stays valid for the process; asking twice for the
  // same path returns the same pointer.
  return made.insert((top / path.relative).lexically_normal().string()).first->c_str();
}

}  // namespace tarvex::test
