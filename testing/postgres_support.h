// Test-only helpers for the PostgreSQL tests: the test server's trust
// settings and release, setting up fixtures over a plain libpq connection
// (or trying a statement as another role), unique names
// for the objects a test creates, texts whose parsing the server does not
// interrupt, and a small TCP listener that plays a
// server's first answer to inject connection failures. Included by tests
// only. FakeServer records from its own thread behind a mutex.
#pragma once

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/postgres_connection.h"
#include "testing/services.h"
#include "util/pq.h"

namespace tarvex::test {

inline postgres::TlsSettings trust_of(const PostgresServer& server) {
  return postgres::TlsSettings{server.ca_file};
}

// A key/value connection text for the test server with `extra` appended.
inline std::string key_value_text(const PostgresServer& server, std::string_view extra = "") {
  return fmt::format("host={} port={} user={} password={} dbname={} {}", server.host, server.port,
                     server.user, server.password, server.database, extra);
}

// A URL for the test server that names no CA file of its own, so the trust
// settings it is used with decide whether the server verifies.
inline std::string url_without_ca(const PostgresServer& server) {
  return fmt::format("postgresql://{}:{}@{}:{}/{}?sslmode=require", server.user, server.password,
                     server.host, server.port, server.database);
}

// A name no other test run uses at the same time.
inline std::string unique_name(std::string_view prefix) {
  static std::atomic<int> counter{0};
  return fmt::format("{}_{}_{}", prefix, ::getpid(), counter.fetch_add(1));
}

// Texts whose parsing the server does not interrupt: tens of thousands of
// common table expressions or nested comments take it seconds.
inline std::string many_ctes(int count) {
  std::string sql = "WITH a0 AS (SELECT 1)";
  for (int i = 1; i < count; ++i) sql += fmt::format(", a{} AS (SELECT 1)", i);
  return sql + " SELECT 1";
}
inline std::string nested_comments(int count) {
  std::string sql;
  for (int i = 0; i < count; ++i) sql += "/*";
  sql += " x ";
  for (int i = 0; i < count; ++i) sql += "*/";
  return sql + " SELECT 1";
}

// Runs `sql` over a connection made from `conninfo` (key/value text or a
// URL): the server's or libpq's error message, or empty when it succeeded.
// Notices are dropped.
inline std::string attempt(const std::string& conninfo, const std::string& sql) {
  pq::Connection conn(PQconnectdb(conninfo.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) return PQerrorMessage(conn.get());
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  pq::Result result(PQexec(conn.get(), sql.c_str()));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return {};
  std::string message = PQresultErrorMessage(result.get());
  return message.empty() ? std::string("failed") : message;
}

// The superuser's verified connection text.
inline std::string admin_text(const PostgresServer& server) {
  return fmt::format("{} sslmode=verify-full sslrootcert={}", key_value_text(server),
                     server.ca_file);
}

// Runs `sql` as the superuser over a verified connection; the test fails
// when it does not succeed.
inline void admin(const PostgresServer& server, const std::string& sql) {
  ASSERT_EQ(attempt(admin_text(server), sql), "") << sql;
}

// The server's release as libpq reports it: 150014, 180004, ...; 0 when it
// cannot be reached.
inline int server_version(const PostgresServer& server) {
  pq::Connection conn(PQconnectdb(admin_text(server).c_str()));
  return PQstatus(conn.get()) == CONNECTION_OK ? PQserverVersion(conn.get()) : 0;
}

// A listener on 127.0.0.1 that answers the first 8 bytes of each connection
// with `answer` ('N', 'S', or 0 for no answer) and then closes it; records
// those first 8 bytes of every connection. With `accept` false it never
// accepts, so a client's connection is made by the kernel and then hears
// nothing.
class FakeServer {
 public:
  explicit FakeServer(char answer, bool accept = true)
      : answer_(answer), fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "could not listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(address.sin_port);
    if (accept) thread_ = std::thread([this] { serve(); });
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  ~FakeServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  int port() const { return port_; }

  // The first bytes of each connection so far.
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  static bool is_ssl_request(const std::string& bytes) {
    return bytes == std::string("\x00\x00\x00\x08\x04\xd2\x16\x2f", 8);
  }
  // A protocol 3.0 startup message: length, then 00 03 00 00.
  static bool is_startup(const std::string& bytes) {
    return bytes.size() == 8 && bytes.substr(4) == std::string("\x00\x03\x00\x00", 4);
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string bytes;
      char buffer[8];
      while (bytes.size() < 8) {
        pollfd c{client, POLLIN, 0};
        if (::poll(&c, 1, 2000) <= 0) break;
        ssize_t n = ::recv(client, buffer, 8 - bytes.size(), 0);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        received_.push_back(bytes);
      }
      if (answer_ != 0) ::send(client, &answer_, 1, MSG_NOSIGNAL);
      ::close(client);
    }
  }

  char answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
};

}  // namespace tarvex::test
