// The index in a real window over a real Core, LiveBridge and
// libtarvex_core.so, with groups and databases saved through the catalogue in
// a data folder of the test's own: the welcome, the walk through groups, the
// headline, the rows' look and hover, the page's padding and scrolling, and
// opening a database.
#include "shell/index_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/store.h"
#include "shell/app_colors.h"
#include "shell/core.h"
#include "shell/live_bridge.h"
#include "shell/testing/fake_core_bridge.h"
#include "shell/testing/qt_test_support.h"
#include "testing/memory_keychain.h"
#include "testing/sqlite_file.h"
#include "testing/temp_dir.h"

namespace tarvex::shell {
namespace {

using Part = IndexBrowse::HeadlinePart;

// Written out here rather than taken from the view, so the test checks the exact sentences shown.
const char kFirst[] = "Browse your data, make edits and ask your agent questions.";
const char kSecond[] = "Connect to databases through the CLI.";

// An Item entry; its kind defaults to Database and can be set to anything, which lets a test show
// that the view ignores it.
wire::MenuEntry item(std::string id, std::string name,
                     wire::EntryKind kind = wire::EntryKind::Database) {
  return wire::MenuEntry::Item{
      wire::Entry{.kind = kind, .id = std::move(id), .name = std::move(name)}};
}

// A Group entry that carries its own nested entries.
wire::MenuEntry group(std::string id, std::string name, std::vector<wire::MenuEntry> entries) {
  return wire::MenuEntry::Group{
      wire::Entry{.kind = wire::EntryKind::Group, .id = std::move(id), .name = std::move(name)},
      std::move(entries)};
}

// Headline pieces as IndexBrowse::headline builds them: earlier names light, the last name
// semibold and dark, separators lightest.
Part light(const QString& text) { return {text, false, AppColors::kSlate400}; }
Part dark(const QString& text) { return {text, true, AppColors::kSlate800}; }
Part separator() { return {QStringLiteral(" / "), false, AppColors::kSlate300}; }

// Whether some pixel of `area` (logical) of `image` has exactly `color`.
bool holds(const QImage& image, QRect area, const QColor& color) {
  // Both bounds are inclusive, matching QRect's bottom() and right(), so the whole rectangle is
  // scanned.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (test::pixelAt(image, {x, y}) == color) {
        return true;
      }
    }
  }
  return false;
}

