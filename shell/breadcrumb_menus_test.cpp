// The crumb menus as they are built and as they pop up, and the monitor that
// collapses the expanded trail, driven with real key and mouse events.
#include "shell/breadcrumb_menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "shell/breadcrumb_menus_test_support.h"
#include "shell/testing/qt_test_support.h"

namespace tarvex::shell {
namespace {

using wire::Crumb;
using wire::Entry;
using wire::EntryKind;
using wire::MenuEntry;

// Test builders: each id gets a kind prefix or, for a table, its schema, so same-named entries of
// different kinds or schemas stay distinct; e.g. table("public", "users") has id "public.users",
// name "users" and schema "public".
Entry group(const std::string& name) { return {EntryKind::Group, "g-" + name, name}; }
Entry database(const std::string& name) { return {EntryKind::Database, "d-" + name, name}; }
Entry table(const std::string& schema, const std::string& name) {
  return {EntryKind::Table, schema + "." + name, name, schema};
}
// item makes a choosable leaf; groupOf pairs a group entry with the entries that become its
// submenu.
MenuEntry item(Entry entry) { return {MenuEntry::Item{std::move(entry)}}; }
MenuEntry groupOf(Entry entry, std::vector<MenuEntry> entries) {
  return {MenuEntry::Group{std::move(entry), std::move(entries)}};
}

// Which of the three menu icons an action shows, if any.
std::string iconOf(const QAction* action) {
  // An action without an icon adds nothing to its line, so the schema submenus read as bare text.
  if (action->icon().isNull()) {
    return "";
  }
  // Recognises the icon by comparing rendered 16 px images with each kind's own icon; any other
  // image reads as "[?] ", so a wrong icon fails the comparison instead of passing unnoticed.
  const QImage shown = action->icon().pixmap(16).toImage();
  for (const auto& [kind, name] :
       {std::pair{EntryKind::Group, "folder"}, std::pair{EntryKind::Database, "database"},
        std::pair{EntryKind::Table, "table"}}) {
    if (EntryMenu::icon(kind).pixmap(16).toImage() == shown) {
      return std::string("[") + name + "] ";
    }
  }
  return "[?] ";
}

// One line per action: separators as "---", an icon, the text, a check mark,
// "(off)" when disabled, and a submenu's lines indented below a ">".
void describe(const QMenu* menu, const std::string& indent, std::vector<std::string>& lines) {
  // actions() gives only this level's actions, in order; submenus are walked recursively, two more
  // spaces of indent per level.
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      lines.push_back(indent + "---");
      continue;
    }
    // text() is the raw action text, so an "&" escaped as "&&" shows doubled here, which the
    // mnemonic case depends on.
    std::string line = indent + iconOf(action) + action->text().toStdString();
    if (action->isChecked()) {
      line += " \u2713";
    }
    if (!action->isEnabled()) {
      line += " (off)";
    }
    // Every submenu's title must match the text of the action that opens it.
    if (action->menu() != nullptr) {
      EXPECT_EQ(action->menu()->title(), action->text());
      lines.push_back(line + " >");
      describe(action->menu(), indent + "  ", lines);
    } else {
      lines.push_back(line);
    }
  }
}

// The top level starts with no indent.
std::vector<std::string> describe(const QMenu* menu) {
  std::vector<std::string> lines;
  describe(menu, "", lines);
  return lines;
}

class BreadcrumbMenus : public ::testing::Test {
 protected:
  // The application is made once for the whole suite, before any test builds menus, icons or
  // widgets.
  static void SetUpTestSuite() { test::application(); }
};

