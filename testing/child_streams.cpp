#include "testing/child_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tarvex::test {

ChildStreams read_child_streams(int out, int err, std::chrono::steady_clock::time_point deadline) {
  ChildStreams streams;
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* sinks[2] = {&streams.out, &streams.err};
  int open_fds = (out >= 0 ? 1 : 0) + (err >= 0 ? 1 : 0);
  while (open_fds > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      streams.late = true;
      break;
    }
    if (poll(fds, 2, 100) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  return streams;
}

}  // namespace tarvex::test