// Each test gets a fresh temporary data folder, catalogue store and core; start() makes the core
// lazily, so a test can save entries first.
class IndexViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    ::setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
    // The data home was pointed into the temp folder, overwriting any inherited value; the store
    // opens the application's folder beneath it with an in-memory backend.
    auto opened = DatabaseStore::open(temp.path() / "share" / "Tarvex", Caller::App,
                                      std::make_shared<test::MemoryBackend>());
    ASSERT_TRUE(opened.has_value());
    store.emplace(std::move(*opened));
  }

  void TearDown() override {
    // The view holds a reference to the core, so the view is destroyed first.
    view.reset();
    core.reset();
  }

  std::string saveGroup(const std::string& name, const std::optional<std::string>& parent = {}) {
    auto added = store->add_group(name, parent);
    // On failure the error's text is printed and an empty id is returned, so the test carries on
    // and fails at its later checks.
    EXPECT_TRUE(added.has_value()) << (added ? "" : added.error().display());
    return added ? added->id : std::string();
  }

  // A SQLite file without tables saved as `name`: opening it shows a new
  // query at once, with no work left in the background.
  std::string saveDatabase(const std::string& name, const std::optional<std::string>& group = {}) {
    const auto path = temp.path() / (name + ".sqlite");
    test::make_sqlite_file(path, "PRAGMA user_version = 1");
    // Saved as a local SQLite target, optionally inside a group.
    auto added = store->add(name, DatabaseTarget{DatabaseTarget::Sqlite{path.string()}},
                            Environment::Local, group);
    EXPECT_TRUE(added.has_value()) << (added ? "" : added.error().display());
    return added ? added->id : std::string();
  }

  // Starts the core and waits for the first start's background work to be
  // answered: the link, which fails here so that its answer shows. Starting
  // again reads the catalogue afresh and starts no more work.
  void start() {
    const bool first = !core;
    if (first) {
      services->link = wire::CliLink::Failed{"not here"};
      // A LiveBridge over the real library, with fake services built from the fixture's shared
      // state.
      auto made = Core::create(std::make_unique<LiveBridge>(std::make_shared<CoreFfi>()),
                               std::make_shared<test::FakeServices>(services));
      ASSERT_TRUE(made.has_value());
      core = std::move(*made);
    }
    core->send(wire::Event::Start{});
    if (first) {
      ASSERT_TRUE(test::waitFor([&] { return core->view()->error.has_value(); }));
    }
  }

  const wire::IndexScreen& indexScreen() const {
    const auto* index = core->view()->screen.get_if<wire::Screen::Index>();
    EXPECT_NE(index, nullptr);
    // A static empty screen lets the function return a reference even when the core shows another
    // screen; the EXPECT has already recorded that failure.
    static const wire::IndexScreen none;
    return index != nullptr ? index->screen : none;
  }

  // The index of the core's current screen (or of `screen`) in a window.
  void show(std::optional<wire::IndexScreen> screen = {}, QSize size = {900, 600}) {
    // A new view replaces any earlier one; it shows the given screen or, by default, the core's
    // current index screen.
    view = std::make_unique<IndexView>(*core, screen ? *screen : indexScreen());
    view->setGeometry(QRect(QPoint(60, 60), size));
    view->show();
    // Waiting for exposure makes the window real before any screenshot, pointer move or click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }

  IndexBrowse* browse() const {
    // Both checks run on every call, so any test using browse() also confirms that the welcome is
    // gone.
    EXPECT_NE(view->browse(), nullptr);
    EXPECT_EQ(view->empty(), nullptr);
    return view->browse();
  }

  std::vector<QString> labels() const {
    std::vector<QString> out;
    // Labels in row order, the back row first.
    for (IndexRow* row : browse()->rows()) {
      out.push_back(row->label());
    }
    return out;
  }

  IndexRow* row(const QString& label) const {
    for (IndexRow* found : browse()->rows()) {
      if (found->label() == label) {
        return found;
      }
    }
    // Records a failure and returns null; callers that click assert on the result.
    ADD_FAILURE() << "no row " << label.toStdString();
    return nullptr;
  }

  // A real click in the row's empty middle, then the deferred deletions.
  void click(const QString& label) {
    IndexRow* target = row(label);
    ASSERT_NE(target, nullptr);
    // y = 14 is the middle of a 28 px row, and 40 px from the right lies between the label and the
    // trailing mark. Posted deferred deletes are then run, so rows and views removed by the click
    // are destroyed before the next check.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() - 40, 14));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The rectangle of `widget` in the view's coordinates.
  QRect inView(const QWidget* widget) const {
    // Only correct for widgets inside the view, which holds for every widget the tests pass.
    return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
  }

  test::TempDir temp;
  std::optional<DatabaseStore> store;
  std::shared_ptr<test::FakeState> services = std::make_shared<test::FakeState>();
  std::unique_ptr<Core> core;
  std::unique_ptr<IndexView> view;
};

TEST_F(IndexViewTest, WelcomesWhenNothingIsSaved) {
  start();
  ASSERT_TRUE(indexScreen().entries.empty());
  show();
  ASSERT_EQ(view->browse(), nullptr);
  IndexEmpty* welcome = view->empty();
  ASSERT_NE(welcome, nullptr);
  // The welcome fills the whole view.
  EXPECT_EQ(welcome->geometry(), view->rect());
  EXPECT_EQ(welcome->title()->text(), "Tarvex");
  EXPECT_EQ(welcome->firstParagraph()->text(), kFirst);
  EXPECT_EQ(welcome->secondParagraph()->text(), kSecond);

  const QRect title = welcome->title()->geometry();
  const QRect first = welcome->firstParagraph()->geometry();
  const QRect second = welcome->secondParagraph()->geometry();
  // bottom() is inclusive, hence the -1: 8 px under the title and 12 px between the sentences, as
  // IndexEmpty::place sets them.
  EXPECT_EQ(first.top() - title.bottom() - 1, 8);
  EXPECT_EQ(second.top() - first.bottom() - 1, 12);
  EXPECT_LE(first.width(), 360);
  EXPECT_EQ(first.width(), second.width());
  for (const QRect& part : {title, first, second}) {
    // Every piece is centred horizontally within a pixel, including the title, which may be
    // narrower than the paragraphs.
    EXPECT_LE(std::abs(part.center().x() - view->width() / 2), 1);
  }
  // The space above the title equals the space below the second sentence within a pixel, so the
  // column is centred vertically.
  EXPECT_LE(std::abs((title.top() - 0) - (view->height() - 1 - second.bottom())), 1);

  const QImage image = test::saveScreenshot(view.get(), "index-view-welcome").image;
  EXPECT_TRUE(holds(image, title, AppColors::kSlate800));
  EXPECT_TRUE(holds(image, second, AppColors::kSlate600));
  // A pixel near the corner, away from any text, stays white.
  EXPECT_EQ(test::pixelAt(image, {10, 10}), QColor(Qt::white));
}

TEST_F(IndexViewTest, WelcomeWrapsInANarrowArea) {
  start();
  // 220 px is below the 360 px limit, so the column takes the whole width and the first sentence
  // has to wrap.
  show(std::nullopt, {220, 400});
  IndexEmpty* welcome = view->empty();
  ASSERT_NE(welcome, nullptr);
  IndexParagraph* first = welcome->firstParagraph();
  EXPECT_EQ(first->width(), 220);
  const QStringList lines = first->lines(first->width());
  ASSERT_GE(lines.size(), 2);
  // Joining the lines with spaces gives the sentence back, so it wrapped at spaces without losing
  // words.
  EXPECT_EQ(lines.join(' '), kFirst);
  // Each line's height, and 3 px between lines.
  const double count = static_cast<double>(lines.size());
  const double lineHeight = QFontMetricsF(first->font()).height();
  // Example: three lines of a 16 px font would give 3 * 16 + 2 * 3 = 54.
  EXPECT_NEAR(first->height(), count * lineHeight + (count - 1) * 3, 1);
  test::saveScreenshot(view.get(), "index-view-welcome-narrow");
}

TEST_F(IndexViewTest, ShowsTheTopLevelAndOpensADatabase) {
  const std::string shop = saveDatabase("shop");
  start();
  show();
  IndexBrowse* page = browse();
  // At the top level the headline is a single dark piece, and it fits without shortening.
  EXPECT_EQ(page->headline(), std::vector<Part>{dark("Databases")});
  EXPECT_EQ(page->shownHeadline(), "Databases");
  ASSERT_EQ(labels(), std::vector<QString>{"shop"});
  IndexRow* shopRow = row("shop");
  EXPECT_EQ(shopRow->icon(), "database");
  EXPECT_FALSE(shopRow->trailing().has_value());
  EXPECT_FALSE(shopRow->isHovered());

  // Two 240 px columns 48 px apart, centred; the left one in the vertical
  // middle; the right one level with it.
  const QRect title = inView(page->title());
  const QRect paragraph = inView(page->paragraph());
  const QRect headline = inView(page->headlineView());
  const QRect first = inView(shopRow);
  // Title and headline are each 240 by 20, the column width and line height used by
  // IndexBrowse::place.
  EXPECT_EQ(title.size(), QSize(240, 20));
  EXPECT_EQ(paragraph.top() - title.bottom() - 1, 6);
  EXPECT_EQ(page->textHeight(), paragraph.bottom() + 1 - title.top());
  // The cast truncates the same way place() does, so both sides round alike.
  EXPECT_EQ(title.top(), static_cast<int>((view->height() - page->textHeight()) / 2));
  EXPECT_EQ(headline.top(), title.top());
  EXPECT_EQ(headline.size(), QSize(240, 20));
  EXPECT_EQ(headline.left() - title.right() - 1, 48);
  // The left and right margins agree within a pixel, so the pair of columns is centred.
  EXPECT_LE(std::abs(title.left() - (view->width() - headline.right() - 1)), 1);
  EXPECT_EQ(first.topLeft(), QPoint(headline.left(), headline.bottom() + 1));
  EXPECT_EQ(first.size(), QSize(240, 28));
  // One row fits in 600 px, so the page is no taller than the viewport and the bar stays hidden.
  EXPECT_FALSE(page->scrollArea()->verticalScrollBar()->isVisible());

  const QImage image = test::saveScreenshot(view.get(), "index-view-browse").image;
  EXPECT_TRUE(holds(image, title, AppColors::kSlate800));
  // The icon box: 8 px in, (28 - 16) / 2 = 6 px down, 16 px square.
  EXPECT_TRUE(holds(image, QRect(first.left() + 8, first.top() + 6, 16, 16), AppColors::kSlate500));
  EXPECT_TRUE(holds(image, headline, AppColors::kSlate800));
  // Without hover the row has no fill, so its empty middle stays white.
  EXPECT_EQ(test::pixelAt(image, {first.right() - 20, first.center().y()}), QColor(Qt::white));

  click("shop");
  // The click sent OpenDatabase, and the core moved to the query screen of the saved database.
  const auto* query = core->view()->screen.get_if<wire::Screen::Query>();
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->screen.database_id, shop);
}