TEST_F(BreadcrumbMenus, ListTheSiblingsThenTheOtherSchemas) {
  const Entry users = table("public", "users");
  const Entry orders = table("public", "orders");
  const Entry ledger = table("audit", "ledger");
  const Entry prod = database("prod");
  // Each case pairs a crumb (its entry, its siblings, its other schemas) with the exact lines
  // describe() yields for the built menu.
  struct Case {
    const char* name;
    Crumb crumb;
    std::vector<std::string> expected;
  };
  // Rules shown here: a separator only where a group is followed by an item or siblings are
  // followed by schemas; an empty group is a disabled plain action, while an empty schema still
  // gets its submenu; the crumb's entry is checked even as a group; the top level checks nothing;
  // every "&" is doubled.
  const std::vector<Case> cases = {
      {"a table of one schema: a flat list, the current one checked",
       {users, {item(orders), item(users)}, {}},
       {"[table] orders", "[table] users \u2713"}},
      {"a table of several schemas: one line, then a plain item per other schema",
       {users, {item(orders), item(users)}, {{"audit", {ledger}}, {"empty", {}}}},
       {"[table] orders", "[table] users \u2713", "---", "audit >", "  [table] ledger", "empty >"}},
      {"no siblings but other schemas: no line before them",
       {users, {}, {{"audit", {ledger}}}},
       {"audit >", "  [table] ledger"}},
      {"a database: its level's groups, one line, its level's databases",
       {prod,
        {groupOf(group("Clients"), {groupOf(group("Acme"), {item(database("acme"))})}),
         groupOf(group("Empty"), {}), item(database("dev")), item(prod)},
        {}},
       {"[folder] Clients >", "  [folder] Acme >", "    [database] acme", "[folder] Empty (off)",
        "---", "[database] dev", "[database] prod \u2713"}},
      {"a group: its own group checked, with its submenu",
       {group("Clients"),
        {groupOf(group("Clients"), {item(database("acme")), groupOf(group("Old"), {})}),
         item(database("dev"))},
        {}},
       {"[folder] Clients \u2713 >", "  [database] acme", "  [folder] Old (off)", "---",
        "[database] dev"}},
      {"the top level: nothing checked",
       {{EntryKind::Index, "", "Databases"}, {groupOf(group("Clients"), {}), item(prod)}, {}},
       {"[folder] Clients (off)", "---", "[database] prod"}},
      {"an item followed by a group and an item: a line only after the group",
       {prod, {item(database("a")), groupOf(group("G"), {}), item(database("b"))}, {}},
       {"[database] a", "[folder] G (off)", "---", "[database] b"}},
      {"names are shown literally, with no mnemonic",
       {prod, {item(database("R&D")), item(database("&&"))}, {{"a&b", {table("a&b", "x&y")}}}},
       {"[database] R&&D", "[database] &&&&", "---", "a&&b >", "  [table] x&&y"}},
  };
  // A fresh EntryMenu per case keeps one case's offered entries out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryMenu menu(c.crumb);
    const std::unique_ptr<QMenu> built = menu.build();
    EXPECT_EQ(describe(built.get()), c.expected);
  }
}

// Offered order is menu order, depth first: acme inside G, then users, then the other schema's
// ledger; G itself opens a submenu and is not offered.
TEST_F(BreadcrumbMenus, EachChoosableItemIndexesItsOfferedEntry) {
  const Entry users = table("public", "users");
  const Entry ledger = table("audit", "ledger");
  const Entry acme = database("acme");
  const Crumb crumb{users, {groupOf(group("G"), {item(acme)}), item(users)}, {{"audit", {ledger}}}};
  EntryMenu menu(crumb);
  const std::unique_ptr<QMenu> built = menu.build();
  EXPECT_EQ(menu.offered(), (std::vector<Entry>{acme, users, ledger}));
  EXPECT_FALSE(menu.chosen().has_value());

  std::vector<QAction*> choosable;
  // Choosable actions are told apart by valid data; the submenu actions of G and audit carry none,
  // which the count of 3 confirms.
  for (QAction* action : built->findChildren<QAction*>()) {
    if (action->data().isValid()) {
      choosable.push_back(action);
    }
  }
  ASSERT_EQ(choosable.size(), 3u);
  for (QAction* action : choosable) {
    // Each trigger overwrites chosen, so every check sees only the latest choice; at() would throw
    // on an index outside offered.
    action->trigger();
    ASSERT_TRUE(menu.chosen().has_value());
    EXPECT_EQ(*menu.chosen(), menu.offered().at(action->data().toULongLong()));
    EXPECT_EQ(action->text().toStdString(), menu.chosen()->name);
  }
  // Building again starts the offered list over.
  const std::unique_ptr<QMenu> again = menu.build();
  // Still 3, not 6: build clears offered before recording the entries again.
  EXPECT_EQ(menu.offered().size(), 3u);
}

