// query::sqlite: one read-only statement against a user's SQLite file.
#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "engine/bind.h"
#include "engine/on_stop.h"
#include "engine/query.h"
#include "engine/query_sqlite_internal.h"
#include "engine/statement.h"
#include "util/sqlite.h"
#include "util/utf8.h"

namespace tarvex::query {
namespace {

constexpr std::string_view kPathMessage =
    "Saved SQLite path must be an existing absolute file path";
constexpr std::string_view kOpenMessage = "Could not open the SQLite database read-only";
constexpr std::string_view kConfigureMessage =
    "Could not configure the read-only SQLite connection";
constexpr std::string_view kPlaceholderMessage =
    "SQLite parameters must be numbered ?1, ?2, ... without gaps or named/anonymous placeholders";
constexpr std::string_view kExecuteMessage = "Could not execute query";

constexpr int kProgressInstructions = 1000;
// The work counted for each cell besides its bytes.
constexpr std::size_t kCellWork = 64;
constexpr std::chrono::milliseconds kBusy{5000};
constexpr std::chrono::milliseconds kBusyTick{5};

// The progress handler polls the run's stop: the shared flag, then the clock.
int on_progress(void* context) { return static_cast<const RunStop*>(context)->reached() ? 1 : 0; }

// The wait for a file another connection holds locked: SQLite's busy
// time-out, which also gives up as soon as the run's stop is reached.
struct BusyWait {
  const RunStop* stop;
  std::chrono::steady_clock::time_point since;
};

int on_busy(void* context, int count) {
  auto& wait = *static_cast<BusyWait*>(context);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) wait.since = now;
  if (wait.stop->reached(now) || now - wait.since >= kBusy) return 0;
  std::this_thread::sleep_for(kBusyTick);
  return 1;
}

// Absolute, and naming an existing regular file once links are followed.
// A NUL character would cut the name short for SQLite, so it names nothing.
bool is_absolute_file(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  const std::filesystem::path p(path);
  if (!p.is_absolute()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::status(p, ec));
}

std::expected<sqlite::Connection, Error> open_read_only(const std::string& path) {
  sqlite3* raw = nullptr;
  // The connection never leaves the calling thread, so SQLite's own locking
  // of it (taken on every column read) is not needed.
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite::Connection db(raw);  // closes a handle SQLite returns even on failure
  if (rc != SQLITE_OK) return std::unexpected(error::sqlite(kOpenMessage, {rc}));
  return db;
}

std::expected<void, Error> configure(sqlite3* db, BusyWait& busy) {
  auto failed = [&](int rc) { return std::unexpected(error::sqlite(kConfigureMessage, {rc})); };
  // Neither the two-argument fts3_tokenizer() nor load_extension() may be
  // reached from a user's file or statement.
  if (int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
      rc != SQLITE_OK) {
    return failed(rc);
  }
  if (int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
      rc != SQLITE_OK) {
    return failed(rc);
  }
  if (int rc = sqlite3_busy_handler(db, on_busy, &busy); rc != SQLITE_OK) return failed(rc);
  if (int rc = sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
      rc != SQLITE_OK) {
    return failed(rc);
  }
  return {};
}

// True when a failure is the run's stop: an interrupt, or a wait for a locked
// file that gave up at the stop.
bool stopped_by(int rc, const RunStop& stop) {
  return (rc & 0xFF) == SQLITE_INTERRUPT || ((rc & 0xFF) == SQLITE_BUSY && stop.reached());
}

// Codes with which SQLite says it could not read the file itself: locked by
// another connection, a journal it may not roll back, not a database,
// damaged, unreadable.
bool file_failure(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
    case SQLITE_NOTADB:
      return true;
    default:
      return false;
  }
}

