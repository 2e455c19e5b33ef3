// The breadcrumb trail: which crumbs each width shows, collapsed and
// expanded, its buttons' looks and tooltips, and its crumbs' menus, driven
// with real mouse and key events in a shown window.
#include "shell/breadcrumbs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_colors.h"
#include "shell/breadcrumb_menus.h"
#include "shell/breadcrumb_menus_testing.h"
#include "shell/testing/qt_test_support.h"
#include "shell/tooltip_view.h"

namespace tarvex::shell {
namespace {

using namespace AppColors;
using wire::Crumb;
using wire::Entry;
using wire::EntryKind;
using wire::MenuEntry;

// The close button's tooltip, and so also its accessible name, which describeRow prints as "x".
const QString kClose = QStringLiteral("Close breadcrumbs");

// Entries compare by value, so selected_ can be checked against database("users") directly.
Entry database(const std::string& name) { return {EntryKind::Database, "d-" + name, name}; }
MenuEntry item(Entry entry) { return {MenuEntry::Item{std::move(entry)}}; }

// Crumbs named by `names`, each a database with the others as its siblings.
std::vector<Crumb> crumbsNamed(const std::vector<std::string>& names) {
  // Each crumb's siblings list every name in order, its own included, so a crumb's own entry sits
  // at its own index in its menu.
  std::vector<Crumb> crumbs;
  for (const std::string& name : names) {
    std::vector<MenuEntry> siblings;
    siblings.reserve(names.size());
    for (const std::string& other : names) {
      siblings.push_back(item(database(other)));
    }
    crumbs.push_back({database(name), siblings, {}});
  }
  return crumbs;
}

// Covers 0 to 5 crumbs both ways: collapsed trails of three or more stop at two, and trails of two
// crumbs or fewer list every count either way.
TEST(BreadcrumbsCandidates, CollapsedShowsAtMostTheLastTwo) {
  struct Case {
    int crumbs;
    bool expanded;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {0, false, {}},     {0, true, {}},
      {1, false, {1}},    {1, true, {1}},
      {2, false, {2, 1}}, {2, true, {2, 1}},
      {3, false, {2, 1}}, {3, true, {3, 2, 1}},
      {5, false, {2, 1}}, {5, true, {5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.crumbs << " crumbs, expanded " << c.expanded);
    EXPECT_EQ(Breadcrumbs::candidateCounts(c.crumbs, c.expanded), c.expected);
  }
}

TEST(BreadcrumbsFullPath, JoinsEveryNameWithALighterAngle) {
  using Run = Breadcrumbs::TextRun;
  // Written out here rather than taken from the trail, so a change to the separator shows up as a
  // failure.
  const QString angle = QStringLiteral("\u2002\u203A\u2002");
  // An empty path gives no runs, and a single crumb gives no separator.
  EXPECT_EQ(Breadcrumbs::fullPath({}), std::vector<Run>{});
  EXPECT_EQ(Breadcrumbs::fullPath(crumbsNamed({"Clients"})),
            (std::vector<Run>{{QStringLiteral("Clients"), std::nullopt}}));
  EXPECT_EQ(Breadcrumbs::fullPath(crumbsNamed({"Clients", "acme", "users"})),
            (std::vector<Run>{{QStringLiteral("Clients"), std::nullopt},
                              {angle, kSlate400},
                              {QStringLiteral("acme"), std::nullopt},
                              {angle, kSlate400},
                              {QStringLiteral("users"), std::nullopt}}));
}

// Counts the events of one type that reach a widget.
struct EventCounter : QObject {
  // Only counts: returning false lets every event go on to the widget.
  EventCounter(QWidget* widget, QEvent::Type counted) : type(counted) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == type ? 1 : 0;
    return false;
  }
  QEvent::Type type;
  int count = 0;
};

class BreadcrumbsTest : public ::testing::Test {
 protected:
  // The application is made once for the suite, before any window.
  static void SetUpTestSuite() { test::application(); }

