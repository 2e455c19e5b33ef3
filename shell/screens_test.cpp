// The whole window as a person meets it, screen by screen: the real
// application over the real core, with SQLite files and a catalogue saved
// through the catalogue in a data folder of the test's own. Each case walks
// through its screens with the mouse and the keys, checks what the window
// shows, and saves a picture of the whole window as app-<screen>.png. Menus
// and the leave alert are windows of their own: their pictures are taken from
// the screen, so they show what lies where.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/store.h"
#include "shell/action_button.h"
#include "shell/app_colors.h"
#include "shell/app_menus.h"
#include "shell/breadcrumb_menus_test_support.h"
#include "shell/breadcrumbs.h"
#include "shell/content_view.h"
#include "shell/error_view.h"
#include "shell/icon_button.h"
#include "shell/index_view.h"
#include "shell/query_failure_view.h"
#include "shell/query_view.h"
#include "shell/result_grid.h"
#include "shell/result_table.h"
#include "shell/scroll_indicator.h"
#include "shell/search_field.h"
#include "shell/status_bar.h"
#include "shell/tarvex_app.h"
#include "shell/testing/fake_core_bridge.h"
#include "shell/testing/live_core.h"
#include "shell/testing/qt_test_support.h"
#include "shell/title_bar.h"
#include "shell/title_bar_icon_button.h"
#include "shell/tooltip_view.h"
#include "shell/workspace_view.h"
#include "testing/memory_keychain.h"
#include "testing/sqlite_file.h"
#include "testing/temp_dir.h"

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tarvex::shell {
namespace {

constexpr const char* kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// A shop: items with numbers, texts, empty texts and nulls; orders, wider and
// longer than the window; notes whose values are long, span lines or are not
// Latin.
constexpr const char* kShop = R"sql(
CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, price REAL, stock INTEGER, note TEXT);
INSERT INTO items VALUES
  (1, 'Fountain pen', 24.5, 12, NULL),
  (2, 'Ink, blue', 6.25, 140, 'bottle of 50 ml'),
  (3, 'Nib', 3, 0, NULL),
  (4, 'Notebook A5', 9.9, 58, 'dotted'),
  (5, 'Blotter', 1.2, NULL, '');
CREATE TABLE orders (id INTEGER PRIMARY KEY, customer TEXT, item_id INTEGER, quantity INTEGER,
  unit_price REAL, placed_at TEXT, shipped_at TEXT, status TEXT, channel TEXT, region TEXT,
  discount REAL, comment TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO orders SELECT i, 'Customer ' || i, 1 + i % 5, 1 + i % 7, 1.5 * (i % 9),
  printf('2024-%02d-%02d 10:%02d', 1 + i % 12, 1 + i % 28, i % 60),
  CASE WHEN i % 4 = 0 THEN NULL ELSE printf('2024-%02d-%02d', 1 + i % 12, 2 + i % 27) END,
  CASE i % 3 WHEN 0 THEN 'shipped' WHEN 1 THEN 'open' ELSE 'returned' END,
  CASE i % 2 WHEN 0 THEN 'web' ELSE 'shop' END, 'Region ' || (i % 6), (i % 10) / 10.0,
  'order number ' || i FROM n;
CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT, body TEXT);
INSERT INTO notes VALUES
  (1, 'A title far too long for its column, which goes on and on past the edge',
      'The quick brown fox jumps over the lazy dog, again and again, until the line is much wider than any column it is shown in, and then some more.'),
  (2, 'Two lines', 'first line' || char(10) || 'second line'),
  (3, 'Not Latin', 'Ελληνικά · 日本語のテキスト · עברית · Ünïcödé'),
  (4, 'Tab', 'before' || char(9) || 'after'),
  (5, 'Blob', x'00FF10'),
  (6, 'Spaces', '   leading and trailing   ');
)sql";

