// The read-only check on large statements against sqlite3_complete() on the
// same texts (SQLite's own scan of every token to the end of the text): a WITH
// of many one-line common table expressions, of about 0.1, 1 and 2 MB, in
// both dialects. BM_CheckOverComplete times both in one run and reports the
// check's time over sqlite3_complete's as "x_complete", and the check's peak
// heap as "peak_MB" and as "peak_per_byte" (bytes of heap per byte of SQL).
// The tree's blocks come from the parser's pool once a first check has given
// them back, so the peak counts only what the check takes beyond them; the
// tree's own bytes are "tree_MB".
// BM_FreshOverReused is the check of the 0.1 MB texts as the first thing a
// fresh thread does, over the same on a kept thread ("x_reused"), each timed
// on its own thread.
// BM_ShapeOf is the shape computed on every edit of a 512 KB text.
// BM_RunOnce checks, shapes and pages one text through the check's one parse:
// "x_one_parse" is the run's time over a bare parse of the same text, and
// "x_parse_each" the time of the same steps each parsing for itself.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "engine/cancel.h"
#include "engine/edit.h"
#include "engine/statement.h"
#include "engine/statement_internal.h"
#include "sql/parser.h"

namespace {

// Live and peak heap bytes of the whole process, by the allocator's own size
// of each block.
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = live_bytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) noexcept {
  if (p == nullptr) return;
  live_bytes.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

// Aligned blocks (the parser's token chunks, large tree blocks) count too.
void* counted_aligned(std::size_t size, std::align_val_t align) {
  void* p = std::aligned_alloc(
      static_cast<std::size_t>(align),
      (size + static_cast<std::size_t>(align) - 1) & ~(static_cast<std::size_t>(align) - 1));
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = live_bytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void* operator new(std::size_t size, std::align_val_t align) {
  return counted_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return counted_aligned(size, align);
}
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace tarvex {
namespace {

// WITH a0 AS (SELECT 1), a1 AS (SELECT 1), ... SELECT 1, at least `bytes` long.
std::string ctes(std::size_t bytes) {
  std::string s = "WITH a0 AS (SELECT 1)";
  for (int i = 1; s.size() + 9 < bytes; ++i) {
    s += ", a";
    s += std::to_string(i);
    s += " AS (SELECT 1)";
  }
  s += " SELECT 1";
  return s;
}

const std::string& text_of(std::int64_t kb) {
  static const std::string small = ctes(100'000);
  static const std::string medium = ctes(1'000'000);
  static const std::string large = ctes(2'000'000);
  static const std::string edit = ctes(512 * 1024);
  if (kb == 100) return small;
  if (kb == 1000) return medium;
  if (kb == 512) return edit;
  return large;
}

using Clock = std::chrono::steady_clock;

// Arguments: the text's size in kB, and the dialect (0 SQLite, 1 PostgreSQL).
void BM_CheckOverComplete(benchmark::State& state) {
  const std::string& sql = text_of(state.range(0));
  const SqlDialect dialect = state.range(1) == 0 ? SqlDialect::Sqlite : SqlDialect::Postgres;
  double ours = 0;
  double theirs = 0;
  std::size_t peak = 0;
  std::size_t tree = 0;
  for (auto _ : state) {
    statement::forget_trees();
    const std::size_t before = live_bytes.load();
    peak_bytes.store(before);
    const auto a = Clock::now();
    bool accepted = false;
    {
      auto checked = statement::parse_read_only(sql, dialect, false);
      accepted = checked.has_value();
      benchmark::DoNotOptimize(checked);
    }
    const auto b = Clock::now();
    peak = std::max(peak, peak_bytes.load() - before);
    benchmark::DoNotOptimize(sqlite3_complete(sql.c_str()));
    const auto c = Clock::now();
    ours += std::chrono::duration<double>(b - a).count();
    theirs += std::chrono::duration<double>(c - b).count();
    // Outside the timing: the tree the check kept.
    if (accepted) {
      if (auto kept = statement::tree_of(sql, dialect)) tree = (*kept)->bytes();
    }
  }
  state.counters["x_complete"] = ours / theirs;
  state.counters["tree_MB"] = static_cast<double>(tree) / 1e6;
  state.counters["check_ms"] = 1e3 * ours / static_cast<double>(state.iterations());
  state.counters["complete_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_per_byte"] = static_cast<double>(peak) / static_cast<double>(sql.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sql.size()));
}
BENCHMARK(BM_CheckOverComplete)
    ->ArgsProduct({{100, 1000, 2000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Arguments: the text's size in kB, and the dialect (0 SQLite, 1 PostgreSQL).
void BM_FreshOverReused(benchmark::State& state) {
  const std::string& sql = text_of(state.range(0));
  const SqlDialect dialect = state.range(1) == 0 ? SqlDialect::Sqlite : SqlDialect::Postgres;
  constexpr int kCount = 10;
  const auto check = [&] {
    statement::forget_trees();
    const auto a = Clock::now();
    auto checked = statement::parse_read_only(sql, dialect, false);
    benchmark::DoNotOptimize(checked);
    return std::chrono::duration<double>(Clock::now() - a).count();
  };
  double fresh = 0;
  double reused = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) std::thread([&] { fresh += check(); }).join();
    for (int i = 0; i < kCount; ++i) reused += check();
  }
  state.counters["x_reused"] = fresh / reused;
  state.counters["fresh_ms"] = 1e3 * fresh / static_cast<double>(kCount * state.iterations());
  state.counters["reused_ms"] = 1e3 * reused / static_cast<double>(kCount * state.iterations());
}
BENCHMARK(BM_FreshOverReused)->Args({100, 0})->Args({100, 1})->Unit(benchmark::kMillisecond);

void BM_ShapeOf(benchmark::State& state) {
  const std::string& sql = text_of(512);
  const SqlDialect dialect = state.range(0) == 0 ? SqlDialect::Sqlite : SqlDialect::Postgres;
  for (auto _ : state) {
    statement::forget_trees();
    benchmark::DoNotOptimize(edit::query_shape(sql, dialect));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sql.size()));
}
BENCHMARK(BM_ShapeOf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One run of a 512 KB text: the check (with its stop), the shape and a next
// page, all from the check's one tree; against a bare parse of the same text
// in the same run ("x_one_parse"), and against the same three steps each
// parsing the text for itself ("x_parse_each").
void BM_RunOnce(benchmark::State& state) {
  const std::string& sql = text_of(512);
  const SqlDialect dialect = state.range(0) == 0 ? SqlDialect::Sqlite : SqlDialect::Postgres;
  const sql::Dialect parser = parser_dialect(dialect);
  double run = 0;
  double parse = 0;
  double each = 0;
  for (auto _ : state) {
    statement::forget_trees();
    const auto a = Clock::now();
    {
      const auto stop = statement::Stop::within(QueryCancel(), std::chrono::seconds(60));
      auto checked = statement::check(sql, dialect, false, stop);
      if (!checked) {
        state.SkipWithError("the text was refused");
        return;
      }
      benchmark::DoNotOptimize(edit::query_shape(*checked));
      benchmark::DoNotOptimize(edit::apply_edit(*checked, edit::NextPage{}));
    }
    const auto b = Clock::now();
    benchmark::DoNotOptimize(sql::parse(sql, parser));
    statement::forget_trees();
    const auto c = Clock::now();
    // Each step parsing for itself, as when no tree was kept.
    benchmark::DoNotOptimize(statement::parse_read_only(sql, dialect, false));
    statement::forget_trees();
    benchmark::DoNotOptimize(edit::query_shape(sql, dialect));
    statement::forget_trees();
    benchmark::DoNotOptimize(edit::apply_edit(sql, dialect, edit::NextPage{}));
    const auto d = Clock::now();
    run += std::chrono::duration<double>(b - a).count();
    parse += std::chrono::duration<double>(c - b).count();
    each += std::chrono::duration<double>(d - c).count();
  }
  state.counters["run_ms"] = 1e3 * run / static_cast<double>(state.iterations());
  state.counters["parse_ms"] = 1e3 * parse / static_cast<double>(state.iterations());
  state.counters["x_one_parse"] = run / parse;
  state.counters["x_parse_each"] = each / parse;
}
BENCHMARK(BM_RunOnce)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvex
