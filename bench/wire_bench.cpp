// The shell decodes the whole view model after every render request and
// compares it with the one it holds, so a screen with a large result pays
// encode + decode + compare on every keystroke: it has to fit well inside one
// frame (16 ms). Measured on a view model holding a 10,000-row x 20-column
// result of mixed short and long texts, against a plain memcpy of the same
// encoded bytes (BM_Memcpy, run first); the other runs report their time as
// a ratio to it ("x_memcpy").
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "bench/timing.h"
#include "wire/codec.h"
#include "wire/view_model.h"

namespace {

using namespace tarvex::wire;

constexpr int kRows = 10000;
constexpr int kColumns = 20;

// Columns by kind: ids, short names, numbers, NULLs, dates, and every fifth
// column a long text (a sentence or a JSON-ish value, some non-ASCII).
TableCell cell(int row, int column) {
  switch (column % 5) {
    case 0:
      return {fmt::format("{}", row * 7 + column), CellKind::Number};
    case 1:
      return {fmt::format("user_{:05}", row), CellKind::Other};
    case 2:
      return row % 9 == 0
                 ? TableCell{"NULL", CellKind::Null}
                 : TableCell{fmt::format("{}.{:02}", row % 1000, column), CellKind::Number};
    case 3:
      return {fmt::format("2026-{:02}-{:02} 12:{:02}:00", 1 + row % 12, 1 + row % 28, row % 60),
              CellKind::Other};
    default: {
      std::string text = fmt::format(
          "{{\"id\": {}, \"note\": \"Größe {} — straße, café, naïve; row {} of the report\"}}", row,
          column, row);
      if (row % 3 == 0) text += " and a longer tail of text that spills past the first line";
      return {std::move(text), CellKind::Other};
    }
  }
}

const ViewModel& view_model() {
  static const ViewModel vm = [] {
    QueryTable table;
    for (int c = 0; c < kColumns; ++c) table.columns.push_back(fmt::format("column_{}", c));
    table.rows.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
      auto& row = table.rows.emplace_back();
      row.reserve(kColumns);
      for (int c = 0; c < kColumns; ++c) row.push_back(cell(r, c));
    }
    QueryScreen screen{.database_id = "0192f3c4-7d1e-7a5b-9c2d-3e4f5a6b7c8d",
                       .trail = {Crumb{.entry = {.kind = EntryKind::Database,
                                                 .id = "0192f3c4-7d1e-7a5b-9c2d-3e4f5a6b7c8d",
                                                 .name = "analytics"},
                                       .siblings = {},
                                       .submenus = {}}},
                       .dialect = Dialect::Postgres,
                       .sql = "SELECT * FROM events ORDER BY id LIMIT 10000",
                       .run = QueryRun::Saved{"SELECT * FROM events ORDER BY id LIMIT 10000"},
                       .shape = {.editable = true,
                                 .sort = ColumnSort{0, SortDirection::Ascending},
                                 .page = Page{10000, 0}},
                       .result = std::move(table),
                       .column_widths = {{0, 80}, {4, 320}},
                       .focus_editor = 3,
                       .editor_hidden = false};
    return ViewModel{.app_name = "Tarvex",
                     .screen = Screen::Query{std::move(screen)},
                     .breadcrumbs = {},
                     .focus_search = 0,
                     .can_check_for_updates = true};
  }();
  return vm;
}

const Bytes& encoded() {
  static const Bytes bytes = encode(view_model());
  return bytes;
}

double g_memcpy_seconds = 0;

// Times each call; returns the mean seconds per call.
template <class F>
double run(benchmark::State& state, F&& call) {
  std::int64_t calls = 0;
  const double seconds = tarvex::bench::mean_seconds(state, call, &calls);
  state.SetBytesProcessed(static_cast<std::int64_t>(encoded().size()) * calls);
  state.counters["cells"] = kRows * kColumns;
  if (g_memcpy_seconds > 0) state.counters["x_memcpy"] = seconds / g_memcpy_seconds;
  return seconds;
}

void BM_Memcpy(benchmark::State& state) {
  const Bytes& bytes = encoded();
  Bytes copy(bytes.size(), 1);  // touched, so no page faults are timed
  g_memcpy_seconds = run(state, [&] {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  });
}

void BM_Encode(benchmark::State& state) {
  run(state, [&] {
    Bytes bytes = encode(view_model());
    benchmark::DoNotOptimize(bytes.data());
  });
}

void BM_DecodeShell(benchmark::State& state) {
  run(state, [&] {
    auto vm = decode<ViewModel>(encoded(), Mode::shell());
    benchmark::DoNotOptimize(vm);
  });
}

// The same into a value kept from the previous decode, whose texts and lists
// are reused (see decode_into).
void BM_DecodeShellInto(benchmark::State& state) {
  ViewModel scratch = *decode<ViewModel>(encoded(), Mode::shell());
  run(state, [&] {
    auto failure = decode_into(scratch, encoded(), Mode::shell());
    benchmark::DoNotOptimize(failure);
  });
}

// The three below compare with a copy of the view model, as the shell holds
// one: through a reference it would be the very object encoded, and comparing
// an object with itself costs less than comparing two.
// NOLINTBEGIN(performance-unnecessary-copy-initialization)
void BM_CompareEqual(benchmark::State& state) {
  const ViewModel copy = view_model();
  run(state, [&] {
    bool same = copy == view_model();
    benchmark::DoNotOptimize(same);
  });
}

// What one render request costs: the core encodes, the shell decodes and
// compares with the view model it holds (equal: the worst case).
void BM_RoundTrip(benchmark::State& state) {
  const ViewModel held = view_model();
  run(state, [&] {
    Bytes bytes = encode(view_model());
    auto vm = decode<ViewModel>(bytes, Mode::shell());
    bool same = vm && *vm == held;
    benchmark::DoNotOptimize(same);
  });
}

// The same with the shell decoding into the value it held before the last
// one, as a double-buffering shell would.
void BM_RoundTripInto(benchmark::State& state) {
  const ViewModel held = view_model();
  ViewModel scratch = view_model();
  run(state, [&] {
    Bytes bytes = encode(view_model());
    auto failure = decode_into(scratch, bytes, Mode::shell());
    bool same = !failure && scratch == held;
    benchmark::DoNotOptimize(same);
  });
}
// NOLINTEND(performance-unnecessary-copy-initialization)

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeShell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeShellInto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareEqual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripInto)->Unit(benchmark::kMillisecond);

}  // namespace
