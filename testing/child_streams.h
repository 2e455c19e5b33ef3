// Reading a child process's standard output and error at once, so that it
// never blocks on a full pipe while the test waits on the other one.
#pragma once

#include <chrono>
#include <string>

namespace tarvex::test {

struct ChildStreams {
  std::string out;
  std::string err;
  bool late = false;  // the deadline passed before both pipes were closed
};

// Reads the pipes `out` and `err` (either may be -1: nothing to read) until
// each is closed at its writing end or `deadline` passes. Closes neither.
ChildStreams read_child_streams(
    int out, int err,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace tarvex::test