TEST_F(IndexViewTest, OpensEveryItemAsADatabaseWhateverItsKind) {
  const std::string shop = saveDatabase("shop");
  start();
  // The entry carries the saved database's id but is marked as a table; the view still offers it
  // as a database.
  show(wire::IndexScreen{{item(shop, "orders", wire::EntryKind::Table)}});
  EXPECT_EQ(row("orders")->icon(), "database");
  click("orders");
  const auto* query = core->view()->screen.get_if<wire::Screen::Query>();
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->screen.database_id, shop);
}

TEST_F(IndexViewTest, WalksThroughGroups) {
  const std::string a = saveGroup("A");
  const std::string b = saveGroup("B", a);
  const std::string c = saveGroup("C", b);
  saveGroup("Empty");
  saveDatabase("top");
  saveDatabase("a1", a);
  const std::string deep = saveDatabase("deep", c);
  start();
  show();
  IndexBrowse* page = browse();
  // Only the top level shows; the nested groups and databases appear only after entering.
  EXPECT_EQ(labels(), (std::vector<QString>{"A", "Empty", "top"}));
  EXPECT_EQ(row("A")->icon(), "folder");
  EXPECT_EQ(row("A")->trailing(), "caret-right");
  EXPECT_EQ(row("top")->icon(), "database");

  click("A");
  ASSERT_EQ(page->path().size(), 1u);
  // Inside one group the headline is Databases, a separator and the group, which alone is dark.
  EXPECT_EQ(page->headline(), (std::vector<Part>{light("Databases"), separator(), dark("A")}));
  EXPECT_EQ(labels(), (std::vector<QString>{"..", "B", "a1"}));
  IndexRow* backRow = row("..");
  EXPECT_EQ(backRow->icon(), "arrow-left");
  EXPECT_FALSE(backRow->trailing().has_value());
  // The back row takes the first slot, directly under the headline.
  EXPECT_EQ(inView(backRow).top(), inView(page->headlineView()).bottom() + 1);
  const QImage image = test::saveScreenshot(view.get(), "index-view-group").image;
  const QRect headline = inView(page->headlineView());
  EXPECT_TRUE(holds(image, headline, AppColors::kSlate400));
  EXPECT_TRUE(holds(image, headline, AppColors::kSlate800));
  const QRect folder = inView(row("B"));
  EXPECT_TRUE(
      holds(image, QRect(folder.left() + 8, folder.top() + 6, 16, 16), AppColors::kSlate500));
  // The trailing caret: in a 240 px row its box starts at 239 - 17 = 222 = 240 - 8 - 10, and 9 px
  // down.
  EXPECT_TRUE(
      holds(image, QRect(folder.right() - 17, folder.top() + 9, 10, 10), AppColors::kSlate400));

  struct Step {
    const char* click;
    std::vector<Part> headline;
    std::vector<QString> rows;
  };
  // Each step clicks, then checks the headline and the rows. At C the path is three deep, so the
  // headline collapses to Databases / … / C; each back click climbs one level; the empty group
  // shows only the back row.
  const std::vector<Step> steps = {
      {"B", {light("Databases"), separator(), light("A"), separator(), dark("B")}, {"..", "C"}},
      {"C",
       {light("Databases"), separator(), light("\u2026"), separator(), dark("C")},
       {"..", "deep"}},
      {"..", {light("Databases"), separator(), light("A"), separator(), dark("B")}, {"..", "C"}},
      {"..", {light("Databases"), separator(), dark("A")}, {"..", "B", "a1"}},
      {"..", {dark("Databases")}, {"A", "Empty", "top"}},
      {"Empty", {light("Databases"), separator(), dark("Empty")}, {".."}},
      {"..", {dark("Databases")}, {"A", "Empty", "top"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.click);
    click(step.click);
    EXPECT_EQ(page->headline(), step.headline);
    EXPECT_EQ(labels(), step.rows);
  }
  EXPECT_TRUE(page->path().empty());
  // Entering and leaving groups only changed the view's own state, so the core is still on the
  // index.
  EXPECT_TRUE(core->view()->screen.is<wire::Screen::Index>()) << "walking sends nothing";

  for (const char* label : {"A", "B", "C"}) {
    click(label);
  }
  test::saveScreenshot(view.get(), "index-view-three-deep");
  // The collapsed headline fits in 240 px, so it is drawn as built.
  EXPECT_EQ(page->shownHeadline(), "Databases / \u2026 / C");
  click("deep");
  const auto* query = core->view()->screen.get_if<wire::Screen::Query>();
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->screen.database_id, deep);
}

