#include "engine/query_postgres.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/bind_postgres.h"
#include "engine/diagnosis.h"
#include "engine/on_stop.h"
#include "util/ascii.h"
#include "util/file_descriptor.h"
#include "util/pq.h"

namespace tarvex::query {
namespace {

constexpr std::string_view kExecute = "Could not execute PostgreSQL query";
constexpr std::string_view kUnreadableBytes = "Could not read bytes from the PostgreSQL result";
constexpr std::string_view kBound = "PostgreSQL rejected the bound query";

template <class T>
using Result = std::expected<T, Error>;

std::optional<std::string> field(const PGresult* result, int code) {
  const char* value = result != nullptr ? PQresultErrorField(result, code) : nullptr;
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return std::string(text);
}

// What a failed libpq call said: the server's fields when the server sent an
// error, else libpq's own text.
struct CallFailure {
  PostgresFailure fields;
  std::optional<std::string> severity;
  std::optional<std::string> detail;
  std::string client_text;
  bool from_server() const { return fields.sqlstate.has_value(); }
};

CallFailure failure_of(PGconn* conn, const PGresult* result) {
  CallFailure f;
  f.fields.sqlstate = field(result, PG_DIAG_SQLSTATE);
  f.fields.message = field(result, PG_DIAG_MESSAGE_PRIMARY).value_or("");
  f.fields.hint = field(result, PG_DIAG_MESSAGE_HINT);
  if (auto position = field(result, PG_DIAG_STATEMENT_POSITION)) {
    std::uint32_t p = 0;
    auto [end, ec] = std::from_chars(position->data(), position->data() + position->size(), p);
    if (ec == std::errc() && end == position->data() + position->size()) f.fields.position = p;
  }
  f.severity = field(result, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (!f.severity) f.severity = field(result, PG_DIAG_SEVERITY);
  f.detail = field(result, PG_DIAG_MESSAGE_DETAIL);
  const char* text = result != nullptr ? PQresultErrorMessage(result) : "";
  if (text == nullptr || *text == '\0') text = PQerrorMessage(conn);
  f.client_text = trimmed(text != nullptr ? text : "");
  return f;
}

// The client's explanation of a refused statement: for a server error
// "db error" and the severity with the message, detail and hint.
StatementCause cause_of(const CallFailure& f) {
  if (!f.from_server()) return StatementCause{f.client_text, {}};
  std::string server = fmt::format("{}: {}", f.severity.value_or("ERROR"), f.fields.message);
  if (f.detail) server += fmt::format("\nDETAIL: {}", *f.detail);
  if (f.fields.hint) server += fmt::format("\nHINT: {}", *f.fields.hint);
  return StatementCause{"db error", {std::move(server)}};
}

using Clock = std::chrono::steady_clock;

// How long a server asked to stop a statement may take to answer before the
// connection is closed instead.
constexpr std::chrono::milliseconds kGrace{1000};
// How often a wait for the server looks at the cancel flag.
constexpr std::chrono::milliseconds kTick{20};
// How often the server looks whether the client is still connected while it
// runs a statement (PostgreSQL 14 and later): a closed connection then ends
// the work, even of a statement that catches cancels.
constexpr std::string_view kConnectionCheck = "SET client_connection_check_interval = 1000";

std::mutex hook_mutex;
std::function<void(std::string_view)> send_hook;
std::function<void(std::string_view)> arrival_hook;

void call(const std::function<void(std::string_view)>& which, std::string_view step) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = which;
  }
  if (hook) hook(step);
}

int wait_milliseconds(Clock::duration left) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<std::int64_t>(ms, 0, kTick.count()));
}

using Results = std::vector<pq::Result>;

// The result that decides a request: the first error, else the last result.
const PGresult* outcome(const Results& results) {
  for (const auto& r : results) {
    if (PQresultStatus(r.get()) == PGRES_FATAL_ERROR) return r.get();
  }
  return results.empty() ? nullptr : results.back().get();
}