Error prepare_error(sqlite3* db, int rc, std::string_view sql) {
  // SQLite reads the file only now: a file it cannot read is the file's
  // fault, not the statement's.
  if (file_failure(rc)) return error::sqlite(kOpenMessage, {rc});
  const std::string message = sqlite3_errmsg(db);
  const int offset = sqlite3_error_offset(db);
  StatementCause cause;
  std::int32_t diagnosis_offset = -1;
  if (error::sqlite_code_name(rc) == "Unknown" && offset >= 0) {
    cause.text = fmt::format("{} in {} at offset {}", message, sql, offset);
    diagnosis_offset = offset;
  } else {
    cause.text = message;
  }
  cause.causes.push_back(fmt::format("Error code {}: {}", rc, sqlite3_errstr(rc)));
  return error::statement(kPrepareFailed, cause)
      .with_diagnosis(diagnosis::sqlite(message, diagnosis_offset, sql));
}

Error multiple_statements() {
  return error::statement(kPrepareFailed, StatementCause{"Multiple statements provided", {}});
}

std::expected<void, Error> check_placeholders(sqlite3_stmt* stmt, int count) {
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    if (name == nullptr || std::string_view(name) != fmt::format("?{}", i)) {
      return std::unexpected(error::message(kPlaceholderMessage));
    }
  }
  return {};
}

std::expected<void, Error> bind_values(sqlite3_stmt* stmt, std::span<const QueryParameter> values) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::size_t position = k + 1;
    auto value = bind::sqlite(values[k], position);
    if (!value) return std::unexpected(to_error(value.error()));
    const int index = static_cast<int>(position);
    int rc = SQLITE_OK;
    if (const auto* i = std::get_if<std::int64_t>(&*value)) {
      rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (const auto* d = std::get_if<double>(&*value)) {
      rc = sqlite3_bind_double(stmt, index, *d);
    } else if (const auto* t = std::get_if<std::string_view>(&*value)) {
      // The parameters outlive the statement, so SQLite need not copy.
      rc = sqlite3_bind_text64(stmt, index, t->data(), t->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else {
      rc = sqlite3_bind_null(stmt, index);
    }
    if (rc != SQLITE_OK) return std::unexpected(error::sqlite(kExecuteMessage, {rc}));
  }
  return {};
}

}  // namespace

std::expected<QueryCell, SqliteFailure> sqlite_value(sqlite3_stmt* statement, int column) {
  const RunStop never = RunStop::never();
  StopPoll poll(never);
  return sqlite_value(statement, column, poll);
}

std::expected<QueryCell, SqliteFailure> sqlite_value(sqlite3_stmt* statement, int column,
                                                     StopPoll& poll) {
  // A value converted after the stop is reached reads as an interrupt, which
  // the run reports as its stop.
  const SqliteFailure stopped_here{SQLITE_INTERRUPT};
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      if (poll.after(kCellWork)) return std::unexpected(stopped_here);
      return QueryCell::integer(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      if (poll.after(kCellWork)) return std::unexpected(stopped_here);
      return QueryCell::real(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      // The byte count is authoritative: the text may hold NUL characters.
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      if (bytes == nullptr) {
        if (sqlite3_errcode(sqlite3_db_handle(statement)) == SQLITE_NOMEM) {
          return std::unexpected(SqliteFailure{SQLITE_NOMEM});
        }
        return QueryCell::text(EscapedText());
      }
      const std::string_view text(bytes, size);
      if (poll.after(kCellWork)) return std::unexpected(stopped_here);
      if (!utf8::valid(text)) return std::unexpected(SqliteFailure{});
      auto cell = text_until_stop(text, poll);
      if (!cell) return std::unexpected(stopped_here);
      return std::move(*cell);
    }
    case SQLITE_BLOB: {
      // SQLite gives a null pointer for an empty blob.
      const void* bytes = sqlite3_column_blob(statement, column);
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      if (bytes == nullptr) {
        if (size != 0 || sqlite3_errcode(sqlite3_db_handle(statement)) == SQLITE_NOMEM) {
          return std::unexpected(SqliteFailure{SQLITE_NOMEM});
        }
        return QueryCell::blob(HexBytes());
      }
      if (poll.after(kCellWork)) return std::unexpected(stopped_here);
      auto cell = blob_until_stop(std::string_view(static_cast<const char*>(bytes), size), poll);
      if (!cell) return std::unexpected(stopped_here);
      return std::move(*cell);
    }
    default:
      if (poll.after(kCellWork)) return std::unexpected(stopped_here);
      return QueryCell::null();
  }
}