TEST_F(IndexViewTest, KeepsThePathAndTheGroupAsEnteredWhenTheEntriesChange) {
  const std::string a = saveGroup("A");
  saveDatabase("a1", a);
  start();
  show();
  click("A");
  ASSERT_EQ(labels(), (std::vector<QString>{"..", "a1"}));

  // Saved after the view was made, so the view learns of them only through setScreen.
  saveDatabase("a2", a);
  saveDatabase("top");
  // A second start reads the catalogue again.
  start();
  view->setScreen(indexScreen());
  IndexBrowse* page = browse();
  ASSERT_EQ(page->path().size(), 1u);
  // The entered group is the copy taken on entry, so a2 is not listed yet.
  EXPECT_EQ(labels(), (std::vector<QString>{"..", "a1"})) << "the group as it was entered";
  click("..");
  // The top level comes from the new entries, so top appears; entering A again takes a fresh copy
  // that includes a2.
  EXPECT_EQ(labels(), (std::vector<QString>{"A", "top"}));
  click("A");
  EXPECT_EQ(labels(), (std::vector<QString>{"..", "a1", "a2"}));

  // With nothing left the welcome replaces the browser; a browser that comes
  // back starts at the top level.
  view->setScreen(wire::IndexScreen{});
  // An empty screen deletes the browser together with its path.
  EXPECT_EQ(view->browse(), nullptr);
  ASSERT_NE(view->empty(), nullptr);
  view->setScreen(indexScreen());
  EXPECT_TRUE(browse()->path().empty());
  EXPECT_EQ(labels(), (std::vector<QString>{"A", "top"}));
}

