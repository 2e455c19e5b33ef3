// The shape of a long statement is read on every change of the SQL in the
// application, so it has to fit well inside one frame (16 ms). Measured on a
// 2,000-line query against statement::parse_read_only on the same text (the
// check every run makes first): BM_ParseReadOnly runs first, and the other
// runs report their time as a ratio to it ("x_check"). Each step parses
// afresh: the kept trees are dropped first.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "bench/timing.h"
#include "engine/edit.h"
#include "engine/statement.h"

namespace {

using tarvex::SqlDialect;

constexpr int kLines = 2000;

// One query valid in both dialects: a CTE, a long select list of CASE
// expressions, calls, scalar subqueries and strings with non-ASCII text,
// line and block comments, a join, ORDER BY and LIMIT/OFFSET.
const std::string& statement() {
  static const std::string text = [] {
    std::string s =
        "-- monthly report\n"
        "WITH paid AS (\n"
        "  SELECT user_id, sum(total) AS amount FROM orders WHERE status = 'paid' GROUP BY "
        "user_id\n"
        ")\n"
        "SELECT\n"
        "  u.id,\n";
    constexpr int kHead = 6;
    constexpr int kTail = 6;
    for (int i = 0; i < kLines - kHead - kTail; ++i) {
      switch (i % 4) {
        case 0:
          s += fmt::format(
              "  CASE WHEN u.score_{0} > {0} THEN 'high' ELSE 'low' END AS band_{0}, "
              "-- band {0}\n",
              i);
          break;
        case 1:
          s += fmt::format("  coalesce(u.name_{0}, 'Grüße ''{0}'' 日本') AS name_{0},\n", i);
          break;
        case 2:
          s += fmt::format(
              "  (SELECT count(*) FROM orders o WHERE o.user_id = u.id AND o.kind = "
              "{0}) AS orders_{0},\n",
              i);
          break;
        default:
          s += fmt::format("  round(p.amount * {0}.5 / 100.0, 2) AS share_{0}, /* share */\n", i);
          break;
      }
    }
    s += "  u.id AS last_id\n"
         "FROM users u\n"
         "LEFT JOIN paid p ON p.user_id = u.id\n"
         "WHERE u.active = 1 AND u.created_at > '2024-01-01'\n"
         "ORDER BY 2 DESC\n"
         "LIMIT 50 OFFSET 100\n";
    return s;
  }();
  return text;
}

double g_check_seconds[2] = {0, 0};  // per call, by dialect, set by BM_ParseReadOnly

SqlDialect dialect_of(const benchmark::State& state) {
  return static_cast<SqlDialect>(state.range(0));
}

// Times each call; returns the mean seconds per call.
template <class F>
double run(benchmark::State& state, F&& call) {
  std::int64_t calls = 0;
  const double seconds = tarvex::bench::mean_seconds(state, call, &calls);
  state.SetBytesProcessed(static_cast<std::int64_t>(statement().size()) * calls);
  state.counters["lines"] = kLines;
  return seconds;
}

void report_ratio(benchmark::State& state, double seconds) {
  const double check = g_check_seconds[state.range(0)];
  if (check > 0) state.counters["x_check"] = seconds / check;
}

void BM_ParseReadOnly(benchmark::State& state) {
  const SqlDialect dialect = dialect_of(state);
  if (!tarvex::statement::parse_read_only(statement(), dialect, false)) {
    state.SkipWithError("the statement is refused");
    return;
  }
  g_check_seconds[state.range(0)] = run(state, [&] {
    tarvex::statement::forget_trees();
    benchmark::DoNotOptimize(tarvex::statement::parse_read_only(statement(), dialect, false));
  });
}

void BM_QueryShape(benchmark::State& state) {
  const SqlDialect dialect = dialect_of(state);
  const tarvex::edit::QueryShape shape = tarvex::edit::query_shape(statement(), dialect);
  if (!shape.editable || !shape.sort || !shape.page) {
    state.SkipWithError("the statement's shape is not read");
    return;
  }
  report_ratio(state, run(state, [&] {
                 tarvex::statement::forget_trees();
                 benchmark::DoNotOptimize(tarvex::edit::query_shape(statement(), dialect));
               }));
}

// A page button: parse, find the clause, splice.
void BM_NextPage(benchmark::State& state) {
  const SqlDialect dialect = dialect_of(state);
  if (!tarvex::edit::apply_edit(statement(), dialect, tarvex::edit::NextPage{})) {
    state.SkipWithError("the statement cannot be paged");
    return;
  }
  report_ratio(state, run(state, [&] {
                 tarvex::statement::forget_trees();
                 benchmark::DoNotOptimize(
                     tarvex::edit::apply_edit(statement(), dialect, tarvex::edit::NextPage{}));
               }));
}

// A click on a column header: parse, find the clause, splice.
void BM_SortBy(benchmark::State& state) {
  const SqlDialect dialect = dialect_of(state);
  const tarvex::edit::QueryEdit edit =
      tarvex::edit::SortBy{{3, tarvex::edit::SortDirection::Ascending}};
  if (!tarvex::edit::apply_edit(statement(), dialect, edit)) {
    state.SkipWithError("the statement cannot be sorted");
    return;
  }
  report_ratio(state, run(state, [&] {
                 tarvex::statement::forget_trees();
                 benchmark::DoNotOptimize(tarvex::edit::apply_edit(statement(), dialect, edit));
               }));
}

void dialects(benchmark::internal::Benchmark* b) {
  b->Arg(static_cast<int>(SqlDialect::Sqlite))
      ->Arg(static_cast<int>(SqlDialect::Postgres))
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ParseReadOnly)->Apply(dialects);
BENCHMARK(BM_QueryShape)->Apply(dialects);
BENCHMARK(BM_NextPage)->Apply(dialects);
BENCHMARK(BM_SortBy)->Apply(dialects);

}  // namespace