// A PostgreSQL session of one run: its connection, driven without blocking
// so that no wait for the server outlasts the run's deadline or its cancel.
// Before each statement is sent the cancel flag is read: a cancelled run
// sends nothing more. While waiting, a run that is cancelled or past its
// deadline asks the server to stop (again: the server drops a cancel request
// that reaches it between two statements, and the statement timeout cannot
// interrupt every statement); when the server still does not answer within
// kGrace, the connection is closed and the run ends as stopped. A result
// that has begun to arrive is not waited for: the server sends a row whole
// before it looks at a stop, so once stopped the row is given up and the
// connection closed at once. A cancel request still on its way when the run
// ends is ended with it.
class Session {
 public:
  Session(pq::Connection connection, const RunStop& stop)
      : connection_(std::move(connection)),
        cancel_key_(PQgetCancel(connection_.get())),
        stop_(stop) {}

  PGconn* get() const { return connection_.get(); }
  bool open() const { return connection_ != nullptr; }

  // Sends the request of one step (`send` queues it: a PQsend* call) and
  // returns its results; no result at all when the client failed (its text
  // is then the connection's error message). Fails with query::stopped.
  template <class Send>
  Result<Results> request(std::string_view step, Send send) {
    Results results;
    auto ended = stream(step, send, [&](pq::Result next) {
      results.push_back(std::move(next));
      return true;
    });
    if (!ended) return std::unexpected(std::move(ended.error()));
    return results;
  }

  // The same, handing each result to `take` as it arrives instead of
  // keeping them, so that rows sent one result each are taken while the
  // rest arrive. When `take` returns false the server is asked to stop, and
  // the results still to come are handed over too; or, when one is
  // arriving, the run ends as stopped at once. True once every result
  // came; false when the client failed first (its text is then the
  // connection's error message).
  template <class Send, class Take>
  Result<bool> stream(std::string_view step, Send send, Take take) {
    if (!open() || stop_.cancel().is_cancelled()) return std::unexpected(stopped(stop_.cancel()));
    call(send_hook, step);
    if (send(get()) != 1) return false;
    return wait(step, stop_.deadline(), true, take);
  }

  // The same as request for ending the transaction: sent also when the run
  // was cancelled, and given kGrace from now.
  template <class Send>
  Result<Results> settle(Send send) {
    if (!open()) return std::unexpected(stopped(stop_.cancel()));
    if (send(get()) != 1) return Results{};
    Results results;
    auto keep = [&](pq::Result next) {
      results.push_back(std::move(next));
      return true;
    };
    auto ended = wait("rollback", Clock::now() + kGrace, false, keep);
    if (!ended) return std::unexpected(std::move(ended.error()));
    return results;
  }