TEST_F(IndexViewTest, CutsLongNames) {
  start();
  const std::string longName = "quarterly revenue by region and sales channel, adjusted";
  // A group and a database share one long name, far wider than the 192 px of label room.
  show(wire::IndexScreen{{group("g", longName, {item("d", "x")}), item("d2", longName)}});
  test::saveScreenshot(view.get(), "index-view-long-rows");
  // At the top level there is no back row, so index 1 is the database and index 0 the group.
  IndexRow* database = browse()->rows()[1];
  const QString cut = database->shownLabel();
  EXPECT_TRUE(cut.endsWith(QStringLiteral("\u2026"))) << cut.toStdString();
  // Without its ellipsis, the shown label is a prefix of the name, so it was cut at the end.
  EXPECT_TRUE(QString::fromStdString(longName).startsWith(cut.chopped(1)));
  // The group's label leaves room for its trailing mark.
  IndexRow* folder = browse()->rows()[0];
  // A row with a trailing mark gets 174 px for its label instead of 192, so fewer characters show.
  EXPECT_LT(folder->shownLabel().size(), cut.size());

  // Clicking the group's row by its full label enters it; the built headline is then Databases, a
  // separator and the long name.
  click(QString::fromStdString(longName));
  const QString headline = browse()->shownHeadline();
  EXPECT_TRUE(headline.startsWith("Databases / ")) << headline.toStdString();
  EXPECT_TRUE(headline.contains(QStringLiteral("\u2026")));
  EXPECT_TRUE(headline.endsWith("adjusted")) << headline.toStdString();
  // "Databases / " is 12 characters, so anything shorter than 12 plus the name's length was cut in
  // the middle.
  EXPECT_LT(headline.size(), 12 + static_cast<qsizetype>(longName.size()));
  test::saveScreenshot(view.get(), "index-view-long-names");
}