// A name longer than an index row.
constexpr const char* kLongName =
    "A database with a name far too long to fit in one row of the list";

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    ::setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
    ::mkdir((temp.path() / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);
    auto opened = DatabaseStore::open(temp.path() / "share" / "Tarvex", Caller::App,
                                      std::make_shared<test::MemoryBackend>());
    ASSERT_TRUE(opened.has_value());
    store.emplace(std::move(*opened));
  }
  void TearDown() override {
    app.reset();
    store.reset();
  }

  std::string saveGroup(const std::string& name, const std::optional<std::string>& parent = {}) {
    auto added = store->add_group(name, parent);
    EXPECT_TRUE(added.has_value()) << (added ? "" : added.error().display());
    return added ? added->id : std::string();
  }
  std::string saveDatabase(const std::string& name, const std::string& sql,
                           const std::optional<std::string>& group = {},
                           Environment environment = Environment::Local) {
    const auto path = temp.path() / (std::to_string(++files) + ".sqlite");
    test::make_sqlite_file(path, sql);
    auto added =
        store->add(name, DatabaseTarget{DatabaseTarget::Sqlite{path.string()}}, environment, group);
    EXPECT_TRUE(added.has_value()) << (added ? "" : added.error().display());
    return added ? added->id : std::string();
  }

  // Groups three deep, a group with nothing in it, the shop inside the first
  // group, a production database, one without tables and one with a long
  // name.
  void saveCatalogue() {
    const std::string retail = saveGroup("Retail");
    const std::string archive = saveGroup("Archive", retail);
    const std::string year = saveGroup("2019", archive);
    saveDatabase("Old shop", "PRAGMA user_version = 1", year);
    shop = saveDatabase("shop", kShop, retail);
    saveGroup("Empty group");
    analytics = saveDatabase("analytics",
                             "CREATE TABLE events (id INTEGER, kind TEXT);"
                             "INSERT INTO events VALUES (1, 'signup'), (2, 'login');",
                             std::nullopt, Environment::Production);
    saveDatabase("scratch", "PRAGMA user_version = 1");
    saveDatabase(kLongName, "PRAGMA user_version = 1");
  }

  // Makes the application, shows its window, makes it the active one and
  // waits for `start`'s answer.
  void start() {
    app = std::make_unique<TarvexApp>(std::make_unique<test::ObservedBridge>(seen),
                                      std::make_shared<test::FakeServices>(services));
    ASSERT_TRUE(test::shownAndStarted(*app, *seen));
    settle();
  }
  void settle() {
    ASSERT_TRUE(test::waitFor([&] { return seen->waiting.empty(); }));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  QWidget* window() const { return app->window(); }
  ContentView* content() const { return app->contentView(); }
  WorkspaceView* workspace() const { return content()->workspace(); }
  QueryView* queryView() const {
    QueryView* view = workspace()->queryView();
    EXPECT_NE(view, nullptr);
    return view;
  }
  const wire::QueryScreen& query() const {
    static const wire::QueryScreen none;
    const wire::QueryScreen* screen = test::queryScreen(app->core());
    EXPECT_NE(screen, nullptr);
    return screen != nullptr ? *screen : none;
  }
  ResultTable* resultTable() const {
    auto* table = qobject_cast<ResultTable*>(queryView()->resultsWidget());
    EXPECT_NE(table, nullptr) << "the results area shows no table";
    return table;
  }
  IndexBrowse* browse() const {
    IndexView* index = workspace()->indexView();
    EXPECT_NE(index, nullptr);
    return index != nullptr ? index->browse() : nullptr;
  }

  // Saves the whole window as `name`; its image.
  QImage shoot(const QString& name) {
    QCoreApplication::processEvents();
    return test::saveScreenshot(window(), name).image;
  }
  // Saves what the screen shows where the window is (with the menus and
  // alerts open over it) as `name`, in place of the window's own picture.
  void shootScreen(const QString& name) {
    QCoreApplication::processEvents();
    const QString path = test::saveScreenshot(window(), name).path;
    const QRect area = window()->geometry();
    const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(),
                                                                      area.width(), area.height());
    EXPECT_TRUE(grab.save(path, "PNG")) << path.toStdString();
  }

  // Clicks `widget` in its middle, then waits for what the click sent.
  void click(QWidget* widget, std::optional<QPoint> at = {}) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.value_or(widget->rect().center()));
    settle();
  }
  // The visible button of the trail named `name`.
  QAbstractButton* crumb(const QString& name) const {
    Breadcrumbs* trail = content()->breadcrumbs();
    EXPECT_NE(trail, nullptr);
    if (trail == nullptr) return nullptr;
    for (QAbstractButton* button : trail->findChildren<QAbstractButton*>()) {
      if (button->isVisible() && button->accessibleName() == name) return button;
    }
    ADD_FAILURE() << "no crumb " << name.toStdString();
    return nullptr;
  }
  // The names on the trail's visible buttons, left to right.
  QStringList shownCrumbs() const {
    std::vector<QAbstractButton*> buttons;
    for (QAbstractButton* button : content()->breadcrumbs()->findChildren<QAbstractButton*>()) {
      if (button->isVisible()) buttons.push_back(button);
    }
    std::sort(buttons.begin(), buttons.end(),
              [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
    QStringList names;
    for (QAbstractButton* button : buttons) names << button->accessibleName();
    return names;
  }
  // The index row labelled `label`.
  IndexRow* row(const QString& label) const {
    for (IndexRow* each : browse()->rows()) {
      if (each->label() == label) return each;
    }
    ADD_FAILURE() << "no row " << label.toStdString();
    return nullptr;
  }
  QStringList rowLabels() const {
    QStringList labels;
    for (IndexRow* each : browse()->rows()) labels << each->label();
    return labels;
  }
  // Pastes `sql` over the editor's text, as a user would.
  void paste(const QString& sql) {
    auto* editor = queryView()->findChild<QPlainTextEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    editor->insertPlainText(sql);
    settle();
    ASSERT_EQ(query().sql, sql.toStdString());
  }
  // A table opens with its editor hidden: the status bar's toggle shows it.
  void showEditor() {
    ASSERT_TRUE(query().editor_hidden);
    click(editorToggle());
    ASSERT_FALSE(query().editor_hidden);
    ASSERT_GT(queryView()->sqlSection()->height(), 0);
  }
  void runSql(const QString& sql) {
    paste(sql);
    click(queryView()->runButton());
  }
  // The texts of the result table's headings and of one of its rows.
  QStringList headings() const {
    QStringList out;
    const auto* model = resultTable()->table()->model();
    for (int c = 0; c < model->columnCount(); ++c) {
      out << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    return out;
  }
  QStringList rowTexts(int row) const {
    QStringList out;
    const auto* model = resultTable()->table()->model();
    for (int c = 0; c < model->columnCount(); ++c) {
      out << model->index(row, c).data(Qt::DisplayRole).toString();
    }
    return out;
  }
  // The tooltip shown over the window, or null.
  TooltipView* tooltip() const {
    const QList<TooltipView*> shown = test::shownTooltips(window());
    EXPECT_LE(shown.size(), 1);
    return shown.isEmpty() ? nullptr : shown.front();
  }
  IconButton* editorToggle() const {
    auto* bar = window()->findChild<StatusBar*>();
    EXPECT_NE(bar, nullptr);
    return bar != nullptr ? bar->findChild<IconButton*>() : nullptr;
  }

  // Checks the bands of the window every screen has: the white title bar
  // with its line, and the white 28 px status bar with its line.
  void expectBands(const QImage& image) {
    const int width = window()->width();
    const int height = window()->height();
    EXPECT_EQ(content()->titleBar()->geometry(), QRect(0, 0, width, TitleBar::kHeight));
    EXPECT_EQ(test::pixelAt(image, {width / 2 + 200, 2}), QColor(Qt::white));
    EXPECT_EQ(test::pixelAt(image, {width - 80, TitleBar::kHeight - 1}), AppColors::kSlate100);
    auto* bar = window()->findChild<StatusBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(test::inWindow(window(), bar), QRect(0, height - 28, width, 28));
    EXPECT_EQ(test::pixelAt(image, {width / 2, height - 28}), AppColors::kSlate100);
    EXPECT_EQ(test::pixelAt(image, {width / 2, height - 14}), QColor(Qt::white));
  }

  test::TempDir temp;
  std::optional<DatabaseStore> store;
  int files = 0;
  std::string shop;
  std::string analytics;
  std::shared_ptr<test::ObservedBridge::Seen> seen = std::make_shared<test::ObservedBridge::Seen>();
  std::shared_ptr<test::FakeState> services = std::make_shared<test::FakeState>();
  std::unique_ptr<TarvexApp> app;
};

TEST_F(ScreensTest, TheWelcomeWithNothingSaved) {
  start();
  ASSERT_EQ(workspace()->content(), WorkspaceView::Content::index);
  IndexEmpty* welcome = workspace()->indexView()->empty();
  ASSERT_NE(welcome, nullptr);
  EXPECT_TRUE(welcome->isVisible());
  EXPECT_EQ(welcome->title()->text(), "Tarvex");
  EXPECT_EQ(welcome->firstParagraph()->text(),
            "Browse your data, make edits and ask your agent questions.");
  EXPECT_EQ(welcome->secondParagraph()->text(), "Connect to databases through the CLI.");
  auto* title = qobject_cast<TitleText*>(content()->titleBar()->content());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Tarvex");
  // The welcome stands in the middle of the workspace.
  const QRect titleArea = test::inWindow(window(), welcome->title());
  const QRect work = test::inWindow(window(), workspace());
  EXPECT_LE(std::abs(titleArea.center().x() - work.center().x()), 1);
  const QImage image = shoot("app-welcome");
  expectBands(image);

  // A disabled title-bar button still tells what it is, below itself.
  test::sendEnter(content()->runButton());
  TooltipView* tip = tooltip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text(), "Reload");
  EXPECT_EQ(test::inWindow(window(), tip).top(),
            test::inWindow(window(), content()->runButton()).bottom() + 1 + 4);
  shoot("app-tooltip-reload-disabled");
  test::sendLeave(content()->runButton());
  // The disabled editor toggle shows none.
  test::sendEnter(editorToggle());
  EXPECT_EQ(tooltip(), nullptr);
  test::sendLeave(editorToggle());

  // The window's menu, below its button at the trailing end.
  auto* menuButton = qobject_cast<QAbstractButton*>(content()->titleBar()->trailing());
  ASSERT_NE(menuButton, nullptr);
  QTest::mouseClick(menuButton, Qt::LeftButton);
  QMenu* menu = app->menus()->menu();
  ASSERT_TRUE(test::waitFor([&] { return menu->isVisible(); }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  EXPECT_FALSE(app->menus()->action(AppMenus::Command::newQuery)->isEnabled());
  EXPECT_FALSE(app->menus()->action(AppMenus::Command::runQuery)->isEnabled());
  EXPECT_LE(menu->geometry().right(), window()->geometry().right());
  shootScreen("app-menu");
  menu->close();
  settle();
}

TEST_F(ScreensTest, TheIndexWalksThroughTheGroups) {
  saveCatalogue();
  start();
  ASSERT_NE(browse(), nullptr);
  EXPECT_EQ(rowLabels(), (QStringList{"Empty group", "Retail", "analytics", "scratch", kLongName}));
  EXPECT_EQ(browse()->shownHeadline(), "Databases");
  // A long name is cut at its end, within its row.
  IndexRow* longRow = row(kLongName);
  ASSERT_NE(longRow, nullptr);
  EXPECT_TRUE(longRow->shownLabel().endsWith(u'…'));
  EXPECT_EQ(longRow->width(), 240);
  const QImage image = shoot("app-index-groups");
  expectBands(image);

  test::sendEnter(row("Retail"));
  const QImage hovered = shoot("app-index-row-hover");
  const QRect retail = test::inWindow(window(), row("Retail"));
  EXPECT_EQ(test::pixelAt(hovered, {retail.right() - 30, retail.center().y()}),
            AppColors::kSlate50);
  test::sendLeave(row("Retail"));

  click(row("Retail"));
  EXPECT_EQ(browse()->shownHeadline(), "Databases / Retail");
  EXPECT_EQ(rowLabels(), (QStringList{"..", "Archive", "shop"}));
  shoot("app-index-inside-group");
  click(row("Archive"));
  click(row("2019"));
  EXPECT_EQ(browse()->shownHeadline(), "Databases / … / 2019");
  EXPECT_EQ(rowLabels(), (QStringList{"..", "Old shop"}));
  shoot("app-index-deep");
  click(row(".."));
  click(row(".."));
  click(row(".."));
  click(row("Empty group"));
  EXPECT_EQ(rowLabels(), (QStringList{".."}));
  shoot("app-index-empty-group");
  click(row(".."));
  EXPECT_TRUE(app->core().view()->screen.is<wire::Screen::Index>());
  EXPECT_EQ(seen->count<wire::Event::OpenDatabase>(), 0);

  // A production database opens like any other; the shell marks it nowhere.
  click(row("analytics"));
  ASSERT_NE(test::queryScreen(app->core()), nullptr);
  EXPECT_EQ(query().database_id, analytics);
  EXPECT_EQ(rowTexts(0), (QStringList{"1", "signup"}));
  shoot("app-production-database");

  // From there, the crumb's menu reaches a database without tables, which
  // opens on a query that has never run.
  test::whenMenuOpens([&](QMenu* menu) {
    for (QAction* action : menu->actions()) {
      if (action->text() == "scratch") {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return;
      }
    }
    ADD_FAILURE() << "no scratch in the menu";
    menu->close();
  });
  QTest::mouseClick(crumb("analytics"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(query().run.is<wire::QueryRun::Never>());
  EXPECT_EQ(queryView()->results(), QueryView::Results::placeholder);
  EXPECT_FALSE(content()->runButton()->isEnabled());
  EXPECT_FALSE(query().editor_hidden);
  shoot("app-query-never-run");
}

TEST_F(ScreensTest, AFailedLinkShowsItsMessageOverTheIndex) {
  services->link = wire::CliLink::Failed{"The link could not be made: permission denied"};
  saveCatalogue();
  start();
  ASSERT_TRUE(test::waitFor([&] { return app->core().view()->error.has_value(); }));
  settle();
  ASSERT_EQ(workspace()->content(), WorkspaceView::Content::error);
  auto* error = qobject_cast<ErrorView*>(workspace()->contentWidget());
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(error->message().isEmpty());
  EXPECT_TRUE(error->label()->isVisible());
  const QImage image = shoot("app-index-error");
  expectBands(image);
}

TEST_F(ScreensTest, TheQueryScreenShowsEachKindOfResult) {
  saveCatalogue();
  start();
  click(row("Retail"));
  click(row("shop"));
  // The shop opens on its first table, run.
  ASSERT_EQ(workspace()->content(), WorkspaceView::Content::query);
  EXPECT_EQ(query().table, (wire::DatabaseTable{.schema = std::nullopt, .name = "items"}));
  EXPECT_EQ(shownCrumbs(), (QStringList{"…", "shop", "items"}));
  EXPECT_EQ(headings(), (QStringList{"id", "name", "price", "stock", "note"}));
  EXPECT_EQ(resultTable()->table()->model()->rowCount(), 5);
  EXPECT_TRUE(content()->runButton()->isEnabled());
  EXPECT_TRUE(query().editor_hidden);
  EXPECT_EQ(queryView()->sqlSection()->height(), 0);
  const QImage opened = shoot("app-index-database-tables");
  expectBands(opened);

  // The tooltips of the status bar and the trail's ellipsis.
  test::sendEnter(editorToggle());
  ASSERT_NE(tooltip(), nullptr);
  EXPECT_EQ(tooltip()->text(), "Toggle SQL editor • Ctrl+E");
  EXPECT_LE(test::inWindow(window(), tooltip()).right(), window()->width());
  shoot("app-tooltip-editor-toggle");
  test::sendLeave(editorToggle());
  QAbstractButton* ellipsis = crumb("…");
  test::sendEnter(ellipsis);
  ASSERT_NE(tooltip(), nullptr);
  shoot("app-tooltip-full-path");
  test::sendLeave(ellipsis);

  showEditor();
  EXPECT_EQ(queryView()->sqlSection()->height(), 200);
  EXPECT_TRUE(queryView()->findChild<QPlainTextEdit*>()->hasFocus());
  shoot("app-query-editor-shown");
  test::sendEnter(queryView()->runButton());
  ASSERT_NE(tooltip(), nullptr);
  EXPECT_EQ(tooltip()->text(), "Ctrl+↩");
  // Above the button, its middle on the button's.
  const QRect runArea = test::inWindow(window(), queryView()->runButton());
  const QRect tipArea = test::inWindow(window(), tooltip());
  EXPECT_EQ(tipArea.bottom() + 1 + 4, runArea.top());
  EXPECT_LE(std::abs(tipArea.center().x() - runArea.center().x()), 1);
  shoot("app-tooltip-run-query");
  test::sendLeave(queryView()->runButton());

  runSql("SELECT id, name, price, stock, note FROM items");
  EXPECT_EQ(rowTexts(0), (QStringList{"1", "Fountain pen", "24.5", "12", "NULL"}));
  const QImage results = shoot("app-query-results");
  // Numbers stand at the right of their cells, nulls in light text.
  EXPECT_TRUE(query().run.is<wire::QueryRun::Saved>());
  EXPECT_EQ(queryView()->results(), QueryView::Results::table);
  Q_UNUSED(results);

  // A click on a heading sorts by it, through the SQL.
  QHeaderView* header = resultTable()->table()->horizontalHeader();
  const int price = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
  click(header->viewport(), QPoint(price, header->height() / 2));
  ASSERT_TRUE(query().shape.sort.has_value());
  EXPECT_EQ(query().shape.sort->column, 2u);
  EXPECT_EQ(rowTexts(0).value(1), "Blotter");
  shoot("app-query-sorted");

  // A result wider and longer than the window, scrolled.
  runSql("SELECT * FROM orders");
  EXPECT_EQ(headings().size(), 12);
  QScrollBar* vertical = resultTable()->table()->verticalScrollBar();
  ASSERT_GT(vertical->maximum(), 0);
  vertical->setValue(vertical->maximum() / 3);
  QScrollBar* horizontal = resultTable()->table()->horizontalScrollBar();
  ASSERT_GT(horizontal->maximum(), 0);
  horizontal->setValue(horizontal->maximum() / 2);
  const QList<ScrollIndicator*> indicators = resultTable()->findChildren<ScrollIndicator*>();
  ASSERT_EQ(indicators.size(), 2);
  ASSERT_TRUE(test::waitFor([&] {
    return std::all_of(indicators.begin(), indicators.end(),
                       [](ScrollIndicator* each) { return each->opacity() == 1; });
  }));
  shoot("app-query-scrolled");

  // Paging moves through the result by the SQL's limit.
  runSql("SELECT * FROM orders LIMIT 50");
  ASSERT_TRUE(content()->nextPageButton()->isEnabled());
  click(content()->nextPageButton());
  EXPECT_EQ(query().shape.page, (wire::Page{.limit = 50, .offset = 50}));
  EXPECT_EQ(rowTexts(0).value(0), "51");
  EXPECT_TRUE(content()->previousPageButton()->isEnabled());
  shoot("app-query-next-page");

  // Other columns start at the first one, whatever the last result's scroll.
  ASSERT_GT(resultTable()->table()->horizontalScrollBar()->value(), 0);
  runSql("SELECT * FROM items WHERE id < 0");
  EXPECT_EQ(headings(), (QStringList{"id", "name", "price", "stock", "note"}));
  EXPECT_EQ(resultTable()->table()->model()->rowCount(), 0);
  EXPECT_EQ(resultTable()->table()->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(resultTable()->table()->horizontalHeader()->sectionViewportPosition(0), 0);
  shoot("app-empty-result");

  runSql("SELECT * FROM notes");
  EXPECT_EQ(resultTable()->table()->model()->rowCount(), 6);
  shoot("app-long-values");

  runSql("SELECT * FROM missing");
  ASSERT_EQ(queryView()->results(), QueryView::Results::failure);
  auto* failure = qobject_cast<QueryFailureView*>(queryView()->resultsWidget());
  ASSERT_NE(failure, nullptr);
  EXPECT_FALSE(content()->nextPageButton()->isEnabled());
  shoot("app-query-failure");

  runSql("DELETE FROM items");
  ASSERT_EQ(queryView()->results(), QueryView::Results::failure);
  shoot("app-query-refused");

  // The status bar's toggle hides the editor and gives the results the room.
  click(editorToggle());
  EXPECT_TRUE(query().editor_hidden);
  EXPECT_EQ(queryView()->sqlSection()->height(), 0);
  EXPECT_FALSE(editorToggle()->isToggled());
  EXPECT_EQ(queryView()->results(), QueryView::Results::failure);
  shoot("app-editor-hidden");
  click(editorToggle());
  EXPECT_FALSE(query().editor_hidden);

  // A new query empties the editor and the results; the last run can still
  // be run again.
  app->menus()->action(AppMenus::Command::newQuery)->trigger();
  settle();
  EXPECT_EQ(query().sql, "");
  ASSERT_EQ(queryView()->results(), QueryView::Results::placeholder);
  EXPECT_TRUE(content()->runButton()->isEnabled());
  shoot("app-query-new");
}

TEST_F(ScreensTest, ARunningQueryAndTheLeaveAlerts) {
  saveCatalogue();
  start();
  click(row("Retail"));
  click(row("shop"));
  showEditor();
  paste(kEndless);
  QTest::mouseClick(queryView()->runButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitFor([&] { return seen->queriesBegun > 0; }));
  QCoreApplication::processEvents();
  ASSERT_TRUE(query().run.is<wire::QueryRun::Running>());
  EXPECT_NE(qobject_cast<CancelQueryButton*>(content()->runButton()), nullptr);
  EXPECT_FALSE(queryView()->runButton()->isEnabled());
  test::sendEnter(content()->runButton());
  ASSERT_NE(tooltip(), nullptr);
  EXPECT_EQ(tooltip()->text(), "Cancel query");
  shoot("app-query-running");
  test::sendLeave(content()->runButton());

  // The table crumb's menu lists the shop's tables, the open one checked;
  // choosing another while the query runs asks first.
  test::whenMenuOpens([&](QMenu* menu) {
    QStringList names;
    for (QAction* action : menu->actions()) names << action->text();
    EXPECT_EQ(names, (QStringList{"items", "notes", "orders"}));
    EXPECT_TRUE(menu->actions().at(0)->isChecked());
    shootScreen("app-breadcrumb-menu");
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(menu->actions().at(1)).center());
  });
  QTest::mouseClick(crumb("items"), Qt::LeftButton);
  LeaveAlert* alert = content()->leaveAlert();
  ASSERT_NE(alert, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
  EXPECT_EQ(alert->title(), "Stop the running query?");
  EXPECT_EQ(alert->leaveButton()->text(), "Stop and Leave");
  EXPECT_EQ(alert->stayButton()->text(), "Keep Running");
  EXPECT_TRUE(window()->geometry().contains(alert->geometry()));
  shootScreen("app-leave-alert");
  QTest::mouseClick(alert->stayButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitFor([&] { return content()->leaveAlert() == nullptr; }));
  EXPECT_TRUE(query().run.is<wire::QueryRun::Running>());
  click(content()->runButton());
  EXPECT_FALSE(query().run.is<wire::QueryRun::Running>());

  // Unrun SQL asks too; leaving drops it.
  paste("SELECT name FROM items");
  test::whenMenuOpens([&](QMenu* menu) {
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(menu->actions().at(1)).center());
  });
  QTest::mouseClick(crumb("items"), Qt::LeftButton);
  alert = content()->leaveAlert();
  ASSERT_NE(alert, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
  EXPECT_EQ(alert->title(), "Discard the query?");
  shootScreen("app-leave-alert-unrun");
  QTest::mouseClick(alert->leaveButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(query().table, (wire::DatabaseTable{.schema = std::nullopt, .name = "notes"}));
}

TEST_F(ScreensTest, TheTitleBarWithTheTrailExpandedSearchFocusedAndNarrow) {
  saveCatalogue();
  start();
  click(row("Retail"));
  click(row("shop"));
  // The database crumb's menu: the level's groups, a line, its databases.
  test::whenMenuOpens([&](QMenu* menu) {
    QStringList names;
    for (QAction* action : menu->actions()) names << action->text();
    EXPECT_EQ(names, (QStringList{"Archive", "", "shop"}));
    shootScreen("app-breadcrumb-menu-database");
    QTest::keyClick(menu, Qt::Key_Escape);
  });
  QTest::mouseClick(crumb("shop"), Qt::LeftButton);
  settle();

  click(crumb("…"));
  EXPECT_TRUE(content()->isBreadcrumbsExpanded());
  EXPECT_EQ(shownCrumbs(), (QStringList{"Close breadcrumbs", "Retail", "shop", "items"}));
  EXPECT_FALSE(content()->titleBar()->isCenterShown());
  shoot("app-breadcrumbs-expanded");

  // A search request collapses the trail and shows the centre again.
  app->core().send(wire::Event::FocusSearch{});
  settle();
  EXPECT_FALSE(content()->isBreadcrumbsExpanded());
  EXPECT_TRUE(content()->titleBar()->isCenterShown());
  EXPECT_TRUE(content()->searchField()->isFocusRequested());
  shoot("app-search-focused");

  // A narrow window: the trail gives way to the centre, which keeps its size.
  window()->resize(760, 480);
  settle();
  ASSERT_EQ(window()->size(), QSize(760, 480));
  const QRect centre = test::inWindow(window(), content()->centerRow());
  const QRect trail = test::inWindow(window(), content()->breadcrumbs());
  EXPECT_LE(trail.right(), centre.left() - 12);
  EXPECT_EQ(content()->searchField()->size(), QSize(360, 32));
  const QImage narrow = shoot("app-narrow-window");
  expectBands(narrow);
  // Too narrow for the ellipsis beside it, the open table's crumb keeps the
  // room and shows its name cut, inside the trail.
  EXPECT_EQ(shownCrumbs(), QStringList{"items"});
  const QRect items = test::inWindow(window(), crumb("items"));
  EXPECT_TRUE(trail.contains(items));
  EXPECT_GT(items.width(), 2 * 6);
  bool inked = false;
  for (int y = items.top() + 3; y <= items.bottom() - 3 && !inked; ++y) {
    for (int x = items.left() + 6; x <= items.right() - 6 && !inked; ++x) {
      inked = qGray(test::pixelAt(narrow, QPoint(x, y)).rgb()) < 160;
    }
  }
  EXPECT_TRUE(inked);
  // Narrower is not to be had: the window keeps the width at which every
  // part of the title bar has its room, side by side, none over another,
  // each one clickable, and the trail still names the open table.
  TitleBar* bar = content()->titleBar();
  const int least = window()->minimumWidth();
  EXPECT_EQ(least, bar->minimumSizeHint().width());
  EXPECT_GT(least, 700);
  EXPECT_LE(least, 760);
  for (const int asked : {700, 560, 420}) {
    SCOPED_TRACE(asked);
    window()->resize(asked, 360);
    settle();
    ASSERT_EQ(window()->size(), QSize(least, 360));
    const std::vector<std::pair<const char*, QWidget*>> parts = {
        {"close", bar->windowButton(WindowButton::Kind::close)},
        {"minimise", bar->windowButton(WindowButton::Kind::minimise)},
        {"maximise", bar->windowButton(WindowButton::Kind::maximise)},
        {"trail", content()->breadcrumbs()},
        {"reload", content()->runButton()},
        {"search", content()->searchField()},
        {"menu", bar->trailing()},
    };
    for (std::size_t a = 0; a < parts.size(); ++a) {
      SCOPED_TRACE(parts[a].first);
      QWidget* part = parts[a].second;
      ASSERT_NE(part, nullptr);
      ASSERT_TRUE(part->isVisible());
      const QRect area = test::inWindow(window(), part);
      EXPECT_TRUE(QRect(0, 0, least, TitleBar::kHeight).contains(area));
      for (std::size_t b = a + 1; b < parts.size(); ++b) {
        EXPECT_FALSE(area.intersects(test::inWindow(window(), parts[b].second)))
            << "runs over " << parts[b].first;
      }
      QWidget* hit = window()->childAt(area.center());
      EXPECT_TRUE(hit == part || part->isAncestorOf(hit));
    }
    EXPECT_GE(content()->breadcrumbs()->width(), TitleBar::kLeastContentWidth);
    EXPECT_EQ(shownCrumbs(), QStringList{"items"});
  }
  const QImage narrower = shoot("app-narrower-window");
  expectBands(narrower);
  const QRect cut = test::inWindow(window(), crumb("items"));
  bool named = false;
  for (int y = cut.top() + 3; y <= cut.bottom() - 3 && !named; ++y) {
    for (int x = cut.left() + 6; x <= cut.right() - 6 && !named; ++x) {
      named = qGray(test::pixelAt(narrower, QPoint(x, y)).rgb()) < 160;
    }
  }
  EXPECT_TRUE(named) << "the trail shows the table's name, cut";
  const QRect maximise = test::inWindow(window(), bar->windowButton(WindowButton::Kind::maximise));
  EXPECT_EQ(test::pixelAt(narrower, maximise.center() + QPoint(-5, 0)),
            WindowButton::fill(false, false));
}

}  // namespace
}  // namespace tarvex::shell