 private:
  template <class Take>
  Result<bool> wait(std::string_view step, Clock::time_point deadline, bool cancellable,
                    Take& take) {
    PGconn* conn = get();
    bool sending = true;
    bool readable = false;  // the last wait ended with something to read
    bool arrived = false;   // a result was seen arriving in parts
    bool refused = false;   // `take` wants no more
    std::optional<Clock::time_point> asked;
    auto stopping = [&](Clock::time_point now) {
      return (cancellable && stop_.cancel().is_cancelled()) || now >= deadline;
    };
    for (;;) {
      if (sending) {
        const int flushed = PQflush(conn);
        if (flushed < 0) return false;
        sending = flushed == 1;
      }
      if (!read(cancellable)) {
        // Once stopping, a failed read is the stop's: the watch of reads
        // ends one that outlasts the stop.
        if (asked || stopping(Clock::now())) return give_up();
        return false;
      }
      // True when what was just read leaves a result unfinished: the rest
      // of it is on its way.
      bool arriving = false;
      if (!sending) {
        while (PQisBusy(conn) == 0) {
          PGresult* next = PQgetResult(conn);
          if (next == nullptr) return true;
          if (!take(pq::Result(next))) refused = true;
        }
        arriving = readable;
      }
      // Only a message that arrives in parts grows libpq's buffer beyond
      // one read, so reads can only outlast a stop from then on.
      if (arriving && !arrived) {
        arrived = true;
        call(arrival_hook, step);
        if (!watch_) watch_reads();
      }
      const auto now = Clock::now();
      if (!asked && (refused || stopping(now))) {
        // The server would send the row whole before it looked at a stop.
        if (arriving) return give_up();
        ask_to_stop();
        asked = now;
      }
      if (asked && (arriving || now >= *asked + kGrace)) return give_up();
      auto until = now + kTick;
      if (!asked && deadline < until) until = deadline;
      if (asked && *asked + kGrace < until) until = *asked + kGrace;
      pollfd p{PQsocket(conn), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
      const int ready = ::poll(&p, 1, wait_milliseconds(until - now));
      if (ready < 0 && errno != EINTR) return false;
      readable = ready > 0 && (p.revents & POLLIN) != 0;
    }
  }

  // One PQconsumeInput. libpq reads all the socket has and, once its buffer
  // has grown for a large message, goes on for as long as more keeps coming:
  // a large row from a server that keeps up is read in one call, which would
  // outlast a stop by the rest of the row. reads_ is odd while a `watched`
  // read (one under the run's stop) is under way.
  bool read(bool watched) {
    if (watched) reads_.fetch_add(1);
    const int consumed = PQconsumeInput(get());
    if (watched) reads_.fetch_add(1);
    return consumed == 1;
  }

  // From now on, a read still under way a whole tick of the watch after the
  // run's stop is ended: the socket is shut down, so that the read stops
  // with what the socket holds and fails. The watch keeps a descriptor of
  // its own on the socket: libpq closes its own when a read fails, and the
  // number may then name another socket.
  void watch_reads() {
    watched_ = FileDescriptor(::fcntl(PQsocket(get()), F_DUPFD_CLOEXEC, 0));
    if (watched_.get() < 0) return;
    watch_.emplace(stop_, [this, seen = std::uint64_t{0}]() mutable {
      const std::uint64_t read = reads_.load();
      if (read % 2 == 1 && read == seen) {
        reset_on_close(watched_.get());
        ::shutdown(watched_.get(), SHUT_RDWR);
      }
      seen = read;
    });
  }

  // Ends the run as stopped, the connection closed (the watch of reads
  // first: it acts on the socket until it is dropped) and reset.
  std::unexpected<Error> give_up() {
    watch_.reset();
    const int socket = watched_.get() >= 0 ? watched_.get() : PQsocket(get());
    if (socket >= 0) reset_on_close(socket);
    watched_ = FileDescriptor(-1);
    connection_.reset();
    return std::unexpected(stopped(stop_.cancel()));
  }

  // Makes the socket's last close reset the connection. An orderly close
  // after the reads stopped leaves a server that was sending into a full
  // window waiting on it, the window never reopened, for as long as the
  // closed socket lingers (a minute), its statement and memory held.
  static void reset_on_close(int socket) {
    const linger reset{1, 0};
    (void)::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }

  // Asks the server to stop whatever the connection runs, without waiting:
  // the request goes on while the wait goes on, and one still on its way
  // is dropped for the new one.
  void ask_to_stop() {
    if (!cancel_key_) return;
    // Without a request, closing the connection after the grace still ends
    // the run.
    if (auto sent = postgres::CancelRequest::send(cancel_key_.get())) {
      request_ = std::move(*sent);
    }
  }

  pq::Connection connection_;
  pq::Cancel cancel_key_;
  std::optional<postgres::CancelRequest> request_;
  const RunStop stop_;
  std::atomic<std::uint64_t> reads_{0};
  FileDescriptor watched_{-1};   // the watch's own descriptor on the socket
  std::optional<OnStop> watch_;  // declared last: dropped before the connection closes
};

// Runs a statement that returns no rows; `message` names its failure, which
// may also be the run's stop (postgres_query_error).
Result<void> command(Session& session, std::string_view step, const char* sql,
                     const QueryCancel& cancel, std::string_view message) {
  auto results = session.request(step, [&](PGconn* c) { return PQsendQuery(c, sql); });
  if (!results) return std::unexpected(std::move(results.error()));
  const PGresult* result = outcome(*results);
  if (result == nullptr || PQresultStatus(result) != PGRES_COMMAND_OK) {
    return std::unexpected(
        postgres_query_error(cancel, message, failure_of(session.get(), result).fields));
  }
  return {};
}

// The read-only transaction: rolled back when the scope ends, unless
// finish() has rolled it back already or the connection was closed.
class ReadOnlyTransaction {
 public:
  ReadOnlyTransaction(Session& session, const QueryCancel& cancel)
      : session_(session), cancel_(cancel) {}
  ReadOnlyTransaction(const ReadOnlyTransaction&) = delete;
  ReadOnlyTransaction& operator=(const ReadOnlyTransaction&) = delete;
  ~ReadOnlyTransaction() {
    if (open_ && session_.open()) (void)rollback();
  }

