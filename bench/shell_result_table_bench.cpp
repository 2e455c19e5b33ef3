// The result table must cost what is in sight, not what is in the page: a
// page of 1,000 or 100,000 rows should show, reload and scroll in about the
// time it takes to draw the texts of the visible cells. Measured against
// BM_DrawVisibleTexts (run first): a QPainter drawing the same cells' texts
// into an image of the same size, the floor for any grid; the other runs
// report their time as a ratio to it ("x_draw"). Fitting a column to every
// row (a divider double click) is measured against measuring the same texts
// with QFontMetricsF alone ("x_measure").
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <chrono>
#include <cmath>
#include <memory>

#include "bench/timing.h"
#include "shell/look.h"
#include "shell/result_grid.h"
#include "shell/result_table.h"

namespace {

using namespace tarvex;
using shell::ResultTable;

constexpr int kColumns = 8;
constexpr QSize kSize(1100, 600);
// What a 1100 x 600 view shows: 23 rows below the heading, about 6 columns
// of 200 pixels.
constexpr int kVisibleRows =
    (600 - shell::SortingHeaderView::kHeight) / ResultTable::kRowHeight + 1;
constexpr int kVisibleColumns = 6;

QApplication& application() {
  static int argc = 1;
  static char name[] = "shell_result_table_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform warns of every window it cannot size for us.
    static const QtMessageHandler standard = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
          if (!text.contains(QLatin1String("propagateSizeHints"))) standard(type, context, text);
        });
    auto* made = new QApplication(argc, argv);
    shell::applyLook(*made);
    return made;
  }();
  return *app;
}

wire::TableCell cell(int row, int column, int generation) {
  switch (column % 4) {
    case 0:
      return {fmt::format("{}", row + generation), wire::CellKind::Number};
    case 1:
      return {fmt::format("customer_{:06}@example.com", row), wire::CellKind::Other};
    case 2:
      return row % 7 == 0 ? wire::TableCell{"NULL", wire::CellKind::Null}
                          : wire::TableCell{fmt::format("{}.{:02}", row % 9973, row % 100),
                                            wire::CellKind::Number};
    default:
      return {fmt::format("2026-{:02}-{:02} 12:{:02}:00 and a longer note on row {}", 1 + row % 12,
                          1 + row % 28, row % 60, row),
              wire::CellKind::Other};
  }
}

// A page of `rows` rows; `names` picks one of two sets of column names.
wire::SharedTable page(int rows, int names, int generation = 0) {
  wire::QueryTable table;
  wire::QueryTable* result = &table;
  for (int column = 0; column < kColumns; ++column) {
    result->columns.push_back(fmt::format("{}_{}", names == 0 ? "column" : "field", column));
  }
  result->rows.reserve(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    std::vector<wire::TableCell> cells;
    cells.reserve(kColumns);
    for (int column = 0; column < kColumns; ++column)
      cells.push_back(cell(row, column, generation));
    result->rows.push_back(std::move(cells));
  }
  return wire::SharedTable(std::move(table));
}

ResultTable::Values values(wire::SharedTable result) {
  return {std::move(result),
          wire::ColumnSort{1, wire::SortDirection::Ascending},
          [](std::optional<wire::ColumnSort>) {},
          {},
          [](wire::ColumnWidth) {}};
}

double g_draw_seconds = 0;  // per frame, set by BM_DrawVisibleTexts

template <class F>
double run(benchmark::State& state, F&& call) {
  return tarvex::bench::mean_seconds(state, call);
}

void reportDraw(benchmark::State& state, double seconds) {
  if (g_draw_seconds > 0) state.counters["x_draw"] = seconds / g_draw_seconds;
}

// The floor: the visible cells' texts, elided and drawn, on white.
void BM_DrawVisibleTexts(benchmark::State& state) {
  application();
  const auto result = page(kVisibleRows, 0);
  const QFont font = ResultTable::cellFont();
  const QFontMetricsF metrics(font);
  QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
  g_draw_seconds = run(state, [&] {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    for (int row = 0; row < kVisibleRows; ++row) {
      for (int column = 0; column < kVisibleColumns; ++column) {
        const auto& shown = result->rows[std::size_t(row)][std::size_t(column)];
        const QRectF area(column * 200 + 6, 28 + row * 24, 188, 24);
        painter.drawText(
            area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            metrics.elidedText(QString::fromStdString(shown.text), Qt::ElideRight, area.width()));
      }
    }
  });
}

// A table in a shown window, rendered into an image like a frame.
struct Shown {
  std::unique_ptr<ResultTable> view;
  QImage image{kSize, QImage::Format_ARGB32_Premultiplied};

  explicit Shown(wire::SharedTable result)
      : view(std::make_unique<ResultTable>(values(std::move(result)))) {
    view->resize(kSize);
    view->show();
    QCoreApplication::processEvents();
  }
  void frame() {
    QCoreApplication::processEvents();
    view->render(&image);
  }
};

// Shows the two pages in turn, a frame after each.
void alternate(benchmark::State& state, wire::SharedTable first, wire::SharedTable second) {
  Shown shown(first);
  const wire::SharedTable pages[] = {std::move(first), std::move(second)};
  int next = 1;
  reportDraw(state, run(state, [&] {
               shown.view->setValues(values(pages[next]));
               shown.frame();
               next ^= 1;
             }));
}

// New columns: the columns are rebuilt and the first is fitted, then a frame.
void BM_ShowNewColumns(benchmark::State& state) {
  application();
  const int rows = int(state.range(0));
  alternate(state, page(rows, 0), page(rows, 1));
}

// The same columns with other rows (paging, re-running), then a frame.
void BM_ReloadRows(benchmark::State& state) {
  application();
  const int rows = int(state.range(0));
  alternate(state, page(rows, 0, 0), page(rows, 0, 1));
}

// Scrolling down by one screen, then a frame.
void BM_ScrollOneScreen(benchmark::State& state) {
  application();
  Shown shown(page(int(state.range(0)), 0));
  QScrollBar* bar = shown.view->table()->verticalScrollBar();
  reportDraw(state, run(state, [&] {
               const int next = bar->value() + bar->pageStep();
               bar->setValue(next > bar->maximum() ? 0 : next);
               shown.frame();
             }));
}

double g_measure_seconds = 0;  // set by BM_MeasureEveryText

void BM_MeasureEveryText(benchmark::State& state) {
  application();
  const auto result = page(int(state.range(0)), 0);
  const QFontMetricsF metrics(ResultTable::cellFont());
  g_measure_seconds = run(state, [&] {
    double widest = 0;
    for (const auto& row : result->rows) {
      widest = std::max(widest,
                        std::ceil(metrics.horizontalAdvance(QString::fromStdString(row[3].text))));
    }
    benchmark::DoNotOptimize(widest);
  });
}

// A divider double click: column 3 fitted to every row.
void BM_FitEveryRow(benchmark::State& state) {
  application();
  const auto result = page(int(state.range(0)), 0);
  const double seconds = run(state, [&] {
    benchmark::DoNotOptimize(
        ResultTable::fittedWidth(result, 3, std::nullopt, ResultTable::kRequestedFitLimit));
  });
  if (g_measure_seconds > 0) state.counters["x_measure"] = seconds / g_measure_seconds;
}

BENCHMARK(BM_DrawVisibleTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShowNewColumns)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReloadRows)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollOneScreen)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasureEveryText)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FitEveryRow)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
