// query::sqlite fetching a million rows of mixed columns, against a plain
// sqlite3_step loop that reads the same values on the same file. Reports
// the memory a result takes per cell (resident memory at its peak while
// the result is built, and what the finished result keeps), which includes
// SQLite's page cache of the connection.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/temp_folder.h"
#include "engine/query.h"
#include "util/sqlite.h"

namespace {

// Resident memory of the process in bytes, now ("VmRSS:") or at its peak
// ("VmHWM:"), from /proc/self/status.
std::int64_t resident(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  long long kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, std::strlen(field)) == 0) {
      kib = std::strtoll(line + std::strlen(field), nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kib * 1024;
}

// Starts a new peak: the peak becomes the present resident size.
void reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

}  // namespace

namespace {

constexpr int kRows = 1'000'000;
constexpr int kColumns = 5;
constexpr const char* kSelect = "SELECT i, r, s, b, n FROM t";

// The database file, made once per process in the program's folder.
class Fixture {
 public:
  Fixture() {
    path_ = (tarvex::bench::temp_folder() / "mixed.db").string();
    sqlite3* raw = nullptr;
    if (sqlite3_open(path_.c_str(), &raw) != SQLITE_OK) std::abort();
    tarvex::sqlite::Connection db(raw);
    const int rc = sqlite3_exec(db.get(), R"(
      CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n);
      WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000)
      INSERT INTO t SELECT x * 7919, x / 3.0, 'name-' || x, randomblob(4), NULL FROM c;
    )",
                                nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) std::abort();
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_PlainStepLoop(benchmark::State& state) {
  const std::string& path = fixture().path();
  for (auto _ : state) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    tarvex::sqlite::Connection db(raw);
    sqlite3_stmt* stmt_raw = nullptr;
    sqlite3_prepare_v2(db.get(), kSelect, -1, &stmt_raw, nullptr);
    tarvex::sqlite::Statement stmt(stmt_raw);
    std::int64_t rows = 0;
    std::uint64_t sum = 0;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
      sum += static_cast<std::uint64_t>(sqlite3_column_int64(stmt.get(), 0));
      sum += static_cast<std::uint64_t>(sqlite3_column_double(stmt.get(), 1));
      const unsigned char* text = sqlite3_column_text(stmt.get(), 2);
      sum += static_cast<std::uint64_t>(sqlite3_column_bytes(stmt.get(), 2)) + text[0];
      const void* blob = sqlite3_column_blob(stmt.get(), 3);
      sum += static_cast<std::uint64_t>(sqlite3_column_bytes(stmt.get(), 3)) +
             static_cast<const unsigned char*>(blob)[0];
      sum += static_cast<std::uint64_t>(sqlite3_column_type(stmt.get(), 4));
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
    if (rows != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_QuerySqlite(benchmark::State& state) {
  const std::string& path = fixture().path();
  double peak_per_cell = 0;
  double kept_per_cell = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak();
    const std::int64_t before = resident("VmRSS:");
    state.ResumeTiming();
    auto result = tarvex::query::sqlite(path, kSelect, {}, tarvex::QueryTimeout(),
                                        tarvex::Allowed::All, tarvex::QueryCancel());
    if (!result || result->rows.size() != kRows) {
      state.SkipWithError("query failed");
      break;
    }
    const double cells = double(kRows) * kColumns;
    peak_per_cell = double(resident("VmHWM:") - before) / cells;
    kept_per_cell = double(resident("VmRSS:") - before) / cells;
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["peak_resident_bytes_per_cell"] = peak_per_cell;
  state.counters["kept_resident_bytes_per_cell"] = kept_per_cell;
  state.counters["sizeof_cell"] = double(sizeof(tarvex::QueryCell));
}

BENCHMARK(BM_PlainStepLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_QuerySqlite)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
