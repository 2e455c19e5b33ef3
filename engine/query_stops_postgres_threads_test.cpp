// A run ends soon after its time limit or its cancel in every phase of its
// work on our side: connecting to a server that never answers, checking a
// large text, converting a large cell, waiting for rows that stop coming, and
// a cancel request that cannot be delivered. Each bound is measured from the
// stop (the deadline or the cancel), never from the run's start. RunFn under
// ThreadSanitizer too.
#include <dirent.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/query.h"
#include "engine/query_postgres.h"
#include "testing/postgres_support.h"
#include "testing/temp_dir.h"
#include "util/sqlite.h"

namespace tarvex {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The run of one case under `limit` with `cancel`.
using RunFn = std::function<std::expected<QueryResult, Error>(QueryTimeout, const QueryCancel&)>;

enum class StopBy { Limit, Cancel };

// When the stop comes: after a delay from the start (a cancel; the limit
// comes when it comes), or as the first large value starts converting (the
// cancel then; or the deadline, for which the conversion waits, and which
// counts from the conversion's start when the work before it outlasted the
// limit).
struct When {
  std::chrono::milliseconds delay{0};
  bool at_large_value = false;
};

struct Stopped {
  std::expected<QueryResult, Error> result;
  Clock::duration after_stop{};
  bool large_value_seen = false;
};

Stopped stop_run(const RunFn& run, QueryTimeout limit, StopBy by, When when) {
  QueryCancel cancel;
  const auto started = Clock::now();
  const auto deadline = started + limit.duration();
  // Written on the running thread before the run returns, read after.
  std::optional<Clock::time_point> stopped_at;
  bool seen = false;
  if (when.at_large_value) {
    query::set_large_value_hook([&, handle = cancel.clone()] {
      if (seen) return;
      seen = true;
      if (by == StopBy::Cancel) {
        stopped_at = Clock::now();
        EXPECT_TRUE(handle.cancel().has_value());
      } else {
        stopped_at = std::max(deadline, Clock::now());
        std::this_thread::sleep_until(deadline + 10ms);
      }
    });
  }
  auto running =
      std::async(std::launch::async, [&, handle = cancel.clone()] { return run(limit, handle); });
  if (by == StopBy::Cancel && !when.at_large_value &&
      running.wait_for(when.delay) == std::future_status::timeout) {
    stopped_at = Clock::now();
    // A request the server cannot take fails; the run still stops.
    (void)cancel.cancel();
  }
  auto result = running.get();
  const auto ended = Clock::now();
  query::set_large_value_hook({});
  if (by == StopBy::Limit && !stopped_at) stopped_at = deadline;
  EXPECT_TRUE(stopped_at.has_value()) << "the run ended before its stop";
  return {std::move(result), ended - stopped_at.value_or(ended), seen};
}

struct Case {
  const char* phase;
  RunFn run;
  When when;
  bool large_value = false;  // the stop must come while converting
  // Long enough, for a conversion, for the server to send the value first.
  std::uint32_t limit_seconds = 1;
  // When set, the bound of this case.
  std::optional<Clock::duration> bound = std::nullopt;
};

// Runs each case stopped by the limit and by a cancel; each ends with the
// stop's message within `bound` of the stop.
void expect_stops(const std::vector<Case>& cases, Clock::duration bound) {
  for (const Case& c : cases) {
    const auto limit = *QueryTimeout::seconds(c.limit_seconds);
    for (StopBy by : {StopBy::Limit, StopBy::Cancel}) {
      SCOPED_TRACE(fmt::format("{}, {}", c.phase, by == StopBy::Limit ? "limit" : "cancel"));
      Stopped stopped = stop_run(c.run, limit, by, c.when);
      const auto late =
          std::chrono::duration_cast<std::chrono::milliseconds>(stopped.after_stop).count();
      EXPECT_LT(stopped.after_stop, c.bound.value_or(bound)) << late << " ms after the stop";
      std::cout << c.phase << ", " << (by == StopBy::Limit ? "limit" : "cancel") << ": ended "
                << late << " ms after the stop\n";
      if (c.large_value) {
        EXPECT_TRUE(stopped.large_value_seen);
      }
      ASSERT_FALSE(stopped.result.has_value());
      EXPECT_EQ(stopped.result.error().display(),
                by == StopBy::Limit ? "Query exceeded its time limit" : "Query was cancelled");
    }
  }
}

// A statement of about 10 MB that the read-only check accepts on both
// databases.
std::string ten_megabyte_statement() {
  std::string sql = "SELECT 1 WHERE 1 IN (0";
  while (sql.size() < 10'000'000) sql += ", 0";
  return sql + ")";
}

// How long after the stop a run may end: SQLite stops within a few
// thousand instructions or one mebibyte of conversion, then frees what it
// holds (hundreds of megabytes here, slow under AddressSanitizer);
// PostgreSQL may wait the server's grace of a second before it closes the
// connection. Several times those, for loaded machines and sanitizers.
constexpr Clock::duration kSqliteBound = 4s;
constexpr Clock::duration kPostgresBound = 4s;

class SqliteStops : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (folder_.path() / "data.db").string();
    sqlite3* raw = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    db_.reset(raw);
    ASSERT_EQ(sqlite3_exec(db_.get(), "CREATE TABLE t (v INTEGER)", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }

  RunFn sqlite(std::string sql) const {
    return [this, sql = std::move(sql)](QueryTimeout limit, const QueryCancel& cancel) {
      return query::sqlite(path_, sql, {}, limit, Allowed::All, cancel);
    };
  }

  test::TempDir folder_;
  std::string path_;
  sqlite::Connection db_;
};

TEST_F(SqliteStops, EveryPhaseEndsAtTheLimitOrTheCancel) {
  expect_stops(
      {
          {"converting a 300 MB blob", sqlite("SELECT zeroblob(300000000)"), {0ms, true}, true},
          {"rows that stop coming",
           sqlite("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)"
                  " SELECT x FROM c WHERE x <= 10 OR x > 1000000000000"),
           {300ms}},
      },
      kSqliteBound);
}

TEST_F(SqliteStops, WaitingForAFileAnotherConnectionHoldsEndsAtTheLimitOrTheCancel) {
  // An exclusive lock keeps every reader out (the file keeps its rollback
  // journal), and a reader waits for it up to its busy time-out.
  ASSERT_EQ(sqlite3_exec(db_.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  expect_stops({{"waiting for a locked file", sqlite("SELECT v FROM t"), {300ms}}}, kSqliteBound);
  ASSERT_EQ(sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
}

// The check looks at the run's stop while it scans, so a long text ends at
// the stop too.
TEST_F(SqliteStops, ATenMegabyteCheckEndsAtTheLimitOrTheCancel) {
  expect_stops({{"checking 10 MB", sqlite(ten_megabyte_statement()), {100ms}}}, kSqliteBound);
}

class PostgresStops : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVEX_REQUIRE_POSTGRES(server);
    server_ = &server;
  }

  RunFn postgres(std::string text, std::string sql) const {
    return [this, text = std::move(text), sql = std::move(sql)](QueryTimeout limit,
                                                                const QueryCancel& cancel) {
      return query::postgres(text, sql, {}, limit, Allowed::All, cancel, test::trust_of(*server_));
    };
  }
  RunFn postgres(std::string sql) const { return postgres(test::key_value_text(*server_), sql); }

  const test::PostgresServer* server_ = nullptr;
};

TEST_F(PostgresStops, EveryPhaseEndsAtTheLimitOrTheCancel) {
  // Accepts connections (through the kernel) and never says a word.
  test::FakeServer silent(0, false);
  const std::string silent_text =
      fmt::format("host=127.0.0.1 port={} user=u dbname=d connect_timeout=30", silent.port());
  expect_stops(
      {
          {"connecting to a server that never answers", postgres(silent_text, "SELECT 1"), {300ms}},
          {"rows that stop coming",
           postgres("SELECT g, CASE WHEN g > 100 THEN pg_sleep(60)::text END"
                    " FROM generate_series(1, 200) AS g"),
           {300ms}},
          // 100 MB: the server takes several seconds to build and send it
          // on a loaded machine, all within the limit that is set for it.
          {"converting a 100 MB bytea",
           postgres("SELECT convert_to(repeat('a', 100000000), 'UTF8')"),
           {0ms, true},
           true,
           30},
      },
      kPostgresBound);
}

TEST_F(PostgresStops, ATenMegabyteCheckEndsAtTheLimitOrTheCancel) {
  expect_stops({{"checking 10 MB", postgres(ten_megabyte_statement()), {100ms}}}, kPostgresBound);
}

// Entries of a /proc folder.
int entries(const char* folder) {
  int count = 0;
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return -1;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the folder's own descriptor, while it is read
}

// Forwards the first connection it accepts to the real server; every later
// one (a cancel request) is accepted and never answered, like a server whose
// network stalls after the statement was sent.
class StallAfterFirst {
 public:
  explicit StallAfterFirst(const test::PostgresServer& server)
      : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), server_port_(server.port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "could not listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  StallAfterFirst(const StallAfterFirst&) = delete;
  StallAfterFirst& operator=(const StallAfterFirst&) = delete;
  ~StallAfterFirst() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listener_);
  }