bool sqlite_holds_statement(sqlite3* db, std::string_view tail) {
  const char* next = tail.data();
  const char* const end = tail.data() + tail.size();
  while (next != nullptr && next < end) {
    const char* start = next;
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, start, static_cast<int>(end - start), &raw, &next);
    sqlite::Statement extra(raw);
    if (rc != SQLITE_OK || extra != nullptr) return true;
    if (next <= start) return false;  // nothing consumed: only blanks were left
  }
  return false;
}

Error sqlite_query_error(const QueryCancel& cancel, const SqliteFailure& failure) {
  if (failure.extended_code && (*failure.extended_code & 0xFF) == SQLITE_INTERRUPT) {
    return stopped(cancel);
  }
  return error::sqlite(kExecuteMessage, failure);
}

namespace {

std::expected<QueryResult, Error> run_checked(std::string_view path, std::string_view sql,
                                              StatementKind kind, const QueryParameters& parameters,
                                              Allowed allowed, const RunStop& watch);

}  // namespace

std::expected<QueryResult, Error> sqlite(std::string_view path, std::string_view sql,
                                         const QueryParameters& parameters, QueryTimeout timeout,
                                         Allowed allowed, const QueryCancel& cancel) {
  // The time limit covers the check as well.
  const statement::Stop stop = statement::Stop::within(cancel, timeout.duration());
  auto checked = statement::check(sql, SqlDialect::Sqlite, allowed == Allowed::CountsOnly, stop);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return sqlite(path, *checked, parameters, stop);
}

std::expected<QueryResult, Error> sqlite(std::string_view path, const statement::Checked& checked,
                                         const QueryParameters& parameters,
                                         const statement::Stop& stop) {
  const RunStop watch(stop.cancel.clone(), stop.deadline);
  return run_checked(path, checked.sql(), checked.kind(), parameters,
                     checked.counts_only() ? Allowed::CountsOnly : Allowed::All, watch);
}

std::expected<QueryResult, Error> sqlite_checked(std::string_view path, std::string_view sql,
                                                 StatementKind kind,
                                                 const QueryParameters& parameters,
                                                 QueryTimeout timeout, Allowed allowed,
                                                 const QueryCancel& cancel) {
  const RunStop stop(cancel.clone(), std::chrono::steady_clock::now() + timeout.duration());
  return run_checked(path, sql, kind, parameters, allowed, stop);
}

std::expected<QueryResult, Error> sqlite_checked(std::string_view path, std::string_view sql,
                                                 StatementKind kind,
                                                 const QueryParameters& parameters,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 Allowed allowed, const QueryCancel& cancel) {
  const RunStop stop(cancel.clone(), deadline);
  return run_checked(path, sql, kind, parameters, allowed, stop);
}