  void SetUp() override {
    // A new shown window for every test; the line edit beside the trail takes focus and clicks
    // that lie outside the trail.
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(60, 60, 720, 240);
    field_ = new QLineEdit(window_.get());
    field_->setGeometry(20, 140, 200, 24);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // A trail of `names` at the window's top-left, `width` wide (its ideal
  // width when none is given).
  Breadcrumbs* makeTrail(const std::vector<std::string>& names, bool expanded,
                         std::optional<int> width = std::nullopt) {
    return makeTrailOf(crumbsNamed(names), expanded, width);
  }

  Breadcrumbs* makeTrailOf(std::vector<Crumb> crumbs, bool expanded,
                           std::optional<int> width = std::nullopt) {
    // The callbacks only record, so a test can check each report and each chosen entry in order.
    trail_ = new Breadcrumbs(
        std::move(crumbs), expanded, [this](bool value) { changes_.push_back(value); },
        [this](const Entry& entry) { selected_.push_back(entry); }, window_.get());
    trail_->move(20, 20);
    // With no width given, the trail gets its hint width, which is the first candidate row.
    setWidth(width.value_or(trail_->sizeHint().width()));
    trail_->show();
    return trail_;
  }

  // The height stays at the hint, one button high.
  void setWidth(int width) { trail_->resize(width, trail_->sizeHint().height()); }

  // The trail's visible elements from left to right.
  std::vector<QWidget*> row() const {
    std::vector<QWidget*> shown;
    for (QWidget* child : trail_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // The dismiss monitor is a visible direct child but not part of the row, so it is left out.
      if (child->isVisible() && qobject_cast<DismissMonitor*>(child) == nullptr) {
        shown.push_back(child);
      }
    }
    // Sorted by x, the order in which relayout places the elements.
    std::sort(shown.begin(), shown.end(),
              [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    return shown;
  }

  // The row as text: "x" for the close button, the other elements' names.
  std::string describeRow() const {
    std::string text;
    for (const QWidget* element : row()) {
      const QString name = element->accessibleName();
      // Separators are named "/", so a row reads like "… / public / users".
      text += (text.empty() ? "" : " ") + (name == kClose ? std::string("x") : name.toStdString());
    }
    return text;
  }

  QAbstractButton* button(const QString& name) const {
    for (QAbstractButton* found : trail_->findChildren<QAbstractButton*>()) {
      // Only visible buttons count, since hidden buttons of crumbs out of the row keep their
      // names.
      if (found->accessibleName() == name && found->isVisible()) {
        return found;
      }
    }
    // Returns null after the failure; callers assert on the result before using it.
    ADD_FAILURE() << "no visible button " << name.toStdString();
    return nullptr;
  }

  QList<TooltipView*> shownTooltips() const { return test::shownTooltips(window_.get()); }

  QRect inWindow(const QWidget* widget) const { return test::inWindow(window_.get(), widget); }

  std::unique_ptr<QWidget> window_;
  QLineEdit* field_ = nullptr;
  Breadcrumbs* trail_ = nullptr;
  std::vector<bool> changes_;
  std::vector<Entry> selected_;
};

// Each case sets the width to a candidate row's ideal or narrowest width, less some pixels, and
// checks which row shows and how it is spaced.
TEST_F(BreadcrumbsTest, EachWidthShowsTheFirstCandidateRowThatFits) {
  const std::vector<std::string> five = {"Clients", "Acme", "acme_prod", "public", "users"};
  const std::vector<std::string> two = {"acme_prod", "Query"};
  struct Case {
    const char* name;
    std::vector<std::string> crumbs;
    bool expanded;
    int count;   // the row whose width is given
    bool least;  // that row's narrowest width, with its last crumb cut down, or its ideal one
    int less;    // taken off that width
    std::string expected;
  };
  // For example, at rowWidth(2) - 1 the two-crumb row no longer fits, so the one-crumb row shows
  // with the ellipsis; at leastRowWidth(1) - 1 even the cut row fails and the ellipsis is dropped,
  // leaving "users". Expanded, the close button stays however narrow the trail is.
  const std::vector<Case> cases = {
      {"collapsed, room for two", five, false, 2, false, 0, "\u2026 / public / users"},
      {"collapsed, a pixel short of two", five, false, 2, false, 1, "\u2026 / users"},
      {"collapsed, the last crumb cut beside the ellipsis", five, false, 1, true, 0,
       "\u2026 / users"},
      {"collapsed, a pixel short of that", five, false, 1, true, 1, "users"},
      {"collapsed, hardly any room", five, false, 1, false, 200, "users"},
      {"expanded, room for all", five, true, 5, false, 0,
       "x / Clients / Acme / acme_prod / public / users"},
      {"expanded, a pixel short of all", five, true, 5, false, 1,
       "x / Acme / acme_prod / public / users"},
      {"expanded, room for three", five, true, 3, false, 0, "x / acme_prod / public / users"},
      {"expanded, a pixel short of the cut last crumb", five, true, 1, true, 1, "x / users"},
      {"expanded, hardly any room", five, true, 1, false, 200, "x / users"},
      {"two collapsed, room for both", two, false, 2, false, 0, "acme_prod / Query"},
      {"two collapsed, a pixel short", two, false, 2, false, 1, "\u2026 / Query"},
      {"two collapsed, a pixel short of the cut last crumb", two, false, 1, true, 1, "Query"},
      {"one collapsed", {"Databases"}, false, 1, false, 0, "Databases"},
      {"one collapsed, hardly any room", {"Databases"}, false, 1, false, 200, "Databases"},
      {"one expanded", {"Databases"}, true, 1, false, 0, "x / Databases"},
      {"none", {}, false, 1, false, 0, ""},
      {"none expanded", {}, true, 1, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case makes a new trail; the previous one is deleted at the end of its case.
    makeTrail(c.crumbs, c.expanded);
    const int base = c.least ? trail_->leastRowWidth(c.count) : trail_->rowWidth(c.count);
    // Clamped at 0 because taking 200 px off a short row would go negative.
    setWidth(std::max(0, base - c.less));
    EXPECT_EQ(describeRow(), c.expected);
    const std::vector<QWidget*> shown = row();
    if (!shown.empty()) {
      // 4 px between neighbours, all centred on one line.
      for (std::size_t i = 1; i < shown.size(); ++i) {
        // right() is inclusive, so + 1 is the first free pixel and + 4 is the spacing.
        EXPECT_EQ(shown[i]->x(), shown[i - 1]->geometry().right() + 1 + 4);
        EXPECT_EQ(shown[i]->geometry().center().y(), shown[0]->geometry().center().y());
      }
    }
    delete trail_;
  }
}

TEST_F(BreadcrumbsTest, TheIdealSizeIsTheFirstRowAndTheLastCrumbIsCutToFit) {
  makeTrail({"Clients", "Acme", "acme_prod", "public", "users"}, false);
  // Collapsed, the ideal width is the two-crumb row; expanded, it is the row of all five.
  EXPECT_EQ(trail_->sizeHint().width(), trail_->rowWidth(2));
  trail_->setExpanded(true);
  EXPECT_EQ(trail_->sizeHint().width(), trail_->rowWidth(5));
  delete trail_;

  // 60 px is less than this name's ideal width, so the only crumb takes exactly the trail's width,
  // with its name cut.
  makeTrail({"a_rather_long_database_name"}, false, 60);
  const std::vector<QWidget*> shown = row();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->width(), 60);
  EXPECT_LT(shown[0]->width(), shown[0]->sizeHint().width());
  test::saveScreenshot(trail_, QStringLiteral("breadcrumbs-cut"));
}

TEST_F(BreadcrumbsTest, TheLastCrumbStaysInSightAtEveryWidth) {
  struct Case {
    const char* name;
    std::vector<std::string> crumbs;
    bool expanded;
  };
  const std::vector<Case> cases = {
      {"one", {"a_rather_long_database_name"}, false},
      {"two", {"acme_prod", "Query"}, false},
      {"three", {"Retail", "shop", "items"}, false},
      {"five", {"Clients", "Acme", "acme_prod", "public", "users"}, false},
      {"three expanded", {"Retail", "shop", "items"}, true},
  };
  // Text ink: at least halfway from the white background to slate700.
  const int inkGray = (255 + qGray(kSlate700.rgb())) / 2;
  // Each case sweeps every width from 0 to 8 px past the ideal.
  for (const Case& c : cases) {
    makeTrail(c.crumbs, c.expanded);
    const QString name = QString::fromStdString(c.crumbs.back());
    const int least = trail_->minimumSizeHint().width();
    const int ideal = trail_->sizeHint().width();
    for (int width = 0; width <= ideal + 8; ++width) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << width << " px");
      setWidth(width);
      // Nothing is placed where the trail would clip it, except that the
      // close button of an expanded trail stays whole, however little room.
      for (const QWidget* element : row()) {
        // Zero-width elements are skipped; an expanded trail below its minimum may run past its
        // edge because the close button stays whole.
        if (element->width() > 0 && (!c.expanded || width >= least)) {
          EXPECT_TRUE(trail_->rect().contains(element->geometry()))
              << element->accessibleName().toStdString();
        }
      }
      if (c.expanded) {
        EXPECT_EQ(row().front()->accessibleName(), kClose);
      }
      // Below the minimum, where the last crumb is not placed to be seen, its checks are skipped.
      if (width < least) {
        continue;
      }
      QAbstractButton* last = button(name);
      ASSERT_NE(last, nullptr);
      const QRect frame = last->geometry();
      // The last crumb ends the row.
      EXPECT_EQ(frame.right(), row().back()->geometry().right());
      EXPECT_GE(frame.width(), last->minimumSizeHint().width());
      // All the room that is left, up to its whole name.
      EXPECT_EQ(frame.width(), std::min(last->sizeHint().width(), width - frame.left()));
      // Its name, or the cut form of it, is drawn inside the trail.
      const QImage shot = window_->grab(inWindow(trail_)).toImage();
      bool inked = false;
      // Searches inside the button's 3 px top and bottom and 6 px side padding, where only the
      // name is drawn.
      for (int y = frame.top() + 3; y <= frame.bottom() - 3 && !inked; ++y) {
        for (int x = frame.left() + 6; x <= frame.right() - 6 && !inked; ++x) {
          inked = qGray(test::pixelAt(shot, QPoint(x, y)).rgb()) <= inkGray;
        }
      }
      EXPECT_TRUE(inked);
    }
    delete trail_;
  }
  makeTrail({"Retail", "shop", "items"}, false, 33);
  test::saveScreenshot(trail_, QStringLiteral("breadcrumbs-narrow"));
}

// Buttons are reused by position across changes, and the width is set again after each change
// because the test sized the trail by hand.
TEST_F(BreadcrumbsTest, NewCrumbsRebuildTheRowAndTheEllipsisTooltip) {
  makeTrail({"Databases"}, false);
  EXPECT_EQ(describeRow(), "Databases");
  trail_->setCrumbs(crumbsNamed({"Clients", "acme_prod", "users"}));
  setWidth(trail_->sizeHint().width());
  EXPECT_EQ(describeRow(), "\u2026 / acme_prod / users");
  // Hovers the ellipsis so its tooltip is showing when the crumbs change.
  test::sendEnter(button(QStringLiteral("\u2026")));
  ASSERT_EQ(shownTooltips().size(), 1);
  trail_->setCrumbs(crumbsNamed({"Clients", "acme_prod", "orders"}));
  setWidth(trail_->sizeHint().width());
  EXPECT_EQ(describeRow(), "\u2026 / acme_prod / orders");
  // The tooltip shown follows the new path.
  ASSERT_EQ(shownTooltips().size(), 1);
  EXPECT_EQ(shownTooltips()[0]->text(),
            QStringLiteral("Clients\u2002\u203A\u2002acme_prod\u2002\u203A\u2002orders"));
  // An empty path leaves no row, and the ellipsis tooltip, now empty, is hidden.
  trail_->setCrumbs({});
  EXPECT_EQ(describeRow(), "");
  EXPECT_TRUE(shownTooltips().isEmpty());
}

TEST_F(BreadcrumbsTest, TheEllipsisExpandsAndTheCloseButtonCollapses) {
  makeTrail({"Clients", "Acme", "acme_prod", "public", "users"}, false);
  test::saveScreenshot(trail_, QStringLiteral("breadcrumbs-collapsed"));
  // The click expands the trail and reports true once through onExpandedChange.
  QTest::mouseClick(button(QStringLiteral("\u2026")), Qt::LeftButton);
  EXPECT_TRUE(trail_->isExpanded());
  EXPECT_EQ(changes_, std::vector<bool>{true});
  // Widened to the new hint, because the expanded trail needs room for all five crumbs.
  setWidth(trail_->sizeHint().width());
  EXPECT_EQ(trail_->shownCount(), 5);
  test::saveScreenshot(trail_, QStringLiteral("breadcrumbs-expanded"));

  QTest::mouseClick(button(kClose), Qt::LeftButton);
  EXPECT_FALSE(trail_->isExpanded());
  EXPECT_EQ(changes_, (std::vector<bool>{true, false}));
  // The owner's own changes are not reported back to it.
  trail_->setExpanded(true);
  trail_->setExpanded(false);
  // Still only the two reports that came from clicks.
  EXPECT_EQ(changes_.size(), 2u);
}

// Expanded, Escape collapses the trail and never reaches the focused field; once collapsed, Escape
// passes on to the field.
TEST_F(BreadcrumbsTest, EscapeCollapsesTheExpandedTrailAndGoesNoFurther) {
  makeTrail({"Clients", "acme_prod", "users"}, true);
  field_->setFocus();
  field_->setText(QStringLiteral("kept"));
  // Counts the key presses that reach the field, to see whether Escape was taken before it.
  EventCounter escapes(field_, QEvent::KeyPress);

  QTest::keyClick(field_, Qt::Key_Escape);
  EXPECT_FALSE(trail_->isExpanded());
  EXPECT_EQ(changes_, std::vector<bool>{false});
  EXPECT_EQ(escapes.count, 0);
  // Collapsed, Escape is left alone.
  QTest::keyClick(field_, Qt::Key_Escape);
  EXPECT_EQ(escapes.count, 1);
  EXPECT_EQ(changes_.size(), 1u);
}

TEST_F(BreadcrumbsTest, OnlyAClickOutsideTheTrailCollapsesIt) {
  makeTrail({"Clients", "acme_prod", "users"}, true);
  const std::vector<QWidget*> shown = row();
  ASSERT_GE(shown.size(), 2u);
  // A separator is inside; so is the close button's edge.
  QTest::mouseClick(trail_, Qt::LeftButton, {}, shown[1]->geometry().center());
  EXPECT_TRUE(trail_->isExpanded());
  // Beside the row, even within the trail's own frame, is outside.
  setWidth(trail_->sizeHint().width() + 100);
  // 10 px in from the right of a trail widened by 100 px lies past the row, beyond the monitor's
  // reach.
  QTest::mouseClick(trail_, Qt::LeftButton, {}, QPoint(trail_->width() - 10, 5));
  EXPECT_FALSE(trail_->isExpanded());

  trail_->setExpanded(true);
  QWidget other;
  other.setGeometry(600, 400, 100, 100);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  // A click in another window does not collapse the trail.
  QTest::mouseClick(&other, Qt::LeftButton);
  EXPECT_TRUE(trail_->isExpanded());

  // The click outside still reaches what was clicked.
  EventCounter presses(field_, QEvent::MouseButtonPress);
  QTest::mouseClick(field_, Qt::LeftButton);
  EXPECT_FALSE(trail_->isExpanded());
  EXPECT_EQ(presses.count, 1);
  // One report for each collapse by an outside click; the re-expansion through setExpanded is not
  // reported.
  EXPECT_EQ(changes_, (std::vector<bool>{false, false}));
}

TEST_F(BreadcrumbsTest, ACrumbOpensItsMenuBelowItAndHandsOverTheChoice) {
  makeTrail({"Clients", "acme_prod", "users"}, true);
  QAbstractButton* crumb = button(QStringLiteral("acme_prod"));
  ASSERT_NE(crumb, nullptr);
  // The steps run inside the menu's own event loop, so the click below returns only after the menu
  // has closed.
  test::whenMenuOpens([&](QMenu* menu) {
    // The menu's top-left is 4 px below the crumb's bottom-left, in global coordinates.
    EXPECT_EQ(menu->geometry().topLeft(), crumb->mapToGlobal(QPoint(0, crumb->height() + 4)));
    // The crumb's own entry is marked among its siblings.
    QAction* own = menu->actions().at(1);
    EXPECT_EQ(own->text(), QStringLiteral("acme_prod"));
    EXPECT_TRUE(own->isChecked());
    test::saveScreenshot(menu, QStringLiteral("breadcrumbs-menu-open"));
    // Index 2 is "users", the third sibling.
    QAction* choice = menu->actions().at(2);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(choice).center());
  });
  QTest::mouseClick(crumb, Qt::LeftButton);
  EXPECT_EQ(selected_, std::vector<Entry>{database("users")});
  // The menu's click is no click outside; collapsing is the owner's business.
  EXPECT_TRUE(trail_->isExpanded());

