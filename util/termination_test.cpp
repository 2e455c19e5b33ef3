/*
 * Tests termination by forking a child for each scenario, because the child must catch, keep and
 * finally die of real signals. in_child returns what the child wrote through a pipe and the signal
 * that ended it. Each test writes a marker at every step, so the text that arrives shows exactly
 * where the child ended.
 */
#include "util/termination.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace tarvex::termination {
namespace {

struct Ended {
  std::string said;  // what the child wrote before it ended
  int signal = 0;    // the signal that ended it, 0 when it exited
};

// Runs `body` in a child process that writes its progress to `out`.
template <typename Body>
Ended in_child(Body body) {
  int pipe_ends[2];
  EXPECT_EQ(pipe(pipe_ends), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    body(pipe_ends[1]);
    // The child calls _exit rather than returning, so it never goes back into the test runner or
    // runs the parent's exit handlers. Reaching this line shows up as signal 0.
    _exit(0);
  }
  // The parent's copy of the write end must be closed, or the read loop below never sees end of
  // file when the child ends.
  close(pipe_ends[1]);
  Ended ended;
  char buffer[64];
  ssize_t n = 0;
  while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
    ended.said.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_ends[0]);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

void say(int fd, const char* text) {
  if (write(fd, text, std::char_traits<char>::length(text)) < 0) _exit(3);
}

TEST(Termination, ASignalDuringAHoldEndsTheProgramWhenTheLastHoldEnds) {
  struct Case {
    const char* what;
    int signal;
    bool from_another_thread;
  };
  for (const Case& c : {Case{"SIGINT", SIGINT, false}, Case{"SIGTERM", SIGTERM, false},
                        Case{"SIGHUP", SIGHUP, false}, Case{"SIGQUIT (Ctrl-\\)", SIGQUIT, false},
                        Case{"SIGTERM on another thread", SIGTERM, true}}) {
    SCOPED_TRACE(c.what);
    const Ended ended = in_child([&](int out) {
      // SIGQUIT's default action dumps core: not here.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      catch_requests();
      {
        const Hold outer;
        {
          const Hold inner;
          say(out, requested() ? "requested;" : "");
          if (c.from_another_thread) {
            std::thread([&] { kill(getpid(), c.signal); }).join();
          } else {
            kill(getpid(), c.signal);
          }
          say(out, requested() ? "held;" : "not kept;");
        }
        say(out, requested() ? "inner ended;" : "lost;");
      }
      say(out, "after;");
    });
    // The expected text has no "requested;" before the kill, then "held;" and "inner ended;" while
    // the outer hold lives, and no "after;", because the child dies as the outer hold ends.
    EXPECT_EQ(ended.said, "held;inner ended;");
    EXPECT_EQ(ended.signal, c.signal);
  }
}

TEST(Termination, OutsideAHoldOrWithoutCatchingASignalEndsTheProgramAtOnce) {
  const Ended caught = in_child([](int out) {
    catch_requests();
    { const Hold hold; }
    kill(getpid(), SIGINT);
    say(out, "after;");
  });
  // The hold ended before the kill, so SIGINT ends the child before anything is written.
  EXPECT_EQ(caught.said, "");
  EXPECT_EQ(caught.signal, SIGINT);

  const Ended uncaught = in_child([](int out) {
    const Hold hold;
    kill(getpid(), SIGTERM);
    say(out, "after;");
  });
  EXPECT_EQ(uncaught.said, "");
  EXPECT_EQ(uncaught.signal, SIGTERM);
}

// Started under nohup, a hang-up is still ignored, hold or not.
TEST(Termination, AnIgnoredSignalStaysIgnored) {
  const Ended ended = in_child([](int out) {
    signal(SIGHUP, SIG_IGN);
    catch_requests();
    {
      const Hold hold;
      kill(getpid(), SIGHUP);
    }
    kill(getpid(), SIGHUP);
    say(out, "after;");
  });
  // SIGHUP was already ignored before catch_requests, so neither kill has any effect and the child
  // exits normally.
  EXPECT_EQ(ended.said, "after;");
  EXPECT_EQ(ended.signal, 0);
}

}  // namespace
}  // namespace tarvex::termination