  Result<void> start() {
    if (auto started = command(session_, "start", "START TRANSACTION READ ONLY", cancel_,
                               "Could not start a read-only PostgreSQL transaction");
        !started) {
      return started;
    }
    open_ = true;
    return {};
  }

  Result<void> finish() {
    open_ = false;
    return rollback();
  }

 private:
  Result<void> rollback() {
    auto results = session_.settle([](PGconn* c) { return PQsendQuery(c, "ROLLBACK"); });
    if (!results) return std::unexpected(std::move(results.error()));
    const PGresult* result = outcome(*results);
    if (result == nullptr || PQresultStatus(result) != PGRES_COMMAND_OK) {
      return std::unexpected(error::postgres("Could not close the read-only PostgreSQL transaction",
                                             failure_of(session_.get(), result).fields));
    }
    return {};
  }

  Session& session_;
  const QueryCancel& cancel_;
  bool open_ = false;
};

// What the server said about the prepared statement.
struct Described {
  std::vector<Oid> parameter_types;
  std::vector<Oid> column_types;
  std::vector<EscapedText> column_names;
};

Result<Described> prepare(Session& session, const std::string& sql, const QueryCancel& cancel) {
  auto refused_statement = [&](const PGresult* result) {
    CallFailure f = failure_of(session.get(), result);
    // A statement stopped while the server prepared it is a stop, not a
    // statement the server refused.
    if (f.fields.sqlstate == "57014") return std::unexpected(stopped(cancel));
    std::optional<Diagnosis> diagnosis;
    if (f.from_server()) {
      diagnosis = diagnosis::postgres(*f.fields.sqlstate, f.fields.message, f.fields.hint,
                                      f.fields.position, sql);
    }
    return std::unexpected(error::statement(kPrepareFailed, cause_of(f)).with_diagnosis(diagnosis));
  };
  auto prepared = session.request(
      "prepare", [&](PGconn* c) { return PQsendPrepare(c, "", sql.c_str(), 0, nullptr); });
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (const PGresult* r = outcome(*prepared);
      r == nullptr || PQresultStatus(r) != PGRES_COMMAND_OK) {
    return refused_statement(r);
  }
  auto described =
      session.request("describe", [](PGconn* c) { return PQsendDescribePrepared(c, ""); });
  if (!described) return std::unexpected(std::move(described.error()));
  const PGresult* r = outcome(*described);
  if (r == nullptr || PQresultStatus(r) != PGRES_COMMAND_OK) return refused_statement(r);
  Described d;
  for (int i = 0; i < PQnparams(r); ++i) d.parameter_types.push_back(PQparamtype(r, i));
  for (int i = 0; i < PQnfields(r); ++i) {
    d.column_types.push_back(PQftype(r, i));
    d.column_names.push_back(escape::text(PQfname(r, i)));
  }
  return d;
}

// The base type and name of every parameter type, domains resolved. Built-in
// types are known; the others are read from pg_type in one statement.
Result<std::vector<PostgresType>> resolve_types(Session& session, const std::vector<Oid>& oids,
                                                const QueryCancel& cancel) {
  std::map<Oid, PostgresType> known;
  std::string unknown;
  for (Oid oid : oids) {
    if (known.contains(oid)) continue;
    if (auto name = builtin_type_name(oid)) {
      known[oid] = PostgresType{oid, std::string(*name)};
    } else {
      known[oid] = PostgresType{};
      unknown += fmt::format("{}{}", unknown.empty() ? "" : ",", oid);
    }
  }
  if (!unknown.empty()) {
    std::string list = "{" + unknown + "}";
    const char* values[] = {list.c_str()};
    auto results = session.request("types", [&](PGconn* c) {
      return PQsendQueryParams(c,
                               "WITH RECURSIVE chain(start, oid, depth) AS (\n"
                               "    SELECT o, o, 0 FROM unnest($1::oid[]) AS o\n"
                               "    UNION ALL\n"
                               "    SELECT c.start, t.typbasetype, c.depth + 1\n"
                               "    FROM chain c JOIN pg_type t ON t.oid = c.oid\n"
                               "    WHERE t.typtype = 'd' AND c.depth < 64)\n"
                               "SELECT DISTINCT ON (c.start) c.start, c.oid, t.typname\n"
                               "FROM chain c JOIN pg_type t ON t.oid = c.oid\n"
                               "ORDER BY c.start, c.depth DESC",
                               1, nullptr, values, nullptr, nullptr, 0);
    });
    if (!results) return std::unexpected(std::move(results.error()));
    const PGresult* result = outcome(*results);
    if (result == nullptr || PQresultStatus(result) != PGRES_TUPLES_OK) {
      return std::unexpected(
          postgres_query_error(cancel, kBound, failure_of(session.get(), result).fields));
    }
    auto oid_at = [&](int row, int column) {
      Oid value = 0;
      std::string_view text = PQgetvalue(result, row, column);
      std::from_chars(text.data(), text.data() + text.size(), value);
      return value;
    };
    for (int row = 0; row < PQntuples(result); ++row) {
      auto it = known.find(oid_at(row, 0));
      if (it != known.end()) it->second = PostgresType{oid_at(row, 1), PQgetvalue(result, row, 2)};
    }
  }
  std::vector<PostgresType> types;
  types.reserve(oids.size());
  for (Oid oid : oids) types.push_back(known[oid]);
  return types;
}

// Appends the rows of `result` to `rows` through `row`, a buffer of one row
// kept by the caller across results.
Result<void> append_rows(const PGresult* result, std::span<const Oid> types,
                         std::string_view message, QueryRows& rows, StopPoll& poll,
                         std::vector<QueryCell>& row);

// Runs a simple query and converts its rows as they arrive, one result per
// row, so that no more than a few rows are held twice: as the server's text
// and as cells. A failure after some rows arrived fails the run as a failure
// before any did: the server's failure, else the first conversion failure
// (after which the server is asked to stop and its answer to that is not
// taken as the run's failure). Looks at the run's stop while converting.
Result<QueryRows> fetch(Session& session, std::string_view step, const char* sql,
                        std::span<const Oid> types, const RunStop& stop, std::string_view message) {
  const QueryCancel& cancel = stop.cancel();
  QueryRows rows(types.size());
  StopPoll poll(stop);
  std::vector<QueryCell> row(types.size());
  std::optional<Error> failure;
  bool server_failed = false;
  bool complete = false;  // the result that ends the rows came
  auto take = [&](pq::Result result) {
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
      if (server_failed) return true;
      CallFailure f = failure_of(session.get(), result.get());
      if (failure && f.fields.sqlstate == "57014") return true;
      failure = postgres_query_error(cancel, message, f.fields);
      server_failed = true;
      return true;
    }
    if (status == PGRES_TUPLES_OK) complete = true;
    if (failure) return true;
    if (auto added = append_rows(result.get(), types, message, rows, poll, row); !added) {
      failure = std::move(added.error());
      return false;
    }
    return true;
  };
  auto streamed = session.stream(
      step,
      [&](PGconn* c) {
        if (PQsendQuery(c, sql) != 1) return 0;
        // Cannot fail right after a send; if it did, the rows would come
        // as one result, right if heavier.
        (void)PQsetSingleRowMode(c);
        return 1;
      },
      take);
  if (failure) return std::unexpected(std::move(*failure));
  if (!streamed) return std::unexpected(std::move(streamed.error()));
  if (!complete) {
    return std::unexpected(
        postgres_query_error(cancel, message, failure_of(session.get(), nullptr).fields));
  }
  // A stop that came while the last cells were converted is not dropped.
  if (poll.reached()) return std::unexpected(stopped(cancel));
  return rows;
}