  int port() const { return port_; }
  int stalled() const { return stalled_.load(); }

 private:
  void serve() {
    int client = -1;
    int upstream = -1;
    while (!stop_) {
      std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
      if (client >= 0) {
        fds.push_back({client, POLLIN, 0});
        fds.push_back({upstream, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if ((fds[0].revents & POLLIN) != 0) {
        const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0 && client < 0 && upstream < 0) {
          client = accepted;
          upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          to.sin_port = htons(static_cast<std::uint16_t>(server_port_));
          if (::connect(upstream, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ADD_FAILURE() << "could not reach the server";
          }
          held_.push_back(client);
          held_.push_back(upstream);
        } else if (accepted >= 0) {
          held_.push_back(accepted);
          stalled_.fetch_add(1);
        }
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const int from = fds[i].fd;
        const int to = from == client ? upstream : client;
        char buffer[65536];
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::shutdown(to, SHUT_WR);
          continue;
        }
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t m =
              ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
          if (m <= 0) break;
          sent += m;
        }
      }
    }
  }

  int listener_;
  int server_port_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> stalled_{0};
  std::vector<int> held_;  // the forwarding thread's only, until it is joined
  std::thread thread_;
};

TEST_F(PostgresStops, ACancelRequestThatCannotBeDeliveredIsAbandoned) {
  // ThreadSanitizer starts a thread of its own at the first thread the
  // process makes: that one is there before the count.
  std::thread([] {}).join();
  const int descriptors = entries("/proc/self/fd");
  const int threads = entries("/proc/self/task");
  {
    StallAfterFirst proxy(*server_);
    const std::string text =
        fmt::format("host={} port={} user={} password={} dbname={}", server_->host, proxy.port(),
                    server_->user, server_->password, server_->database);
    QueryCancel cancel;
    std::atomic<bool> sent{false};
    query::set_postgres_send_hook([&](std::string_view step) {
      if (step == "query") sent = true;
    });
    auto running = std::async(std::launch::async, [&, handle = cancel.clone()] {
      return query::postgres(text, "SELECT pg_sleep(60)", {}, QueryTimeout(), Allowed::All, handle,
                             test::trust_of(*server_));
    });
    while (!sent && running.wait_for(10ms) == std::future_status::timeout) {
    }
    const auto cancelled_at = Clock::now();
    auto cancelled = cancel.cancel();
    const auto request_took = Clock::now() - cancelled_at;
    auto result = running.get();
    const auto run_took = Clock::now() - cancelled_at;
    query::set_postgres_send_hook({});

    auto ms = [](Clock::duration d) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    std::cout << "an undeliverable cancel request: given up " << ms(request_took)
              << " ms after the cancel, the run ended " << ms(run_took) << " ms after it\n";
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().display(), "Could not cancel the PostgreSQL query");
    EXPECT_GE(proxy.stalled(), 1);
    EXPECT_LT(request_took, postgres::kCancelDelivery + 3s);
    // The run gives up on the server after its grace, whatever became of
    // the requests.
    EXPECT_LT(run_took, postgres::kCancelDelivery + kPostgresBound);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "Query was cancelled");
  }
  // No thread, process or socket of the requests is left: every thread and
  // descriptor there is now was there before.
  EXPECT_EQ(entries("/proc/self/task"), threads);
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(entries("/proc/self/fd"), descriptors);
}

}  // namespace
}  // namespace tarvex