TEST_F(BreadcrumbMenus, IconsAreSixteenPixelsInTheTextColours) {
  for (EntryKind kind : {EntryKind::Group, EntryKind::Database, EntryKind::Table}) {
    const QIcon icon = EntryMenu::icon(kind);
    ASSERT_FALSE(icon.isNull());
    // actualSize never exceeds the request, so 16×16 for a 64×64 request means the icon is no
    // larger than 16 px.
    EXPECT_EQ(icon.actualSize(QSize(64, 64)), QSize(16, 16));
    const QImage normal = icon.pixmap(16, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(16, QIcon::Disabled).toImage();
    bool sawInk = false;
    for (int y = 0; y < normal.height(); ++y) {
      for (int x = 0; x < normal.width(); ++x) {
        const QColor ink = normal.pixelColor(x, y);
        // Only fully opaque pixels count as ink, since antialiased edges blend into whatever lies
        // beneath; each must be (15, 23, 42) normally and (148, 163, 184) in the disabled pixmap.
        if (ink.alpha() == 255) {
          sawInk = true;
          EXPECT_EQ(ink.rgb(), QColor(15, 23, 42).rgb());
          EXPECT_EQ(disabled.pixelColor(x, y).rgb(), QColor(148, 163, 184).rgb());
        }
      }
    }
    // Keeps an all-transparent icon from passing the loop vacuously.
    EXPECT_TRUE(sawInk);
  }
}

TEST(BreadcrumbMenusDeathTest, QueriesAndTheTopLevelAreNeverOffered) {
  // The threadsafe style runs each death statement in a freshly started process, which is why each
  // block makes its own application first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        test::application();
        EntryMenu::icon(EntryKind::Query);
      },
      "A query is never offered in a menu");
  // An Index entry among the siblings stops build() with the top-level message.
  EXPECT_DEATH(
      {
        test::application();
        EntryMenu menu({database("prod"), {item({EntryKind::Index, "", "Databases"})}, {}});
        menu.build();
      },
      "The top level is never offered in a menu");
}

// A shown window with a button-sized anchor near the screen's top-left.
class PopUpTest : public BreadcrumbMenus {
 protected:
  // The window sits at (60, 60), 400×300; the anchor is 80×22 at (30, 20) inside it; waiting for
  // exposure fails the test early instead of measuring an unshown window.
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(60, 60, 400, 300);
    anchor_ = new QWidget(window_.get());
    anchor_->setGeometry(30, 20, 80, 22);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // The first direct action with exactly this text; a missing one records a failure without
  // aborting, so callers ASSERT on the null themselves.
  static QAction* actionNamed(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
      if (action->text() == text) {
        return action;
      }
    }
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
  }

  // Clicks the middle of the action's rectangle, in the menu's own coordinates.
  static void click(QMenu* menu, QAction* action) {
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  }

  std::unique_ptr<QWidget> window_;
  QWidget* anchor_ = nullptr;
};