// Runs the statement through the cursor with the bound values and fetches
// its rows.
Result<QueryRows> run_bound(Session& session, const std::string& sql, const Described& described,
                            std::span<const QueryParameter> values, const RunStop& stop) {
  const QueryCancel& cancel = stop.cancel();
  auto types = resolve_types(session, described.parameter_types, cancel);
  if (!types) return std::unexpected(std::move(types.error()));
  std::vector<PostgresParameter> bound;
  for (std::size_t k = 0; k < values.size(); ++k) {
    auto parameter = PostgresParameter::create(values[k], (*types)[k], k + 1);
    if (!parameter) return std::unexpected(to_error(parameter.error()));
    bound.push_back(std::move(*parameter));
  }

  std::string declare = "DECLARE tarvex_result NO SCROLL CURSOR FOR " + sql;
  auto prepared = session.request(
      "declare", [&](PGconn* c) { return PQsendPrepare(c, "", declare.c_str(), 0, nullptr); });
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (const PGresult* r = outcome(*prepared);
      r == nullptr || PQresultStatus(r) != PGRES_COMMAND_OK) {
    CallFailure f = failure_of(session.get(), r);
    if (f.fields.sqlstate == "57014") return std::unexpected(stopped(cancel));
    return std::unexpected(error::statement(
        "Bound PostgreSQL queries must be SELECT, VALUES, or WITH queries", cause_of(f)));
  }

  std::vector<const char*> texts;
  texts.reserve(bound.size());
  for (const auto& p : bound) texts.push_back(p.text() ? p.text()->c_str() : nullptr);
  auto declared = session.request("execute", [&](PGconn* c) {
    return PQsendQueryPrepared(c, "", static_cast<int>(texts.size()), texts.data(), nullptr,
                               nullptr, 0);
  });
  if (!declared) return std::unexpected(std::move(declared.error()));
  if (const PGresult* r = outcome(*declared);
      r == nullptr || PQresultStatus(r) != PGRES_COMMAND_OK) {
    return std::unexpected(
        postgres_query_error(cancel, kBound, failure_of(session.get(), r).fields));
  }

  return fetch(session, "fetch", "FETCH ALL FROM tarvex_result", described.column_types, stop,
               kBound);
}