namespace {

std::expected<QueryResult, Error> run_checked(std::string_view path, std::string_view sql,
                                              StatementKind kind, const QueryParameters& parameters,
                                              Allowed allowed, const RunStop& watch) {
  const QueryCancel& cancel = watch.cancel();
  const bool counts = allowed == Allowed::CountsOnly;
  if (!is_absolute_file(path)) return std::unexpected(error::message(kPathMessage));

  // `watch` and `busy` outlive the connection: SQLite may call the handlers
  // until the connection is closed.
  BusyWait busy{&watch, {}};
  auto db = open_read_only(std::string(path));
  if (!db) return std::unexpected(std::move(db.error()));
  if (auto configured = configure(db->get(), busy); !configured) {
    return std::unexpected(std::move(configured.error()));
  }
  sqlite3_progress_handler(db->get(), kProgressInstructions, on_progress,
                           const_cast<RunStop*>(&watch));
  // The progress handler is never called while SQLite prepares a statement,
  // and preparing some texts takes many seconds; sqlite3_interrupt stops
  // that too. Dropped before the connection closes.
  const OnStop interrupting(watch, [raw = db->get()] { sqlite3_interrupt(raw); });

  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(error::statement(
        kPrepareFailed, StatementCause{sqlite3_errstr(SQLITE_TOOBIG),
                                       {fmt::format("Error code {}: {}", SQLITE_TOOBIG,
                                                    sqlite3_errstr(SQLITE_TOOBIG))}}));
  }
  // A statement too short for the progress handler to be called would
  // otherwise run to its end after a stop that came before it.
  if (watch.reached()) return std::unexpected(stopped(cancel));
  const char* text = sql.empty() ? "" : sql.data();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int prepared =
      sqlite3_prepare_v2(db->get(), text, static_cast<int>(sql.size()), &raw, &tail);
  sqlite::Statement stmt(raw);
  if (prepared != SQLITE_OK) {
    // Reading the schema runs under the progress handler too, and waits for
    // a locked file only until the stop.
    if (stopped_by(prepared, watch)) return std::unexpected(stopped(cancel));
    return std::unexpected(prepare_error(db->get(), prepared, sql));
  }
  if (tail != nullptr &&
      sqlite_holds_statement(
          db->get(), std::string_view(tail, static_cast<std::size_t>(text + sql.size() - tail)))) {
    // Preparing the rest was interrupted: a stop, not a second statement.
    if ((sqlite3_extended_errcode(db->get()) & 0xFF) == SQLITE_INTERRUPT) {
      return std::unexpected(stopped(cancel));
    }
    return std::unexpected(multiple_statements());
  }
  // Text that holds only blanks and comments prepares to no statement at all.
  if (stmt == nullptr || sqlite3_stmt_readonly(stmt.get()) == 0 ||
      sqlite3_column_count(stmt.get()) == 0) {
    return std::unexpected(error::message(kNoColumns));
  }

  const int placeholders = sqlite3_bind_parameter_count(stmt.get());
  if (auto checked = check_placeholders(stmt.get(), placeholders); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto values = parameters.values_for(static_cast<std::size_t>(placeholders));
  if (!values) return std::unexpected(to_error(values.error()));
  if (auto bound = bind_values(stmt.get(), *values); !bound) {
    return std::unexpected(std::move(bound.error()));
  }

  const int width = sqlite3_column_count(stmt.get());
  std::vector<EscapedText> columns;
  columns.reserve(static_cast<std::size_t>(width));
  for (int i = 0; i < width; ++i) {
    const char* name = sqlite3_column_name(stmt.get(), i);
    if (name == nullptr) return std::unexpected(error::sqlite(kExecuteMessage, {SQLITE_NOMEM}));
    columns.push_back(escape::text(name));
  }

  QueryRows rows(static_cast<std::size_t>(width));
  StopPoll poll(watch);
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (stopped_by(rc, watch)) return std::unexpected(stopped(cancel));
    if (rc != SQLITE_ROW) return std::unexpected(sqlite_query_error(cancel, {rc}));
    std::span<QueryCell> row = rows.append_row();
    for (int i = 0; i < width; ++i) {
      auto cell = sqlite_value(stmt.get(), i, poll);
      if (!cell) return std::unexpected(sqlite_query_error(cancel, cell.error()));
      row[static_cast<std::size_t>(i)] = std::move(*cell);
    }
  }
  // A stop that came while the last cells were converted is not dropped.
  if (poll.reached()) return std::unexpected(stopped(cancel));

  QueryResult result{std::move(columns), std::move(rows), kind};
  if (auto checked = counts_only(result, counts); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return result;
}

}  // namespace
}  // namespace tarvex::query
