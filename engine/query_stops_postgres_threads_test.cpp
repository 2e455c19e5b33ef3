// A run ends soon after its time limit or its cancel in every phase of its
// work on our side: connecting to a server that never answers, checking a
// large text, a large value arriving and converting, waiting for rows that
// stop coming, and a cancel request that cannot be delivered. Each bound is
// measured from the stop (the deadline or the cancel), never from the run's
// start. RunFn under ThreadSanitizer too.
#include <dirent.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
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

const char* name_of(StopBy by) { return by == StopBy::Limit ? "limit" : "cancel"; }

std::string stop_message(StopBy by) {
  return std::string(by == StopBy::Limit ? query::kTimeLimitExceeded : query::kCancelled);
}

long long milliseconds(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

struct Stopped {
  std::expected<QueryResult, Error> result;
  Clock::duration after_stop{};
};

// Runs `run` under `limit`, cancelled `delay` after its start when `by` is
// a cancel.
Stopped stop_run(const RunFn& run, QueryTimeout limit, StopBy by, std::chrono::milliseconds delay) {
  QueryCancel cancel;
  const auto started = Clock::now();
  std::optional<Clock::time_point> stopped_at;
  auto running =
      std::async(std::launch::async, [&, handle = cancel.clone()] { return run(limit, handle); });
  if (by == StopBy::Cancel && running.wait_for(delay) == std::future_status::timeout) {
    stopped_at = Clock::now();
    // A request the server cannot take fails; the run still stops.
    (void)cancel.cancel();
  }
  auto result = running.get();
  const auto ended = Clock::now();
  if (by == StopBy::Limit) stopped_at = started + limit.duration();
  EXPECT_TRUE(stopped_at.has_value()) << "the run ended before its stop";
  return {std::move(result), ended - stopped_at.value_or(ended)};
}

struct Case {
  const char* phase;
  RunFn run;
  // When a cancel comes, from the run's start.
  std::chrono::milliseconds cancel_after;
};

// Runs each case stopped by a limit of a second and by a cancel; each ends
// with the stop's message within `bound` of the stop.
void expect_stops(const std::vector<Case>& cases, Clock::duration bound) {
  const auto limit = *QueryTimeout::seconds(1);
  for (const Case& c : cases) {
    for (StopBy by : {StopBy::Limit, StopBy::Cancel}) {
      SCOPED_TRACE(fmt::format("{}, {}", c.phase, name_of(by)));
      Stopped stopped = stop_run(c.run, limit, by, c.cancel_after);
      const auto late = milliseconds(stopped.after_stop);
      EXPECT_LT(stopped.after_stop, bound) << late << " ms after the stop";
      std::cout << c.phase << ", " << name_of(by) << ": ended " << late << " ms after the stop\n";
      ASSERT_FALSE(stopped.result.has_value());
      EXPECT_EQ(stopped.result.error().display(), stop_message(by));
    }
  }
}

// Where a large value is in its run: arriving from the server (its first
// bytes read, the rest still to come), or converting into its cell.
enum class Phase { Arriving, Converting };

// When each phase of a run's large value began and when the run ended, as
// seen on the running thread.
struct Timeline {
  Clock::time_point started;
  std::optional<Clock::time_point> arriving;
  std::optional<Clock::time_point> converting;
  Clock::time_point ended;

  std::optional<Clock::time_point> at(Phase phase) const {
    return phase == Phase::Arriving ? arriving : converting;
  }
  // When each phase began and the run ended, from its start.
  std::string describe() const {
    auto from_start = [&](std::optional<Clock::time_point> at) {
      return at ? fmt::format("{} ms", milliseconds(*at - started)) : std::string("never");
    };
    return fmt::format("arriving at {}, converting at {}, ended at {}", from_start(arriving),
                       from_start(converting), from_start(ended));
  }
  // How long `phase` took, up to the next phase or the end of the run.
  std::optional<Clock::duration> span(Phase phase) const {
    const auto from = at(phase);
    const auto to = phase == Phase::Arriving ? converting : std::optional(ended);
    if (!from || !to) return std::nullopt;
    return *to - *from;
  }
};

struct BigRun {
  std::expected<QueryResult, Error> result;
  Timeline timeline;
  std::optional<Clock::time_point> stopped_at;
  // False when the phase never came, or its limit came before the phase
  // could be stopped as it should.
  bool in_time = false;
};

// How far into a value's arrival a stop comes: the run is reading again by
// then, long before the value is in.
constexpr auto kIntoArrival = 50ms;

// Runs `run` under `limit`; with `by`, stopped while its large value is in
// `phase`. A cancel comes from this thread, as it would from another part of
// the program: kIntoArrival after the value began to arrive, or as it starts
// converting (the conversion then waits for it). The limit is made to fall
// kIntoArrival into the arrival (the running thread waits until then before
// it reads on; a value that begins to arrive later is not in time), or
// before the conversion (which waits for it; when the work before it
// outlasted the limit, the stop counts from the conversion's start).
BigRun run_big(const RunFn& run, QueryTimeout limit, Phase phase, std::optional<StopBy> by) {
  QueryCancel cancel;
  Timeline t;
  t.started = Clock::now();
  const auto deadline = t.started + limit.duration();
  // Written on the running thread before the run returns (the limit), or
  // on this one (a cancel).
  std::optional<Clock::time_point> stopped_at;
  bool in_time = true;  // written as stopped_at
  std::promise<void> reached;
  auto phase_reached = reached.get_future();
  auto at_phase = [&, handle = cancel.clone()](Phase which) {
    if (which != phase || !by) return;
    if (*by == StopBy::Cancel) {
      reached.set_value();
      if (phase == Phase::Converting) {
        while (!handle.is_cancelled()) std::this_thread::sleep_for(1ms);
      }
    } else if (phase == Phase::Arriving) {
      stopped_at = deadline;
      in_time = Clock::now() < deadline - kIntoArrival;
      std::this_thread::sleep_until(deadline - kIntoArrival);
    } else {
      stopped_at = std::max(deadline, Clock::now());
      std::this_thread::sleep_until(deadline + 10ms);
    }
  };
  query::set_postgres_arrival_hook([&](std::string_view step) {
    if (step != "query" || t.arriving) return;
    t.arriving = Clock::now();
    at_phase(Phase::Arriving);
  });
  query::set_large_value_hook([&] {
    if (t.converting) return;
    t.converting = Clock::now();
    at_phase(Phase::Converting);
  });
  auto running = std::async(std::launch::async, [&, handle = cancel.clone()] {
    auto result = run(limit, handle);
    t.ended = Clock::now();
    return result;
  });
  if (by == StopBy::Cancel) {
    while (phase_reached.wait_for(1ms) == std::future_status::timeout &&
           running.wait_for(0ms) == std::future_status::timeout) {
    }
    if (phase_reached.wait_for(0ms) == std::future_status::ready) {
      if (phase == Phase::Arriving) std::this_thread::sleep_for(kIntoArrival);
      stopped_at = Clock::now();
      // The request's delivery is not waited for by the run.
      (void)cancel.cancel();
    }
  }
  auto result = running.get();
  query::set_postgres_arrival_hook({});
  query::set_large_value_hook({});
  if (by == StopBy::Limit && !stopped_at) stopped_at = deadline;
  return {std::move(result), t, stopped_at, in_time && t.at(phase).has_value()};
}

struct BigCase {
  const char* value;
  RunFn run;
  std::vector<Phase> phases;
  // When set, how many of the server's sessions still run the case's
  // statement.
  std::function<int()> sessions = nullptr;
};

// A stop must save at least this share of the work left: a stop in a phase
// ends the run within 1 / kShare of what the phase takes unstopped.
constexpr int kShare = 2;

// The limit of a run stopped by the limit in a phase is whole seconds, a
// second past the phase's start in the reference run at first, doubled
// (this many times at most) while the run, slower than the reference, meets
// its limit before the phase.
constexpr int kLimitTries = 3;
// The limit of the reference and of a cancelled run: a machine whose cores
// are shared with other work can take minutes to build a large value.
const QueryTimeout kNoLimit = *QueryTimeout::seconds(3600);

// Runs each case unstopped first: how long each of its phases takes on this
// machine now is the reference (loads and sanitizers slow it as they slow
// the stop). Then stopped by the limit and by a cancel in each phase, it
// must end with the stop's message within 1 / kShare of the reference after
// its stop.
void expect_big_stops(const std::vector<BigCase>& cases) {
  for (const BigCase& c : cases) {
    SCOPED_TRACE(c.value);
    const BigRun reference = run_big(c.run, kNoLimit, c.phases.front(), std::nullopt);
    ASSERT_TRUE(reference.result.has_value()) << reference.result.error().display();
    for (Phase phase : c.phases) {
      const char* name = phase == Phase::Arriving ? "arriving" : "converting";
      SCOPED_TRACE(name);
      const auto span = reference.timeline.span(phase);
      ASSERT_TRUE(span.has_value()) << "the unstopped run had no such phase";
      const auto before = *reference.timeline.at(phase) - reference.timeline.started;
      for (StopBy by : {StopBy::Limit, StopBy::Cancel}) {
        SCOPED_TRACE(name_of(by));
        std::optional<BigRun> run;
        if (by == StopBy::Cancel) {
          run.emplace(run_big(c.run, kNoLimit, phase, by));
        } else {
          auto seconds = std::chrono::ceil<std::chrono::seconds>(before) + 1s;
          for (int tries = 0; tries < kLimitTries && !(run && run->in_time); ++tries) {
            if (run) {
              std::cout << c.value << ", " << name << ", a limit of " << seconds.count()
                        << " s: met before the phase\n";
              seconds *= 2;
            }
            const auto limit = *QueryTimeout::seconds(static_cast<std::uint32_t>(seconds.count()));
            run.emplace(run_big(c.run, limit, phase, by));
          }
        }
        const BigRun& stopped = *run;
        EXPECT_TRUE(stopped.in_time) << "the stop came before the phase";
        ASSERT_TRUE(stopped.stopped_at.has_value()) << "the run ended before its stop";
        const auto after_stop = stopped.timeline.ended - *stopped.stopped_at;
        std::cout << c.value << ", " << name << ", " << name_of(by) << ": ended "
                  << milliseconds(after_stop) << " ms after the stop; unstopped, the phase took "
                  << milliseconds(*span) << " ms (" << stopped.timeline.describe() << ")\n";
        EXPECT_LT(after_stop, *span / kShare) << milliseconds(after_stop) << " ms after the stop";
        ASSERT_FALSE(stopped.result.has_value());
        EXPECT_EQ(stopped.result.error().display(), stop_message(by));
        if (!c.sessions) continue;
        // The server gives the statement up too, well within what the phase
        // takes: no session of it is left waiting to send the rest.
        const auto since = Clock::now();
        while (c.sessions() > 0 && Clock::now() - since < *span) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(c.sessions(), 0)
            << "the server still ran the statement "
            << milliseconds(Clock::now() - stopped.timeline.ended) << " ms after the run ended";
      }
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
// thousand instructions; PostgreSQL may wait the server's grace of a second
// before it closes the connection. Several times those, for loaded machines
// and sanitizers.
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
          {"rows that stop coming",
           sqlite("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)"
                  " SELECT x FROM c WHERE x <= 10 OR x > 1000000000000"),
           300ms},
      },
      kSqliteBound);
}

TEST_F(SqliteStops, WaitingForAFileAnotherConnectionHoldsEndsAtTheLimitOrTheCancel) {
  // An exclusive lock keeps every reader out (the file keeps its rollback
  // journal), and a reader waits for it up to its busy time-out.
  ASSERT_EQ(sqlite3_exec(db_.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  expect_stops({{"waiting for a locked file", sqlite("SELECT v FROM t"), 300ms}}, kSqliteBound);
  ASSERT_EQ(sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
}

// The check looks at the run's stop while it scans, so a long text ends at
// the stop too.
TEST_F(SqliteStops, ATenMegabyteCheckEndsAtTheLimitOrTheCancel) {
  expect_stops({{"checking 10 MB", sqlite(ten_megabyte_statement()), 100ms}}, kSqliteBound);
}

// A value of 120 MB read from a table, stopped while it converts (SQLite
// reads it whole within one step, which looks at no stop).
TEST_F(SqliteStops, ABigValueEndsSoonAfterTheLimitOrTheCancel) {
  ASSERT_EQ(sqlite3_exec(db_.get(),
                         "CREATE TABLE big (b BLOB); INSERT INTO big VALUES (zeroblob(120000000))",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  expect_big_stops({{"a 120 MB blob", sqlite("SELECT b FROM big"), {Phase::Converting}}});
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

  // How many of the server's other sessions run `sql` or are left from it.
  int sessions_running(const std::string& sql) const {
    pq::Connection conn(PQconnectdb(test::admin_text(*server_).c_str()));
    const char* values[] = {sql.c_str()};
    pq::Result r(PQexecParams(
        conn.get(),
        "SELECT count(*) FROM pg_stat_activity WHERE query = $1 AND pid <> pg_backend_pid()", 1,
        nullptr, values, nullptr, nullptr, 0));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r.get(), 0, 0)) : -1;
  }

  const test::PostgresServer* server_ = nullptr;
};

TEST_F(PostgresStops, EveryPhaseEndsAtTheLimitOrTheCancel) {
  // Accepts connections (through the kernel) and never says a word.
  test::FakeServer silent(0, false);
  const std::string silent_text =
      fmt::format("host=127.0.0.1 port={} user=u dbname=d connect_timeout=30", silent.port());
  expect_stops(
      {
          {"connecting to a server that never answers", postgres(silent_text, "SELECT 1"), 300ms},
          {"rows that stop coming",
           postgres("SELECT g, CASE WHEN g > 100 THEN pg_sleep(60)::text END"
                    " FROM generate_series(1, 200) AS g"),
           300ms},
      },
      kPostgresBound);
}

TEST_F(PostgresStops, ATenMegabyteCheckEndsAtTheLimitOrTheCancel) {
  expect_stops({{"checking 10 MB", postgres(ten_megabyte_statement()), 100ms}}, kPostgresBound);
}

// A value of 120 MB (240 MB of hex text on the wire) stopped while it
// arrives, the server sending one row that it does not stop before it is
// sent whole, and while it converts.
TEST_F(PostgresStops, ABigValueEndsSoonAfterTheLimitOrTheCancel) {
  const std::string sql = "SELECT convert_to(repeat('a', 120000000), 'UTF8')";
  expect_big_stops({{"a 120 MB bytea", postgres(sql), {Phase::Arriving, Phase::Converting}, [&] {
                       return sessions_running(sql);
                     }}});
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