template <class Int>
std::optional<Int> read_integer(std::string_view text) {
  Int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// float4/float8 output, including NaN and the infinities.
std::optional<double> read_float(std::string_view text) {
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  // Only digits after the sign: from_chars would also take "inf" and "nan".
  std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || !((digits[0] >= '0' && digits[0] <= '9') || digits[0] == '.')) {
    return std::nullopt;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void set_postgres_send_hook(std::function<void(std::string_view step)> hook) {
  std::lock_guard lock(hook_mutex);
  send_hook = std::move(hook);
}

void set_postgres_arrival_hook(std::function<void(std::string_view step)> hook) {
  std::lock_guard lock(hook_mutex);
  arrival_hook = std::move(hook);
}

std::expected<bool, Error> postgres_boolean(std::string_view text) {
  if (text == "t") return true;
  if (text == "f") return false;
  return std::unexpected(error::message("Could not read a boolean from the PostgreSQL result"));
}

std::expected<std::string, Error> postgres_bytes(std::string_view text) {
  auto invalid = [] { return std::unexpected(error::message(kUnreadableBytes)); };
  if (!text.starts_with("\\x")) return invalid();
  text.remove_prefix(2);
  if (text.size() % 2 != 0) return invalid();
  std::string bytes(text.size() / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int high = ascii::hex_value(text[2 * i]);
    int low = ascii::hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return invalid();
    bytes[i] = static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::expected<QueryCell, Error> postgres_value(std::optional<std::string_view> text, Oid type) {
  const RunStop never = RunStop::never();
  StopPoll poll(never);
  return postgres_value(text, type, poll);
}

namespace {

// bytea hex output straight to the Blob cell of escape::hex (the server's
// digits, upper-cased), a slice at a time; nothing once the stop is reached.
std::expected<std::optional<QueryCell>, Error> bytea_cell(std::string_view text, StopPoll& poll) {
  auto invalid = [] { return std::unexpected(error::message(kUnreadableBytes)); };
  if (!text.starts_with("\\x")) return invalid();
  text.remove_prefix(2);
  if (text.size() % 2 != 0) return invalid();
  constexpr std::size_t kSlice = StopPoll::kEvery;
  if (text.size() > kSlice) {
    large_value_starts();
    // Nothing is taken for a value whose run has stopped already.
    if (poll.reached()) return std::optional<QueryCell>();
  }
  bool valid = true;
  QueryCell cell = QueryCell::filled(QueryCell::Kind::Blob, text.size(), [&](char* to) {
    for (std::size_t start = 0; start < text.size(); start += kSlice) {
      const std::size_t end = std::min(text.size(), start + kSlice);
      for (std::size_t i = start; i < end; ++i) {
        const int value = ascii::hex_value(text[i]);
        if (value < 0) {
          valid = false;
          return false;
        }
        to[i] = ascii::kUpperHexDigits[value];
      }
      if (poll.after(end - start)) return false;
    }
    return true;
  });
  if (!valid) return invalid();
  if (poll.reached()) return std::optional<QueryCell>();
  return std::optional<QueryCell>(std::move(cell));
}

}  // namespace

std::expected<QueryCell, Error> postgres_value(std::optional<std::string_view> text, Oid type,
                                               StopPoll& poll) {
  using namespace postgres_oid;
  constexpr std::size_t kCellWork = 64;
  if (poll.after(kCellWork)) return std::unexpected(stopped(poll.stop().cancel()));
  if (!text) return QueryCell::null();
  auto not_a_number = [] {
    return std::unexpected(error::message("Could not read a number from the PostgreSQL result"));
  };
  switch (type) {
    case kBool: {
      auto value = postgres_boolean(*text);
      if (!value) return std::unexpected(std::move(value.error()));
      return QueryCell::boolean(*value);
    }
    case kBytea: {
      auto cell = bytea_cell(*text, poll);
      if (!cell) return std::unexpected(std::move(cell.error()));
      if (!*cell) return std::unexpected(stopped(poll.stop().cancel()));
      return std::move(**cell);
    }
    case kInt2:
    case kInt4:
    case kInt8: {
      auto value = read_integer<std::int64_t>(*text);
      if (!value) return not_a_number();
      return QueryCell::integer(*value);
    }
    case kFloat4:
    case kFloat8: {
      auto value = read_float(*text);
      if (!value) return not_a_number();
      return QueryCell::real(*value);
    }
    case kNumeric:
      return QueryCell::decimal(escape::text(*text));
    default: {
      auto cell = text_until_stop(*text, poll);
      if (!cell) return std::unexpected(stopped(poll.stop().cancel()));
      return std::move(*cell);
    }
  }
}

Error postgres_query_error(const QueryCancel& cancel, std::string_view message,
                           const PostgresFailure& failure) {
  if (failure.sqlstate == "57014") return stopped(cancel);
  return error::postgres(message, failure);
}

std::expected<void, Error> postgres_rows(const PGresult* result, std::span<const Oid> types,
                                         std::string_view message, QueryRows& rows) {
  const RunStop never = RunStop::never();
  StopPoll poll(never);
  return postgres_rows(result, types, message, rows, poll);
}

std::expected<void, Error> postgres_rows(const PGresult* result, std::span<const Oid> types,
                                         std::string_view message, QueryRows& rows,
                                         StopPoll& poll) {
  std::vector<QueryCell> row(types.size());
  return append_rows(result, types, message, rows, poll, row);
}

namespace {

Result<void> append_rows(const PGresult* result, std::span<const Oid> types,
                         std::string_view message, QueryRows& rows, StopPoll& poll,
                         std::vector<QueryCell>& row) {
  const std::size_t width = types.size();
  if (PQnfields(result) < 0 || static_cast<std::size_t>(PQnfields(result)) != width ||
      rows.width() != width || row.size() != width) {
    return std::unexpected(error::message(message));
  }
  const int count = PQntuples(result);
  // Rows that come one result each grow the storage chunk by chunk anyway.
  if (count > 1) rows.reserve(rows.size() + static_cast<std::size_t>(count));
  for (int r = 0; r < count; ++r) {
    for (std::size_t c = 0; c < width; ++c) {
      const int column = static_cast<int>(c);
      std::optional<std::string_view> text;
      if (!PQgetisnull(result, r, column)) {
        text.emplace(PQgetvalue(result, r, column),
                     static_cast<std::size_t>(PQgetlength(result, r, column)));
      }
      auto cell = postgres_value(text, types[c], poll);
      if (!cell) return std::unexpected(std::move(cell.error()));
      row[c] = std::move(*cell);
    }
    rows.push_row(row);
  }
  return {};
}

}  // namespace

std::expected<QueryResult, Error> postgres(std::string_view connection_text, std::string_view sql,
                                           const QueryParameters& parameters, QueryTimeout timeout,
                                           Allowed allowed, const QueryCancel& cancel,
                                           const postgres::TlsSettings& trust) {
  // The time limit covers the check as well.
  const statement::Stop check_stop = statement::Stop::within(cancel, timeout.duration());
  auto checked =
      statement::check(sql, SqlDialect::Postgres, allowed == Allowed::CountsOnly, check_stop);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return postgres(connection_text, *checked, parameters, timeout, check_stop, trust);
}

std::expected<QueryResult, Error> postgres(std::string_view connection_text,
                                           const statement::Checked& checked,
                                           const QueryParameters& parameters, QueryTimeout timeout,
                                           const statement::Stop& check_stop,
                                           const postgres::TlsSettings& trust) {
  // The limit holds from the check on, whatever phase its time goes to:
  // connecting, the server's work, or converting the rows.
  const RunStop stop(check_stop.cancel.clone(), check_stop.deadline);
  const QueryCancel& cancel = stop.cancel();
  const std::string_view sql = checked.sql();
  const bool counts = checked.counts_only();
  const StatementKind kind = checked.kind();
  // libpq takes NUL-terminated statements; a NUL inside would cut the text.
  if (sql.find('\0') != std::string_view::npos)
    return std::unexpected(error::message(kPrepareFailed));

  auto settings = postgres::parse_settings(connection_text);
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto connection = postgres::connect(*settings, trust, stop);
  if (!connection) return std::unexpected(std::move(connection.error()));
  PGconn* conn = connection->get();

  auto target = postgres::PostgresCancelTarget::of(conn);
  if (!target) return std::unexpected(std::move(target.error()));
  if (auto watched = cancel.watch_postgres(std::move(*target)); !watched) {
    return std::unexpected(std::move(watched.error()));
  }
  if (PQsetnonblocking(conn, 1) != 0) return std::unexpected(error::message(kExecute));
  const bool checks_connection = PQserverVersion(conn) >= 140000;
  Session session(std::move(*connection), stop);

  if (checks_connection) {
    // Best effort: a server whose platform cannot watch its clients refuses
    // the setting, and the run goes on without it.
    auto set = session.request("connection check",
                               [](PGconn* c) { return PQsendQuery(c, kConnectionCheck.data()); });
    if (!set) return std::unexpected(std::move(set.error()));
  }
  ReadOnlyTransaction transaction(session, cancel);
  if (auto started = transaction.start(); !started) return std::unexpected(started.error());
  std::string set_timeout = fmt::format("SET LOCAL statement_timeout = {}", timeout.milliseconds());
  if (auto set = command(session, "statement timeout", set_timeout.c_str(), cancel,
                         "Could not set the PostgreSQL statement timeout");
      !set) {
    return std::unexpected(std::move(set.error()));
  }
  if (auto set = command(session, "bytea output", "SET LOCAL bytea_output = 'hex'", cancel,
                         "Could not set the PostgreSQL bytea output format");
      !set) {
    return std::unexpected(std::move(set.error()));
  }

  const std::string text(sql);
  auto described = prepare(session, text, cancel);
  if (!described) return std::unexpected(std::move(described.error()));
  auto values = parameters.values_for(described->parameter_types.size());
  if (!values) return std::unexpected(to_error(values.error()));
  if (described->column_types.empty()) {
    return std::unexpected(error::message(kNoColumns));
  }

  auto rows = values->empty()
                  ? fetch(session, "query", text.c_str(), described->column_types, stop, kExecute)
                  : run_bound(session, text, *described, *values, stop);
  if (!rows) return std::unexpected(std::move(rows.error()));

  if (auto finished = transaction.finish(); !finished) return std::unexpected(finished.error());
  QueryResult result{std::move(described->column_names), std::move(*rows), kind};
  if (auto only = counts_only(result, counts); !only) {
    return std::unexpected(std::move(only.error()));
  }
  return result;
}

}  // namespace tarvex::query