  // Escape closes the menu with no choice, so nothing is selected and the state is unchanged.
  test::whenMenuOpens([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
  QTest::mouseClick(crumb, Qt::LeftButton);
  EXPECT_EQ(selected_.size(), 1u);
  EXPECT_TRUE(trail_->isExpanded());
  EXPECT_TRUE(changes_.empty());
}

TEST_F(BreadcrumbsTest, ACrumbTakenDownWhileItsMenuIsOpenStillHandsOverTheChoice) {
  makeTrail({"Clients", "acme_prod", "users"}, true);
  test::whenMenuOpens([this](QMenu* menu) {
    // The new crumbs leave no place for the "users" button, which setCrumbs hides and deletes
    // later.
    trail_->setCrumbs(crumbsNamed({"Databases"}));
    // Runs that deferred deletion while the menu is still open, so the button is gone before the
    // choice is made.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Index 0 is "Clients" in the removed crumb's sibling list.
    QAction* choice = menu->actions().at(0);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(choice).center());
  });
  QTest::mouseClick(button(QStringLiteral("users")), Qt::LeftButton);
  EXPECT_EQ(selected_, std::vector<Entry>{database("Clients")});
  EXPECT_EQ(describeRow(), "x / Databases");
}

TEST_F(BreadcrumbsTest, ACrumbWithNothingBesideItHighlightsButOpensNothing) {
  std::vector<Crumb> crumbs = crumbsNamed({"acme_prod"});
  // A Query crumb with no siblings, so it has no menu to open.
  crumbs.push_back({{EntryKind::Query, "", "Query"}, {}, {}});
  makeTrailOf(crumbs, false);
  QAbstractButton* query = button(QStringLiteral("Query"));
  ASSERT_NE(query, nullptr);
  // 2 px in from the left lies in the padding, so it reads the highlight colour rather than text.
  const QPoint corner(2, query->height() / 2);

  // Unhovered, the button draws no fill, so the window's white shows.
  EXPECT_EQ(test::pixelAt(query->grab().toImage(), corner), QColor(Qt::white));
  test::sendEnter(query);
  EXPECT_EQ(test::pixelAt(query->grab().toImage(), corner), kSlate100);
  EXPECT_TRUE(shownTooltips().isEmpty());
  test::sendPress(query, corner);
  EXPECT_EQ(test::pixelAt(query->grab().toImage(), corner), kSlate200);
  test::saveScreenshot(trail_, QStringLiteral("breadcrumbs-pressed"));

  // The watch closes any pop-up the release opens and remembers that it opened.
  test::PopUpWatch watch;
  test::sendRelease(query, corner);
  EXPECT_FALSE(watch.popped());
  EXPECT_TRUE(selected_.empty());
  // After the release the button is still hovered, so it shows slate100 again.
  EXPECT_EQ(test::pixelAt(query->grab().toImage(), corner), kSlate100);
  test::sendLeave(query);
  EXPECT_EQ(test::pixelAt(query->grab().toImage(), corner), QColor(Qt::white));
}

TEST_F(BreadcrumbsTest, APressEndsWhenTheTrailIsDisabled) {
  makeTrail({"Clients", "acme_prod", "users"}, false);
  QAbstractButton* crumb = button(QStringLiteral("users"));
  ASSERT_NE(crumb, nullptr);
  const QPoint corner(2, crumb->height() / 2);
  test::sendEnter(crumb);
  test::sendPress(crumb, corner);
  EXPECT_EQ(test::pixelAt(crumb->grab().toImage(), corner), kSlate200);

  // A disabled button gets no release: the press would stay drawn.
  trail_->setEnabled(false);
  // Disabling ended the press but not the hover.
  EXPECT_EQ(test::pixelAt(crumb->grab().toImage(), corner), kSlate100) << "hovered, not pressed";
  trail_->setEnabled(true);
  EXPECT_EQ(test::pixelAt(crumb->grab().toImage(), corner), kSlate100);
  test::PopUpWatch watch;
  // The release after enabling again must not click, because the press it would end is over.
  test::sendRelease(crumb, corner);
  EXPECT_FALSE(watch.popped()) << "the press that ended does not click";
}

TEST_F(BreadcrumbsTest, TheEllipsisAndCloseTooltipsHangBelowTheirButtons) {
  makeTrail({"Clients", "acme_prod", "users"}, false);
  // Crumbs carry no tooltip, so hovering one shows nothing.
  test::sendEnter(button(QStringLiteral("users")));
  EXPECT_TRUE(shownTooltips().isEmpty());
  test::sendLeave(button(QStringLiteral("users")));

  QAbstractButton* ellipsis = button(QStringLiteral("\u2026"));
  test::sendEnter(ellipsis);
  QList<TooltipView*> shown = shownTooltips();
  ASSERT_EQ(shown.size(), 1);
  // Every crumb, also the ones in sight.
  EXPECT_EQ(shown[0]->text(),
            QStringLiteral("Clients\u2002\u203A\u2002acme_prod\u2002\u203A\u2002users"));
  const QRect anchor = inWindow(ellipsis);
  // The tooltip's top-left is 4 px below the ellipsis's bottom edge, with the left edges aligned.
  EXPECT_EQ(inWindow(shown[0]).topLeft(), QPoint(anchor.left(), anchor.bottom() + 1 + 4));
  test::saveScreenshot(window_.get(), QStringLiteral("breadcrumbs-ellipsis-tooltip"));
  test::sendLeave(ellipsis);
  EXPECT_TRUE(shownTooltips().isEmpty());

  trail_->setExpanded(true);
  QAbstractButton* close = button(kClose);
  test::sendEnter(close);
  shown = shownTooltips();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0]->text(), kClose);
  test::saveScreenshot(window_.get(), QStringLiteral("breadcrumbs-close-tooltip"));
  // Going away with the trail, the tooltip goes too.
  trail_->setExpanded(false);
  EXPECT_TRUE(shownTooltips().isEmpty());
}

TEST_F(BreadcrumbsTest, TheCloseButtonIsAsTallAsACrumbAndTakesTheHoverColour) {
  makeTrail({"Clients", "acme_prod"}, true);
  QAbstractButton* close = button(kClose);
  QAbstractButton* crumb = button(QStringLiteral("Clients"));
  EXPECT_EQ(close->height(), crumb->height());
  // A 12 px icon plus 6 px of padding on each side.
  EXPECT_EQ(close->width(), 12 + 2 * 6);
  // One line of the button font plus 3 px above and below.
  EXPECT_EQ(crumb->height(), crumb->fontMetrics().lineSpacing() + 2 * 3);

  // The middle of the cross, where the icon is solid.
  const QPoint middle(close->width() / 2, close->height() / 2);
  // Allows each channel to differ by up to 2, since the icon is an image tinted to the colour.
  const auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
  };
  EXPECT_PRED2(near, test::pixelAt(close->grab().toImage(), middle), kSlate700);
  test::sendEnter(close);
  EXPECT_PRED2(near, test::pixelAt(close->grab().toImage(), middle), kSlate800);
  // At the edge, away from the cross, the hover fill is slate100.
  EXPECT_EQ(test::pixelAt(close->grab().toImage(), QPoint(2, close->height() / 2)), kSlate100);
  test::sendLeave(close);
}