TEST_F(PopUpTest, OpensBelowTheAnchorAndYieldsTheEntryChosenInASubmenu) {
  const Entry acme = database("acme");
  const Crumb crumb{
      database("prod"), {groupOf(group("Clients"), {item(acme)}), item(database("prod"))}, {}};
  // The expected corner is the anchor's bottom leading corner moved down 4 px; with its 22 px
  // height that is anchor-local (0, 26), mapped to global.
  const QPoint below = anchor_->mapToGlobal(QPoint(0, anchor_->height() + 4));
  EXPECT_EQ(EntryMenu::popUpPosition(anchor_), below);

  int selected = 0;
  std::optional<Entry> chosen;
  // The probe receives the opened menu; openCrumbMenu below returns only once the menu has closed,
  // so every click has to be made in here.
  test::whenMenuOpens([&](QMenu* menu) {
    EXPECT_EQ(menu->geometry().topLeft(), below);
    test::saveScreenshot(menu, QStringLiteral("breadcrumb-menu-database"));
    QAction* clients = actionNamed(menu, QStringLiteral("Clients"));
    ASSERT_NE(clients, nullptr);
    click(menu, clients);
    QMenu* inner = clients->menu();
    // The submenu's opening is waited for rather than assumed, so the click on acme lands on a
    // visible, exposed menu.
    ASSERT_TRUE(test::waitFor([inner] { return inner->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inner));
    QAction* choice = actionNamed(inner, QStringLiteral("acme"));
    ASSERT_NE(choice, nullptr);
    click(inner, choice);
  });
  // onSelect must run exactly once, with acme, and only after the popup is gone, as checked inside
  // it.
  openCrumbMenu(crumb, MenuAnchor{anchor_}, [&](const Entry& entry) {
    ++selected;
    chosen = entry;
    // Only once the menu has closed.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  });
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(chosen, acme);
}

TEST_F(PopUpTest, TheCurrentEntryHasACheckMarkBeforeItsIconAndTheRestStayAligned) {
  const Crumb crumb{table("public", "users"),
                    {item(table("public", "orders")), item(table("public", "users")),
                     item(table("public", "zones"))},
                    {{"audit", {table("audit", "ledger")}}}};
  test::whenMenuOpens([](QMenu* menu) {
    // Closed however the probes end, so that the test goes on.
    const std::unique_ptr<QMenu, void (*)(QMenu*)> closer(menu, [](QMenu* open) { open->close(); });
    // No action is highlighted yet, so the grab shows every row unhovered.
    ASSERT_EQ(menu->activeAction(), nullptr);
    const QImage shot = menu->grab().toImage();
    test::saveScreenshot(menu, QStringLiteral("breadcrumb-menu-table"));
    // A pixel counts as ink when its grey value is below 200 of 255.
    const auto inked = [&shot](int x, int y) {
      return qGray(test::pixelAt(shot, QPoint(x, y)).rgb()) < 200;
    };
    // The first inked column of `row` from `from` on, or -1; the menu's frame
    // runs along the first and last rows' outer edges.
    const int left = 2;
    // Columns are scanned before rows, so the result is the leftmost inked column, not the first
    // inked pixel in reading order; the 2 px inset keeps the frame out.
    const auto firstInk = [&inked](const QRect& row, int from) {
      for (int x = from; x <= row.right() - 2; ++x) {
        for (int y = row.top() + 2; y <= row.bottom() - 2; ++y) {
          if (inked(x, y)) {
            return x;
          }
        }
      }
      return -1;
    };
    const QRect orders = menu->actionGeometry(actionNamed(menu, QStringLiteral("orders")));
    const QRect users = menu->actionGeometry(actionNamed(menu, QStringLiteral("users")));
    const QRect zones = menu->actionGeometry(actionNamed(menu, QStringLiteral("zones")));
    const QRect audit = menu->actionGeometry(actionNamed(menu, QStringLiteral("audit")));
    ASSERT_TRUE(actionNamed(menu, QStringLiteral("users"))->isChecked());

    // The others start with their icons, all in one column, with nothing
    // before them; the current one has a mark in that room, then the same
    // icon at the same place.
    const int icon = firstInk(orders, left);
    // The icon must start more than 12 px past the margin, leaving room for a check mark before
    // it.
    ASSERT_GT(icon, left + 12);
    EXPECT_EQ(firstInk(zones, left), icon);
    const int mark = firstInk(users, left);
    ASSERT_NE(mark, -1);
    // The mark starts at least 8 px before the icon, so it sits in that room instead of
    // overlapping the icon.
    EXPECT_LE(mark, icon - 8);
    EXPECT_LT(firstInk(users, mark + 1) - mark, 16);
    // Compares the icon's 16 px wide strip row by row between orders and users; equal ink shows
    // the checked item's icon is not shifted by its mark.
    for (int dx = 0; dx < 16; ++dx) {
      for (int dy = 2; dy < orders.height() - 2; ++dy) {
        ASSERT_EQ(inked(icon + dx, orders.top() + dy), inked(icon + dx, users.top() + dy))
            << dx << ", " << dy;
      }
    }
    // The texts start in one column, also the schema item's, which has no icon.
    const int text = firstInk(orders, icon + 17);
    EXPECT_LE(std::abs(firstInk(users, icon + 17) - text), 1);
    EXPECT_LE(std::abs(firstInk(audit, left) - text), 1);
    // Under the pointer, the highlight spans the mark's column too.
    menu->setActiveAction(actionNamed(menu, QStringLiteral("users")));
    const QImage hovered =
        test::saveScreenshot(menu, QStringLiteral("breadcrumb-menu-table-hover")).image;
    // The pixel just before the mark, at the row's middle, must already be the highlight colour,
    // so the highlight is not cut off at the icon column.
    EXPECT_EQ(test::pixelAt(hovered, QPoint(mark - 1, users.center().y())),
              menu->palette().color(QPalette::Highlight));
  });
  openCrumbMenu(crumb, MenuAnchor{anchor_}, [](const Entry&) {});
}

TEST_F(PopUpTest, ADismissedMenuChoosesNothing) {
  const Crumb crumb{table("public", "users"), {item(table("public", "users"))}, {}};
  EntryMenu menu(crumb);
  // Escape closes the menu with nothing chosen: popUp yields nullopt, and openCrumbMenu never
  // calls onSelect.
  test::whenMenuOpens([](QMenu* open) { QTest::keyClick(open, Qt::Key_Escape); });
  EXPECT_EQ(menu.popUp(anchor_), std::nullopt);

  int selected = 0;
  test::whenMenuOpens([](QMenu* open) { QTest::keyClick(open, Qt::Key_Escape); });
  openCrumbMenu(crumb, MenuAnchor{anchor_}, [&selected](const Entry&) { ++selected; });
  EXPECT_EQ(selected, 0);
}

TEST_F(PopUpTest, ACrumbWithNothingBesideItOpensNothing) {
  test::PopUpWatch watch;
  int selected = 0;
  openCrumbMenu({{EntryKind::Query, "", "Query"}, {}, {}}, MenuAnchor{anchor_},
                [&selected](const Entry&) { ++selected; });
  // Nothing is needed of the anchor either.
  openCrumbMenu({{EntryKind::Query, "", "Query"}, {}, {}}, MenuAnchor{},
                [&selected](const Entry&) { ++selected; });
  // Neither call shows a popup: a crumb with no siblings and no other schemas opens nothing, even
  // with an empty anchor.
  EXPECT_FALSE(watch.popped());
  EXPECT_EQ(selected, 0);
}

// A focusable widget that counts the key and mouse presses it receives.
class Recorder : public QWidget {
 public:
  using QWidget::QWidget;
  int keys = 0;
  int presses = 0;

 protected:
  // Accepting keeps the event from going on to the parent, so each count holds only events aimed
  // at this widget.
  void keyPressEvent(QKeyEvent* event) override {
    ++keys;
    event->accept();
  }
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    event->accept();
  }
};

class DismissMonitorTest : public BreadcrumbMenus {
 protected:
  void SetUp() override {
    // The trail is 200×24 at (20, 20), wholly covered by the monitor; inside_ lies in the trail,
    // outside_ lies below it and holds focus, so key clicks go to it.
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(60, 60, 400, 300);
    trail_ = new QWidget(window_.get());
    trail_->setGeometry(20, 20, 200, 24);
    inside_ = new Recorder(trail_);
    inside_->setGeometry(10, 2, 30, 20);
    monitor_ = new DismissMonitor(trail_);
    monitor_->setGeometry(0, 0, 200, 24);
    // dismissed_ counts every call of onDismiss.
    monitor_->setOnDismiss([this] { ++dismissed_; });
    outside_ = new Recorder(window_.get());
    outside_->setGeometry(20, 100, 200, 100);
    outside_->setFocusPolicy(Qt::StrongFocus);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    outside_->setFocus();
  }

  std::unique_ptr<QWidget> window_;
  QWidget* trail_ = nullptr;
  Recorder* inside_ = nullptr;
  DismissMonitor* monitor_ = nullptr;
  Recorder* outside_ = nullptr;
  int dismissed_ = 0;
};

TEST_F(DismissMonitorTest, EscapeWhileActiveDismissesAndReachesNothingElse) {
  int shortcuts = 0;
  // The window's own Escape shortcut is a second possible receiver; the checks sum it with
  // outside_'s keys, since either may take the key but exactly one must.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window_.get());
  QObject::connect(escape, &QShortcut::activated, [&shortcuts] { ++shortcuts; });

  QTest::keyClick(outside_, Qt::Key_Escape);
  EXPECT_EQ(dismissed_, 0);
  EXPECT_EQ(shortcuts + outside_->keys, 1);

  monitor_->setActive(true);
  // Activating twice installs only once; the monitor is already shown with the window, so it is
  // monitoring at once.
  monitor_->setActive(true);
  EXPECT_TRUE(monitor_->isMonitoring());
  const int before = shortcuts + outside_->keys;
  QTest::keyClick(outside_, Qt::Key_Escape);
  EXPECT_EQ(dismissed_, 1);
  // The swallowed Escape reaches neither the shortcut nor the focused widget.
  EXPECT_EQ(shortcuts + outside_->keys, before);
  // Other keys pass.
  QTest::keyClick(outside_, Qt::Key_A);
  EXPECT_EQ(dismissed_, 1);
  // Only the widget's count is compared: before - shortcuts is its count so far; e.g. if the first
  // Escape went to the shortcut, before is 1 and outside_ must hold exactly 1 key, the "A".
  EXPECT_EQ(outside_->keys, before - shortcuts + 1);
}

TEST_F(DismissMonitorTest, APressOutsideDismissesAndStillArrives) {
  monitor_->setActive(true);
  // A press on a child inside the monitor's rectangle neither dismisses nor gets lost.
  QTest::mouseClick(inside_, Qt::LeftButton);
  EXPECT_EQ(dismissed_, 0);
  EXPECT_EQ(inside_->presses, 1);
  // Inside the monitor, but on no child: still inside.
  QTest::mouseClick(trail_, Qt::LeftButton, {}, QPoint(150, 12));
  EXPECT_EQ(dismissed_, 0);
  // A right press outside does not dismiss.
  QTest::mouseClick(outside_, Qt::RightButton);
  EXPECT_EQ(dismissed_, 0);
  QTest::mouseClick(outside_, Qt::LeftButton);
  EXPECT_GE(dismissed_, 1);
  // Both presses outside still arrived, the dismissing left one included.
  EXPECT_EQ(outside_->presses, 2);
}

TEST_F(DismissMonitorTest, EventsOfAnotherWindowPass) {
  monitor_->setActive(true);
  Recorder other;
  // A separate top-level window: the active monitor must ignore it entirely.
  other.setGeometry(500, 60, 200, 100);
  other.setFocusPolicy(Qt::StrongFocus);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  QTest::mouseClick(&other, Qt::LeftButton);
  QTest::keyClick(&other, Qt::Key_Escape);
  EXPECT_EQ(dismissed_, 0);
  EXPECT_EQ(other.presses, 1);
  EXPECT_EQ(other.keys, 1);
}

TEST_F(DismissMonitorTest, MonitorsOnlyWhileActiveAndShown) {
  monitor_->setActive(true);
  EXPECT_TRUE(monitor_->isMonitoring());
  // Hiding the parent hides the monitor, which uninstalls it while it stays active; showing the
  // trail again reinstalls it.
  trail_->hide();
  EXPECT_TRUE(monitor_->isActive());
  EXPECT_FALSE(monitor_->isMonitoring());
  QTest::keyClick(outside_, Qt::Key_Escape);
  EXPECT_EQ(dismissed_, 0);
  trail_->show();
  EXPECT_TRUE(monitor_->isMonitoring());
  // Deactivating while shown uninstalls it: neither Escape nor a left press outside dismisses
  // afterwards.
  monitor_->setActive(false);
  EXPECT_FALSE(monitor_->isMonitoring());
  QTest::keyClick(outside_, Qt::Key_Escape);
  QTest::mouseClick(outside_, Qt::LeftButton);
  EXPECT_EQ(dismissed_, 0);
  // Taken down while active: nothing is left behind to call it.
  monitor_->setActive(true);
  delete monitor_;
  QTest::keyClick(outside_, Qt::Key_Escape);
  EXPECT_EQ(dismissed_, 0);
}

}  // namespace
}  // namespace tarvex::shell
