// A render that leaves the result alone must cost nothing of the result's
// size, and a new result must reach the table at about the speed the
// command-line tool prints it. Driven end to end: the real core library
// (libtarvex_core.so) behind LiveBridge, the shell's Core and its workspace
// (query view, SQL editor, result table) in a window on Qt's offscreen
// platform, over a real SQLite file in a data folder of the run's own.
//
//   BM_Keystroke/R/C      one letter typed into the SQL (EditSql through the
//                         core, the view read back, the shell's refresh) with
//                         an R x C result on screen; "x_5rows" is the ratio
//                         to the same keystroke with 5 rows (run first).
//                         shell_app_keystroke_bench measures the same in the
//                         application's own process.
//   BM_KeystrokeLongSql   the same keystroke in a 512 KB statement (5 rows).
//   BM_CliPrint/R/C       the reference: the built `tarvex query` command
//                         started for the same rows, printing them into a
//                         pipe that this process drains (whole process: start,
//                         catalogue, query, printing).
//   BM_Answer/R/C         running the query until the table shows the rows
//                         (the run, its answer through the core, the view
//                         read back, the table filled); "x_cli" is the ratio
//                         to BM_CliPrint with the same rows.
//   BM_Memory             resident memory before a 1,000,000 x 2 result, at
//                         its peak with it shown, and after `SELECT 1` has
//                         replaced it, in MB; "bytes_per_cell" is what the
//                         result added to the process while shown.
//
// Needs the release build's `tarvex` beside this program (build/release/cli);
// without it BM_CliPrint is skipped. Run under scripts/with-services.sh (the
// core's store reaches the keyring).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/temp_folder.h"
#include "bench/timing.h"
#include "catalogue/store.h"
#include "shell/app_services.h"
#include "shell/core.h"
#include "shell/live_bridge.h"
#include "shell/look.h"
#include "shell/query_view.h"
#include "shell/sql_editor.h"
#include "shell/workspace_view.h"

extern char** environ;

namespace {

using namespace tarvex;
namespace fs = std::filesystem;

constexpr int kTableRows = 1'000'000;

class NoServices final : public shell::AppServices {
 public:
  bool startUpdater() override { return false; }
  void checkForUpdates() override {}
  wire::CliLink linkCli() override { return wire::CliLink::NotBundled{}; }
};

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The columns `columns` of table `t`, its first `rows` rows.
std::string selectRows(int rows, int columns) {
  static const char* names[] = {"a", "b", "c", "d", "e"};
  std::string list;
  for (int column = 0; column < columns; ++column) {
    if (column > 0) list += ", ";
    list += names[column];
  }
  return fmt::format("SELECT {} FROM t WHERE a <= {} ORDER BY a", list, rows);
}

// The application as a user has it: the core, the shell's Core and its
// workspace in a shown window, on a database of `kTableRows` rows.
struct App {
  fs::path folder;
  std::string databaseId;
  std::unique_ptr<shell::Core> core;
  std::unique_ptr<QWidget> window;
  shell::WorkspaceView* workspace = nullptr;

  static App& instance() {
    static App* app = new App();
    return *app;
  }

  App() {
    static int argc = 1;
    static char name[] = "shell_render_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static const QtMessageHandler standard = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
          if (!text.contains(QLatin1String("propagateSizeHints"))) standard(type, context, text);
        });
    auto* made = new QApplication(argc, argv);
    shell::applyLook(*made);

    // The application is never torn down; its folder goes when the program ends.
    folder = tarvex::bench::temp_folder();
    ::setenv("XDG_DATA_HOME", (folder / "share").c_str(), 1);
    makeDatabase();

    auto created =
        shell::Core::create(std::make_unique<shell::LiveBridge>(std::make_shared<shell::CoreFfi>()),
                            std::make_shared<NoServices>());
    if (!created) std::abort();
    core = std::move(*created);
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    workspace = new shell::WorkspaceView(*core);
    layout->addWidget(workspace);
    window->resize(1100, 700);
    window->show();
    core->send(wire::Event::Start{});
    settle();
    core->send(wire::Event::OpenDatabase{databaseId});
    waitForRun();
    core->send(wire::Event::NewQuery{});
    settle();
  }
  ~App() = delete;

  void makeDatabase() {
    const fs::path file = folder / "bench.sqlite";
    const std::string sql = fmt::format(
        "sqlite3 -bail '{}' \"CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT, c REAL, d TEXT, e "
        "INTEGER); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO t SELECT i, 'customer ' || (i * 7919 % 100003), (i % 100000) / 100.0, "
        "date('2020-01-01', '+' || (i % 2000) || ' days'), i % 1000 FROM n;\"",
        file.string(), kTableRows);
    if (std::system(sql.c_str()) != 0) std::abort();
    auto store = DatabaseStore::open(folder / "share" / "Tarvex", Caller::App);
    if (!store) std::abort();
    auto added = store->add("Bench", DatabaseTarget{DatabaseTarget::Sqlite{file.string()}},
                            Environment::Local, std::nullopt);
    if (!added) std::abort();
    databaseId = added->id;
  }

  const wire::QueryScreen* coreScreen() const {
    const auto* query = core->view()->screen.get_if<wire::Screen::Query>();
    return query != nullptr ? &query->screen : nullptr;
  }
  // The posted refreshes of the turn.
  static void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
  // Until the run ends and the workspace shows the core's screen.
  void waitForRun() {
    for (;;) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
      const wire::QueryScreen* screen = coreScreen();
      shell::QueryView* view = workspace->queryView();
      if (screen != nullptr && !screen->run.is<wire::QueryRun::Running>() && view != nullptr &&
          view->screen() == *screen) {
        settle();
        return;
      }
    }
  }
  void edit(const std::string& sql) {
    core->send(wire::Event::EditSql{sql});
    settle();
  }
  void run(const std::string& sql) {
    edit(sql);
    core->send(wire::Event::RunQuery{});
    waitForRun();
  }
};

