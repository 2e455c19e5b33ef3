// The index: what the workspace shows when no database is open. With no saved
// groups and databases it is a centred welcome; otherwise a page of two
// columns, the application's name beside a list that walks through the saved
// groups. Going into and out of groups is the view's own state; only choosing
// a database reaches the core, as one openDatabase event. Main thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/hover_press_button.h"
#include "shell/paragraph.h"
#include "wire/view_model.h"

class QScrollArea;

namespace tarvex::shell {

class Core;

// A title: 15 px semibold slate800 text on one line, shown as given.
class IndexTitle final : public QWidget {
  Q_OBJECT
 public:
  explicit IndexTitle(const QString& text, QWidget* parent = nullptr);

  QString text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// A paragraph: 13 px slate600 text that wraps, 3 px between its lines, always
// as high as its lines need. `key` is a translatable English sentence; with
// no translation it is shown as written.
class IndexParagraph final : public Paragraph {
  Q_OBJECT
 public:
  explicit IndexParagraph(const char* key, Qt::Alignment alignment = Qt::AlignLeft,
                          QWidget* parent = nullptr);
};

// A 28 px row of the list: an icon, a label cut at its tail and an optional
// trailing mark, on a rounded slate50 fill while the pointer is over it. A
// click anywhere in it runs the action.
class IndexRow final : public HoverPressButton {
  Q_OBJECT
 public:
  static constexpr int kHeight = 28;

  IndexRow(const QString& label, const QString& icon, std::optional<QString> trailing,
           std::function<void()> action, QWidget* parent = nullptr);

  // Gives the row another look and action; its hover state stays.
  void set(const QString& label, const QString& icon, std::optional<QString> trailing,
           std::function<void()> action);

  QString label() const { return label_; }
  QString icon() const { return icon_; }
  const std::optional<QString>& trailing() const { return trailing_; }
  // The label as drawn at the row's current width.
  QString shownLabel() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int labelRoom() const;

  QString label_;
  QString icon_;
  std::optional<QString> trailing_;
  std::function<void()> action_;
};

// The welcome shown when nothing is saved: the name and two sentences,
// centred, at most 360 px wide.
class IndexEmpty final : public QWidget {
  Q_OBJECT
 public:
  explicit IndexEmpty(QWidget* parent = nullptr);

  IndexTitle* title() const { return title_; }
  IndexParagraph* firstParagraph() const { return first_; }
  IndexParagraph* secondParagraph() const { return second_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  IndexTitle* title_;
  IndexParagraph* first_;
  IndexParagraph* second_;
};

// The browser: a scrolling page with the name and a sentence on the left and,
// on the right, the headline of the groups entered, a ".." row while inside a
// group and one row per group and database of the current level.
class IndexBrowse final : public QWidget {
  Q_OBJECT
 public:
  // One styled piece of the headline.
  struct HeadlinePart {
    QString text;
    bool semibold = false;
    QColor color;
    bool operator==(const HeadlinePart&) const = default;
  };

  IndexBrowse(Core& core, std::vector<wire::MenuEntry> entries, QWidget* parent = nullptr);

  // New top-level entries; the groups entered stay entered, as they were
  // when entered.
  void setEntries(std::vector<wire::MenuEntry> entries);

  // The groups entered, from the top level down.
  const std::vector<wire::MenuEntry>& path() const { return path_; }
  // The measured height of the left column.
  double textHeight() const { return textHeight_; }

  // The headline's pieces, separators included, before any shortening.
  std::vector<HeadlinePart> headline() const;
  // The headline as drawn at its width.
  QString shownHeadline() const;
  // The back row (when inside a group) followed by the rows of the level.
  std::vector<IndexRow*> rows() const;

  QScrollArea* scrollArea() const { return scroll_; }
  IndexTitle* title() const { return title_; }
  IndexParagraph* paragraph() const { return paragraph_; }
  // The page that scrolls and the headline, in the page's coordinates.
  QWidget* page() const { return page_; }
  QWidget* headlineView() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Headline;

  // Hovers the row under the pointer, and no other.
  void followPointer();

  const std::vector<wire::MenuEntry>& level() const;
  void enter(wire::MenuEntry group);
  void back();
  void rebuildRows();
  void place();

  Core& core_;
  std::vector<wire::MenuEntry> entries_;
  std::vector<wire::MenuEntry> path_;
  double textHeight_ = 0;

  QScrollArea* scroll_;
  QWidget* page_;
  IndexTitle* title_;
  IndexParagraph* paragraph_;
  Headline* headline_;
  QPointer<IndexRow> backRow_;
  // The rows of the level, in order; a row keeps its identity (and its hover)
  // while an entry of the same id is shown.
  std::vector<std::pair<std::string, QPointer<IndexRow>>> rows_;
};

// The index screen: the welcome when there are no entries, else the browser.
// Takes the whole area it is given.
class IndexView final : public QWidget {
  Q_OBJECT
 public:
  IndexView(Core& core, wire::IndexScreen screen, QWidget* parent = nullptr);

  const wire::IndexScreen& screen() const { return screen_; }
  // Shows a new screen. The browser stays (with the groups entered) while
  // there are entries; the welcome replaces it when there are none.
  void setScreen(wire::IndexScreen screen);

  // Exactly one of the two is present.
  IndexEmpty* empty() const { return empty_; }
  IndexBrowse* browse() const { return browse_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void choose();

  Core& core_;
  wire::IndexScreen screen_;
  QPointer<IndexEmpty> empty_;
  QPointer<IndexBrowse> browse_;
};

}  // namespace tarvex::shell
