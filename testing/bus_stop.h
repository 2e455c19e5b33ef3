// Test-only: a stand-in for a session bus that sits between the programs
// under test and the real one. It passes every byte on unchanged, and stops
// the keyring daemon (SIGSTOP) just before it passes on the first method
// call of the given name, so that exactly that call meets a keyring that
// does not answer: the calls before it were answered, it and those after it
// wait in the daemon's queue until the daemon is continued.
// Runs a thread of its own; the object is used by one thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace tarvex::test {

class BusStop {
 public:
  // `bus` is the real bus's address (unix:path=...), `daemon` the keyring's
  // process, `member` the method whose first call stops it. Null when the
  // stand-in could not listen; `why` then says why.
  static std::unique_ptr<BusStop> start(const std::string& bus, pid_t daemon, std::string member,
                                        std::string& why);
  ~BusStop();
  BusStop(const BusStop&) = delete;
  BusStop& operator=(const BusStop&) = delete;

  // The stand-in's address, for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  // Whether the call came and the daemon was stopped.
  bool stopped() const { return stopped_.load(); }

 private:
  BusStop() = default;
  void serve();

  std::string folder_;
  std::string address_;
  std::string real_path_;
  std::string member_;
  pid_t daemon_ = -1;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

}  // namespace tarvex::test
