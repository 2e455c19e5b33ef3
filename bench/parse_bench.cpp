// The read-only check (tokenize, parse, walk) against SQLite's own
// sqlite3_prepare_v2 on the same statements: the accepted records of the
// SQLite corpus, prepared against an in-memory database with their schema.
// BM_Ratio reports our time over SQLite's as the counter "ratio".
// The shell checks each statement on a fresh thread, which the parser's kept
// buffers must serve as well as a kept thread: BM_CheckOnFreshThread checks one
// statement on a new thread each time and BM_FreshThreadAlone only starts and
// joins the thread; BM_FreshOverReused reports, as "x_reused", the check's time
// on a fresh thread over its time on a thread that is kept, for a typed
// statement (argument 0) and a 200 KB one (argument 1). The check is timed on
// the fresh thread itself: the start and join of a thread cost many times a
// typed statement's check, and their spread would bury it; "x_reused_whole"
// is the same from whole threads less bare ones.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/statement.h"
#include "engine/statement_corpus_test_support.h"
#include "util/sqlite.h"

namespace tarvex {
namespace {

std::vector<std::string> statements() {
  std::vector<std::string> out;
  for (auto& r : test::read_corpus(test::testdata("sqlite_statements.sql")))
    if (r.accept) out.push_back(r.sql);
  return out;
}

sqlite::Connection schema_db() {
  sqlite3* raw = nullptr;
  sqlite3_open(":memory:", &raw);
  sqlite::Connection db(raw);
  std::ifstream in(test::testdata("sqlite_schema.sql"));
  const std::string schema((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  sqlite3_exec(db.get(), schema.c_str(), nullptr, nullptr, nullptr);
  sqlite3_create_function(
      db.get(), "regexp", 2, SQLITE_UTF8, nullptr,
      [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 0); }, nullptr,
      nullptr);
  return db;
}

void ours(const std::vector<std::string>& sqls) {
  for (const auto& sql : sqls) {
    statement::forget_trees();
    auto r = statement::parse_read_only(sql, SqlDialect::Sqlite, false);
    benchmark::DoNotOptimize(r);
  }
}

void theirs(sqlite3* db, const std::vector<std::string>& sqls) {
  for (const auto& sql : sqls) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    sqlite3_finalize(stmt);
  }
}

void BM_ParseReadOnly(benchmark::State& state) {
  const auto sqls = statements();
  for (auto _ : state) ours(sqls);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sqls.size()));
}
BENCHMARK(BM_ParseReadOnly);

void BM_SqlitePrepare(benchmark::State& state) {
  const auto sqls = statements();
  auto db = schema_db();
  for (auto _ : state) theirs(db.get(), sqls);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sqls.size()));
}
BENCHMARK(BM_SqlitePrepare);

void BM_Ratio(benchmark::State& state) {
  const auto sqls = statements();
  auto db = schema_db();
  std::chrono::duration<double> ours_time{}, theirs_time{};
  for (auto _ : state) {
    auto a = std::chrono::steady_clock::now();
    ours(sqls);
    auto b = std::chrono::steady_clock::now();
    theirs(db.get(), sqls);
    auto c = std::chrono::steady_clock::now();
    ours_time += b - a;
    theirs_time += c - b;
  }
  state.counters["ratio"] = ours_time.count() / theirs_time.count();
}
BENCHMARK(BM_Ratio);

// A statement of typical length for a query typed in the shell.
constexpr std::string_view kTyped =
    "SELECT u.id, u.name, count(o.id) AS orders, sum(o.total) AS spent FROM users u "
    "LEFT JOIN orders o ON o.user_id = u.id WHERE u.created_at >= '2024-01-01' "
    "GROUP BY u.id, u.name HAVING count(o.id) > 2 ORDER BY spent DESC LIMIT 50";

// A generated report of 1,200 such statements joined by UNION ALL.
const std::string& large() {
  static const std::string text = [] {
    std::string out(kTyped.substr(0, kTyped.find(" ORDER BY")));
    for (int i = 1; i < 1200; ++i) {
      out += " UNION ALL ";
      out += kTyped.substr(0, kTyped.find(" ORDER BY"));
    }
    return out;
  }();
  return text;
}

// Each check parses afresh: the kept trees are dropped first.
void check(std::string_view sql) {
  statement::forget_trees();
  auto r = statement::parse_read_only(sql, SqlDialect::Sqlite, false);
  benchmark::DoNotOptimize(r);
}

void check_typed() { check(kTyped); }

using Clock = std::chrono::steady_clock;

// The mean time of the check on `count` fresh threads, each the first
// thing its thread does.
double time_on_fresh_threads(int count, std::string_view sql) {
  double total = 0;
  for (int i = 0; i < count; ++i)
    std::thread([sql, &total] {
      const auto start = Clock::now();
      check(sql);
      total += std::chrono::duration<double>(Clock::now() - start).count();
    }).join();
  return total / count;
}

// The mean time of `count` fresh threads started and joined, each checking
// `sql` unless it is empty.
double time_fresh_threads(int count, std::string_view sql) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i)
    std::thread([sql] {
      if (!sql.empty()) check(sql);
    }).join();
  return std::chrono::duration<double>(Clock::now() - start).count() / count;
}

void BM_FreshThreadAlone(benchmark::State& state) {
  for (auto _ : state) std::thread([] {}).join();
}
BENCHMARK(BM_FreshThreadAlone);

void BM_CheckOnFreshThread(benchmark::State& state) {
  for (auto _ : state) std::thread(check_typed).join();
}
BENCHMARK(BM_CheckOnFreshThread);

void BM_FreshOverReused(benchmark::State& state) {
  const std::string_view sql = state.range(0) == 0 ? kTyped : std::string_view(large());
  const int count = state.range(0) == 0 ? 100 : 10;
  double fresh = 0;
  double whole = 0;
  double bare = 0;
  double reused = 0;
  for (auto _ : state) {
    fresh += time_on_fresh_threads(count, sql);
    whole += time_fresh_threads(count, sql);
    bare += time_fresh_threads(count, {});
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) check(sql);
    reused += std::chrono::duration<double>(Clock::now() - start).count() / count;
  }
  state.counters["x_reused"] = fresh / reused;
  // The same from whole threads less bare ones: the spread of starting and
  // joining threads is in it.
  state.counters["x_reused_whole"] = (whole - bare) / reused;
}
BENCHMARK(BM_FreshOverReused)->Arg(0)->Arg(1);

}  // namespace
}  // namespace tarvex
