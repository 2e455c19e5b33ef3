// The title bar's path of the current screen: a plain title (TitleText) or
// the breadcrumb trail (Breadcrumbs), one button per crumb separated by
// slashes, collapsed to its last crumbs behind an ellipsis or expanded to the
// whole path. A click on a crumb opens the menu of the entries beside it; a
// chosen entry goes to the owner. Main thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "wire/view_model.h"

namespace tarvex::shell {

class DismissMonitor;

// A plain title: 12 px medium text in slate700 on one line, cut at the end
// when too narrow, 6 px of room left and right. Clicks go through it.
class TitleText : public QWidget {
  Q_OBJECT
 public:
  explicit TitleText(const QString& text, QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

class Breadcrumbs : public QWidget {
  Q_OBJECT
 public:
  // A stretch of a tooltip's text, in its own colour or the tooltip's.
  struct TextRun {
    QString text;
    std::optional<QColor> color;
    bool operator==(const TextRun&) const = default;
  };

  // How many of the last crumbs the candidate rows show, in the order they
  // are tried: all of them down to one while expanded or when there are fewer
  // than three, else two, then one.
  static std::vector<int> candidateCounts(int crumbs, bool expanded);

  // The ellipsis button's tooltip: the names of all crumbs, joined by an en
  // space, "›" and an en space in slate400.
  static std::vector<TextRun> fullPath(const std::vector<wire::Crumb>& crumbs);

  // `expanded` is the owner's flag: the trail reports its own changes of it
  // (the ellipsis, the close button, a click outside or Escape) through
  // `onExpandedChange`, and takes the owner's through setExpanded.
  // `onSelect` gets an entry chosen from a crumb's menu, after the menu has
  // closed.
  Breadcrumbs(std::vector<wire::Crumb> crumbs, bool expanded,
              std::function<void(bool)> onExpandedChange,
              std::function<void(const wire::Entry&)> onSelect, QWidget* parent = nullptr);

  const std::vector<wire::Crumb>& crumbs() const { return crumbs_; }
  void setCrumbs(std::vector<wire::Crumb> crumbs);
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);

  // The ideal width of the row that shows the last `count` crumbs.
  int rowWidth(int count) const;
  // The narrowest that row can be: its last crumb cut down to the ellipsis.
  int leastRowWidth(int count) const;
  // How many crumbs the row shown now holds.
  int shownCount() const { return shown_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Button;
  class CrumbButton;

  void setExpandedFromTrail(bool expanded);
  Button* leadingButton(int count) const;
  void relayout();

  std::vector<wire::Crumb> crumbs_;
  bool expanded_;
  std::function<void(bool)> onExpandedChange_;
  std::function<void(const wire::Entry&)> onSelect_;
  DismissMonitor* monitor_;
  Button* closeButton_;
  Button* ellipsisButton_;
  std::vector<QWidget*> separators_;
  std::vector<CrumbButton*> crumbButtons_;
  int shown_ = 0;
};

}  // namespace tarvex::shell