TEST_F(IndexViewTest, PadsAtLeast48PixelsAndScrollsALongList) {
  start();
  std::vector<wire::MenuEntry> many;
  many.reserve(40);
  for (int index = 0; index < 40; ++index) {
    many.push_back(item("d" + std::to_string(index), "database " + std::to_string(index)));
  }
  // Less high than the left column and 96 px: the top padding is 48 px.
  show(wire::IndexScreen{many}, {800, 140});
  // (140 - textHeight) / 2 < 48 exactly when textHeight + 96 > 140, so the 48 px floor decides the
  // top.
  ASSERT_LT(140, browse()->textHeight() + 96);
  IndexBrowse* page = browse();
  EXPECT_EQ(page->title()->y(), 48);
  EXPECT_EQ(page->headlineView()->y(), 48);
  // 48 above, 20 for the headline, forty 28 px rows and 48 below make 1236 px, far taller than the
  // view.
  EXPECT_EQ(page->page()->height(), 48 + 20 + 40 * 28 + 48);
  QScrollBar* bar = page->scrollArea()->verticalScrollBar();
  EXPECT_TRUE(bar->isVisible());
  // The scroll range is exactly how far the page overflows the viewport.
  EXPECT_EQ(bar->maximum(), page->page()->height() - page->scrollArea()->viewport()->height());
  // The columns stay centred in the room beside the scroll bar.
  const int room = page->scrollArea()->viewport()->width();
  // Measured against the viewport's width, which the event filter's relayout used once the bar
  // appeared.
  EXPECT_LE(std::abs(page->title()->x() - (room - page->headlineView()->geometry().right() - 1)),
            1);
  // Scrolled to the end for the screenshot, which shows the 48 px under the last row.
  bar->setValue(bar->maximum());
  test::saveScreenshot(view.get(), "index-view-scrolled");

  // Higher: the left column moves to the middle of the visible height.
  view->resize(800, 600);
  // At 600 px the middle lies lower than 48, so the top is the truncated middle, and the page
  // grows by the same amount.
  EXPECT_EQ(page->title()->y(), static_cast<int>((600 - page->textHeight()) / 2));
  EXPECT_EQ(page->page()->height(), page->title()->y() + 20 + 40 * 28 + 48);
}

TEST_F(IndexViewTest, HoverFollowsThePointer) {
  start();
  show(wire::IndexScreen{{item("d1", "orders"), item("d2", "customers")}});
  IndexRow* orders = row("orders");
  IndexRow* customers = row("customers");
  // (120, 14) lies on the row's centre line, inside its label area.
  QTest::mouseMove(orders, QPoint(120, 14));
  ASSERT_TRUE(test::waitFor([&] { return orders->isHovered(); }));
  EXPECT_FALSE(customers->isHovered());
  const QRect shown = inView(orders);
  const QImage image = test::saveScreenshot(view.get(), "index-view-hover").image;
  // The hover fill shows in the row's empty middle.
  EXPECT_EQ(test::pixelAt(image, {shown.right() - 20, shown.center().y()}), AppColors::kSlate50);
  // The corners are rounded: the very corner stays white.
  EXPECT_EQ(test::pixelAt(image, shown.topLeft()), QColor(Qt::white));

  // Moving to the next row moves the hover with it, one row at a time.
  QTest::mouseMove(customers, QPoint(120, 14));
  ASSERT_TRUE(test::waitFor([&] { return customers->isHovered() && !orders->isHovered(); }));
  // (10, 10) of the view is in the left margin, under no row.
  QTest::mouseMove(view.get(), QPoint(10, 10));
  ASSERT_TRUE(test::waitFor([&] { return !customers->isHovered(); }));
  const QImage after = test::saveScreenshot(view.get(), "index-view-unhovered").image;
  // Once the row is unhovered the fill is gone and the pixel is white again.
  EXPECT_EQ(test::pixelAt(after, {shown.right() - 20, shown.center().y()}), QColor(Qt::white));
}