double g_keystroke_seconds = 0;  // with 5 rows, set by the first BM_Keystroke

// Keys typed at the end of the SQL in the editor, as the user types them: a
// letter each time, so that the text, and with it the view, grows by one
// character with every keystroke.
void keystrokes(benchmark::State& state, const std::string& sql, bool reference = false) {
  App& app = App::instance();
  app.edit(sql);
  shell::EditorTextView* text = app.workspace->queryView()->editor()->textView();
  text->setFocus();
  text->moveCursor(QTextCursor::End);
  const QString letter = QStringLiteral("a");
  const double seconds = bench::mean_seconds(state, [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, letter);
    QCoreApplication::sendEvent(text, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, letter);
    QCoreApplication::sendEvent(text, &release);
    App::settle();
  });
  if (app.coreScreen()->sql.size() < sql.size()) std::abort();  // the keys reached the core
  if (reference) g_keystroke_seconds = seconds;
  if (g_keystroke_seconds > 0) state.counters["x_5rows"] = seconds / g_keystroke_seconds;
}

void BM_Keystroke(benchmark::State& state) {
  App& app = App::instance();
  const std::string sql = selectRows(int(state.range(0)), int(state.range(1)));
  app.run(sql);
  keystrokes(state, sql, state.range(0) == 5);
}

void BM_KeystrokeLongSql(benchmark::State& state) {
  App& app = App::instance();
  // Many lines, as a statement this long is written.
  std::string sql = "SELECT a, b FROM t WHERE a <= 5 OR b IN ('none'";
  for (int i = 0; sql.size() < 512 * 1024; ++i) {
    sql += i % 6 == 5 ? ",\n  " : ", ";
    sql += fmt::format("'customer {}'", 200000 + i);
  }
  sql += ") ORDER BY a";
  app.run("SELECT a, b FROM t WHERE a <= 5 ORDER BY a");
  keystrokes(state, sql);
}

fs::path cliProgram() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli" / "tarvex";
}

double g_cli_seconds = 0;

// `tarvex query` into a pipe, read to its end.
void BM_CliPrint(benchmark::State& state) {
  App& app = App::instance();
  const fs::path program = cliProgram();
  if (!fs::exists(program)) {
    state.SkipWithError("the release build's tarvex is missing");
    return;
  }
  const std::string sql = selectRows(int(state.range(0)), int(state.range(1)));
  std::vector<std::string> args = {program.string(), "query", "-d", app.databaseId,
                                   "--timeout",      "3600",  sql};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char> buffer(1 << 16);
  g_cli_seconds = bench::mean_seconds(state, [&] {
    int pipe[2];
    if (::pipe(pipe) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::size_t printed = 0;
    for (ssize_t got; (got = ::read(pipe[0], buffer.data(), buffer.size())) > 0;) {
      printed += std::size_t(got);
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    benchmark::DoNotOptimize(printed);
  });
  state.counters["print_ms"] = g_cli_seconds * 1000;
}

// Runs the rows again and again; every other run they come back changed (the
// first column plus one), so each answer is a new result to show.
void BM_Answer(benchmark::State& state) {
  App& app = App::instance();
  const std::string sql = selectRows(int(state.range(0)), int(state.range(1)));
  std::string shifted = sql;
  shifted.replace(shifted.find("SELECT a"), 8, "SELECT a + 1 AS a");
  app.run(shifted);
  const std::string texts[] = {sql, shifted};
  int next = 0;
  std::int64_t shown = 0;
  double total = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    app.edit(texts[next]);
    next ^= 1;
    const auto begin = std::chrono::steady_clock::now();
    app.core->send(wire::Event::RunQuery{});
    app.waitForRun();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ++runs;
    shown += std::int64_t(app.coreScreen()->result.table().row_count());
  }
  const double seconds = runs == 0 ? 0 : total / double(runs);
  state.counters["answer_ms"] = seconds * 1000;
  benchmark::DoNotOptimize(shown);
  if (g_cli_seconds > 0) state.counters["x_cli"] = seconds / g_cli_seconds;
}

void BM_Memory(benchmark::State& state) {
  App& app = App::instance();
  for (auto _ : state) {
    app.run("SELECT 1");
    const double before = residentMegabytes();
    app.run(selectRows(kTableRows, 2));
    const double peak = residentMegabytes();
    app.run("SELECT 1");
    const double after = residentMegabytes();
    state.counters["before_MB"] = before;
    state.counters["peak_MB"] = peak;
    state.counters["after_MB"] = after;
    state.counters["after_minus_before_MB"] = after - before;
    state.counters["bytes_per_cell"] = (peak - before) * 1024 * 1024 / (2.0 * kTableRows);
  }
}

BENCHMARK(BM_Keystroke)
    ->Args({5, 2})
    ->Args({100'000, 4})
    ->Args({1'000'000, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeLongSql)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CliPrint)->Args({100'000, 5})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Answer)->Args({100'000, 5})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