// A hidden trail does not take Escape; shown again, it does.
TEST_F(BreadcrumbsTest, ATrailHiddenWhileExpandedLeavesEscapeAlone) {
  makeTrail({"Clients", "acme_prod", "users"}, true);
  field_->setFocus();
  trail_->hide();
  QTest::keyClick(field_, Qt::Key_Escape);
  EXPECT_TRUE(trail_->isExpanded());
  trail_->show();
  QTest::keyClick(field_, Qt::Key_Escape);
  EXPECT_FALSE(trail_->isExpanded());
}

TEST_F(BreadcrumbsTest, TitleTextIsAPlainLineThatClicksGoThrough) {
  auto* title = new TitleText(QStringLiteral("Tarvex & friends"), window_.get());
  title->move(20, 80);
  title->resize(title->sizeHint());
  title->show();
  // The text's rounded-up advance plus 6 px on each side, as textWidth measures it.
  EXPECT_EQ(title->sizeHint().width(),
            std::ceil(QFontMetricsF(title->font()).horizontalAdvance(title->text())) + 2 * 6);
  EXPECT_EQ(title->font().pixelSize(), 12);
  EXPECT_EQ(title->font().weight(), QFont::Medium);
  EXPECT_TRUE(title->testAttribute(Qt::WA_TransparentForMouseEvents));
  test::saveScreenshot(title, QStringLiteral("breadcrumbs-title-text"));

  // The ink is slate700, somewhere.
  const QImage image = title->grab().toImage();
  bool sawInk = false;
  for (int y = 0; y < image.height() && !sawInk; ++y) {
    for (int x = 0; x < image.width() && !sawInk; ++x) {
      // Some pixel must match slate700 exactly, not just come close to it.
      sawInk = image.pixelColor(x, y) == kSlate700;
    }
  }
  EXPECT_TRUE(sawInk);
}

}  // namespace
}  // namespace tarvex::shell
