#include "testing/bus_stop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tarvex::test {
namespace {

int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::uint32_t u32(std::string_view bytes, std::size_t at, bool little) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    value |= static_cast<std::uint32_t>(byte) << (little ? 8 * i : 8 * (3 - i));
  }
  return value;
}

// One program's connection: what it sends, read message by message once
// its authentication has ended.
struct Client {
  int program = -1;
  int bus = -1;
  std::string pending;  // from the program, not passed on yet
  bool authenticated = false;
};

}  // namespace

std::unique_ptr<BusStop> BusStop::start(const std::string& bus, pid_t daemon, std::string member,
                                        std::string& why) {
  std::unique_ptr<BusStop> stop(new BusStop());
  const std::string_view prefix = "unix:path=";
  if (!bus.starts_with(prefix)) {
    why = "not a unix:path= address: " + bus;
    return nullptr;
  }
  stop->real_path_ = bus.substr(prefix.size(), bus.find(',') - prefix.size());
  std::string folder = (std::filesystem::temp_directory_path() / "tarvex-bus-stop.XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    why = "no temporary folder";
    return nullptr;
  }
  stop->folder_ = folder;
  const std::string path = folder + "/bus";
  stop->listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (stop->listener_ < 0 ||
      ::bind(stop->listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(stop->listener_, 16) != 0 || ::pipe2(stop->wake_, O_CLOEXEC) != 0) {
    why = "could not listen at " + path;
    return nullptr;
  }
  stop->address_ = "unix:path=" + path;
  stop->daemon_ = daemon;
  stop->member_ = std::move(member);
  stop->thread_ = std::thread([raw = stop.get()] { raw->serve(); });
  return stop;
}

BusStop::~BusStop() {
  if (thread_.joinable()) {
    const char bye = 0;
    (void)::write(wake_[1], &bye, 1);
    thread_.join();
  }
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

void BusStop::serve() {
  std::vector<Client> clients;
  const auto drop = [](Client& client) {
    ::close(client.program);
    ::close(client.bus);
    client.program = client.bus = -1;
  };
  // Passes on every whole message the program sent, stopping the daemon
  // before the first call of the member.
  const auto pass_on = [&](Client& client) {
    if (!client.authenticated) {
      const std::size_t begin = client.pending.find("BEGIN\r\n");
      if (begin == std::string::npos) {
        if (!send_all(client.bus, client.pending)) return false;
        client.pending.clear();
        return true;
      }
      if (!send_all(client.bus, std::string_view(client.pending).substr(0, begin + 7))) {
        return false;
      }
      client.pending.erase(0, begin + 7);
      client.authenticated = true;
    }
    while (client.pending.size() >= 16) {
      const std::string_view bytes = client.pending;
      const bool little = bytes[0] == 'l';
      const std::size_t fields = u32(bytes, 12, little);
      const std::size_t header = (16 + fields + 7) / 8 * 8;
      const std::size_t whole = header + u32(bytes, 4, little);
      if (bytes.size() < whole) break;
      const bool call = bytes[1] == 1;
      if (call && !stopped_.load() &&
          bytes.substr(16, fields).find(member_) != std::string_view::npos) {
        ::kill(daemon_, SIGSTOP);
        stopped_.store(true);
      }
      if (!send_all(client.bus, bytes.substr(0, whole))) return false;
      client.pending.erase(0, whole);
    }
    return true;
  };
  for (;;) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Client& client : clients) {
      fds.push_back({client.program, POLLIN, 0});
      fds.push_back({client.bus, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) break;
    const std::size_t polled = clients.size();
    for (std::size_t i = 0; i < polled; ++i) {
      Client& client = clients[i];
      char buffer[64 * 1024];
      if (fds[2 + 2 * i].revents != 0) {
        const ssize_t got = ::recv(client.program, buffer, sizeof buffer, 0);
        if (got <= 0) {
          drop(client);
          continue;
        }
        client.pending.append(buffer, static_cast<std::size_t>(got));
        if (!pass_on(client)) drop(client);
      }
      if (client.bus >= 0 && fds[3 + 2 * i].revents != 0) {
        const ssize_t got = ::recv(client.bus, buffer, sizeof buffer, 0);
        if (got <= 0 || !send_all(client.program, std::string_view(buffer, got))) drop(client);
      }
    }
    std::erase_if(clients, [](const Client& client) { return client.program < 0; });
    // Only now: the descriptors polled are those of the clients before it.
    if ((fds[1].revents & POLLIN) != 0) {
      const int program = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int bus = program >= 0 ? connect_to(real_path_) : -1;
      if (bus >= 0) {
        clients.push_back(Client{program, bus, {}, false});
      } else if (program >= 0) {
        ::close(program);
      }
    }
  }
  for (Client& client : clients) drop(client);
}

}  // namespace tarvex::test