TEST_F(IndexViewTest, HoverFollowsWhatComesUnderAStillPointer) {
  start();
  // Thirty databases after the group make the list taller than 300 px, so it can scroll.
  std::vector<wire::MenuEntry> entries = {
      group("g", "Retail", {item("a", "orders"), item("b", "customers")})};
  for (int index = 0; index < 30; ++index) {
    entries.push_back(item("d" + std::to_string(index), "database " + std::to_string(index)));
  }
  show(wire::IndexScreen{entries}, {800, 300});
  // The rows that report hover, by label.
  const auto hovered = [&] {
    QStringList out;
    for (IndexRow* each : browse()->rows()) {
      if (each->isHovered()) out << each->label();
    }
    return out;
  };
  // The rows whose sample pixel shows the hover colour in a screenshot, skipping rows scrolled out
  // of the view, so the drawing is checked as well as the state.
  const auto filled = [&](const QString& name) {
    const QImage image = test::saveScreenshot(view.get(), name).image;
    QStringList out;
    for (IndexRow* each : browse()->rows()) {
      const QRect shown = inView(each);
      if (shown.bottom() < 0 || shown.top() >= view->height()) continue;
      if (test::pixelAt(image, {shown.right() - 20, shown.center().y()}) == AppColors::kSlate50) {
        out << each->label();
      }
    }
    return out;
  };

  // The welcome first, with the pointer resting where the first row comes.
  const QPoint firstRow = view->mapToGlobal(inView(row("Retail")).center());
  // firstRow was taken from the first browser's layout; the empty screen now swaps in the welcome.
  view->setScreen(wire::IndexScreen{{}});
  ASSERT_EQ(view->browse(), nullptr);
  // Runs the browser's deferred deletion, so only the welcome is under the pointer.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(test::movePointer(firstRow));
  ASSERT_TRUE(test::waitFor([&] { return view->underMouse(); }));
  // The list appears under the pointer.
  view->setScreen(wire::IndexScreen{entries});
  // The new browser is shown under the resting pointer; its showEvent and place() set the hover
  // without any pointer move.
  ASSERT_NE(view->browse(), nullptr);
  IndexRow* retail = row("Retail");
  ASSERT_TRUE(inView(retail).contains(view->mapFromGlobal(firstRow)))
      << inView(retail).x() << "," << inView(retail).y();
  EXPECT_TRUE(test::waitFor([&] { return hovered() == QStringList{"Retail"}; }))
      << hovered().join(",").toStdString();

  // A click goes into the group: the back row takes the first place, under
  // the pointer that has not moved.
  ASSERT_TRUE(test::pressPointer());
  // The click lands on Retail; place() after the rebuild hovers the back row in the same slot.
  ASSERT_TRUE(test::releasePointer());
  ASSERT_TRUE(test::waitFor([&] { return browse()->path().size() == 1u; }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(hovered(), QStringList{".."});
  EXPECT_EQ(filled("index-view-hover-after-entering"), QStringList{".."});

  // Back out, then the list scrolls under the still pointer by three rows.
  ASSERT_TRUE(test::pressPointer());
  ASSERT_TRUE(test::releasePointer());
  // The second click, at the same point, hits the back row and returns to the top level.
  ASSERT_TRUE(test::waitFor([&] { return browse()->path().empty(); }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(hovered(), QStringList{"Retail"});
  QScrollBar* bar = browse()->scrollArea()->verticalScrollBar();
  // Scrolling by three rows needs a range of more than 84 px.
  ASSERT_TRUE(test::waitFor([&] { return bar->maximum() > 3 * IndexRow::kHeight; }))
      << bar->maximum() << " " << browse()->page()->height() << " " << view->height();
  // The value change runs followPointer after the scroll area has moved the page, so the row now
  // under the pointer is the fourth: Retail, database 0, database 1, database 2.
  bar->setValue(bar->value() + 3 * IndexRow::kHeight);
  EXPECT_EQ(hovered(), QStringList{"database 2"});
  EXPECT_EQ(filled("index-view-hover-after-scrolling"), QStringList{"database 2"});

  // Once the pointer has left, nothing is hovered, whatever scrolls.
  ASSERT_TRUE(test::movePointer(QGuiApplication::primaryScreen()->geometry().bottomRight()));
  ASSERT_TRUE(test::waitFor([&] { return hovered().isEmpty(); }));
  // followPointer runs on this scroll but finds the window not under the mouse, so nothing is
  // hovered.
  bar->setValue(0);
  EXPECT_EQ(hovered(), QStringList{});
}

}  // namespace
}  // namespace tarvex::shell
