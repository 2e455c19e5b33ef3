/*
 * Lays out and paints the title bar's breadcrumb trail and the plain title. Breadcrumbs owns one
 * CrumbButton and one Separator per crumb, plus a close Button and an ellipsis Button. relayout
 * tries the candidateCounts rows from most crumbs to fewest, keeps the first whose rowWidth fits,
 * places the chosen widgets left to right 4 px apart and hides the rest. Each Button paints its
 * own hover and press highlight, and while hovered shows a RunsTooltip on the overlay layer. The
 * DismissMonitor behind the buttons is sized to the shown row; its dismissals, the close button
 * and the ellipsis all go through setExpandedFromTrail, which reports to the owner.
 */
#include "shell/breadcrumbs.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "shell/app_colors.h"
#include "shell/breadcrumb_menus.h"
#include "shell/hover_press_button.h"
#include "shell/icons.h"
#include "shell/look.h"
#include "shell/tooltip_view.h"

namespace tarvex::shell {
namespace {

// Sizes shared by buttons, separators and TitleText. A text button is its text width plus 12 px
// wide and lineHeight() plus 6 px tall, and kSpacing is the gap between neighbours in the row.
constexpr int kFontSize = 12;
constexpr int kSpacing = 4;
constexpr int kHorizontalPadding = 6;
constexpr int kVerticalPadding = 3;
constexpr qreal kCornerRadius = 4;
constexpr int kIconSide = 12;
constexpr int kTooltipGap = 4;
// The tooltip label's own look (see TooltipView).
constexpr int kTooltipHorizontalPadding = 6;
constexpr int kTooltipVerticalPadding = 3;
constexpr qreal kTooltipCornerRadius = 4;

// The ellipsis is the ellipsis button's label and accessible name and the width a cut crumb
// shrinks to; the separator joins the names in the ellipsis tooltip.
const QString kEllipsis = QStringLiteral("\u2026");
const QString kPathSeparator = QStringLiteral("\u2002\u203A\u2002");

// Every breadcrumb button's font and the height of one line of it, made once.
const QFont& buttonFont() {
  // Built on the first call and kept, so every caller gets the same font object and lineHeight()
  // measures the font the buttons paint with.
  static const QFont font = systemFont(kFontSize, QFont::Medium);
  return font;
}

int lineHeight() {
  static const int height = QFontMetrics(buttonFont()).lineSpacing();
  return height;
}

// Icon and text buttons share this height, so the close button lines up with the crumbs.
int buttonHeight() { return lineHeight() + 2 * kVerticalPadding; }

// The whole pixels that `text` takes in `font`: rounding the advance down
// would cut the text off.
int textWidth(const QFont& font, const QString& text) {
  // An advance of 37.2 px gives 38, never 37.
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// `text` as it fits into `width`: whole, or cut at the end with an ellipsis.
QString fitted(const QFont& font, const QString& text, int width) {
  // Text whose rounded-up width fits is drawn whole; only wider text goes through elidedText,
  // which cuts it and appends the ellipsis.
  return textWidth(font, text) <= width
             ? text
             : QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

// Concatenates the runs with nothing added between them, since fullPath already puts its
// separators in as runs; used for the label text and accessible names.
QString plainText(const std::vector<Breadcrumbs::TextRun>& runs) {
  QString text;
  for (const Breadcrumbs::TextRun& run : runs) {
    text += run.text;
  }
  return text;
}

// The tooltip label with stretches of text in their own colours.
class RunsTooltip : public TooltipView {
 public:
  // Resized to its hint at once because it is placed by hand on the overlay layer, not by a
  // layout.
  RunsTooltip(std::vector<Breadcrumbs::TextRun> runs, QWidget* parent)
      : TooltipView(plainText(runs), parent), runs_(std::move(runs)) {
    resize(sizeHint());
  }

  void setRuns(std::vector<Breadcrumbs::TextRun> runs) {
    // refreshTooltip calls this on every hover change, so an unchanged list skips the resize and
    // the repaint.
    if (runs == runs_) {
      return;
    }
    runs_ = std::move(runs);
    setText(plainText(runs_));
    resize(sizeHint());
    update();
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    // Sums each run's own rounded-up width, the same amounts paintEvent advances by, so the last
    // run ends exactly at the right padding.
    int width = 0;
    for (const Breadcrumbs::TextRun& run : runs_) {
      width += textWidth(font(), run.text);
    }
    return {width + 2 * kTooltipHorizontalPadding, metrics.height() + 2 * kTooltipVerticalPadding};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), kTooltipCornerRadius, kTooltipCornerRadius);
    painter.fillPath(background, AppColors::kSlate900);
    const QFontMetrics metrics(font());
    int x = kTooltipHorizontalPadding;
    for (const Breadcrumbs::TextRun& run : runs_) {
      const int width = textWidth(font(), run.text);
      // A run with no colour of its own takes slate50 on the slate900 background.
      painter.setPen(run.color.value_or(AppColors::kSlate50));
      // From the baseline, unclipped: an underscore lies below the font's
      // descent.
      painter.drawText(QPoint(x, kTooltipVerticalPadding + metrics.ascent()), run.text);
      x += width;
    }
  }

 private:
  std::vector<Breadcrumbs::TextRun> runs_;
};

// The "/" between two elements of the trail; clicks go through it.
class Separator : public QWidget {
 public:
  // Transparent to the mouse, so a click on a slash falls through to what lies behind it in the
  // trail; the accessible name "/" makes a row read as "a / b".
  explicit Separator(QWidget* parent) : QWidget(parent) {
    setFont(systemFont(kFontSize));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("/"));
  }

  // Exactly one slash wide; rowWidth measures only the first separator and uses that width for all
  // of them.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {textWidth(font(), QStringLiteral("/")), metrics.height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(AppColors::kSlate300);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("/"));
  }
};

}  // namespace

// A button of the trail: a text or a 12 px icon on a rounded highlight that
// shows hover and press, with an optional tooltip 4 px below its leading
// corner while hovered.
class Breadcrumbs::Button : public HoverPressButton {
 public:
  enum class Kind { text, icon };

  // `label` is an icon name for Kind::icon and the text shown for Kind::text; `action` runs on
  // click unless a subclass overrides activate.
  Button(Kind kind, const QString& label, std::vector<TextRun> tooltip,
         std::function<void()> action, QWidget* parent)
      : HoverPressButton(parent),
        kind_(kind),
        label_(label),
        tooltip_(std::move(tooltip)),
        action_(std::move(action)) {
    setFont(buttonFont());
    // An icon button has no text to name it, so it takes its tooltip's plain text; this is how the
    // close button is named "Close breadcrumbs".
    setAccessibleName(kind_ == Kind::text ? label_ : plainText(tooltip_));
    // Goes through the virtual activate, so CrumbButton can open its menu instead of running
    // action_.
    connect(this, &QAbstractButton::clicked, this, [this] { activate(); });
  }

  // The tooltip's parent is the overlay layer, not this button, so it is deleted here by hand; the
  // QPointer is null if the layer has already deleted it.
  ~Button() override { delete tip_.data(); }
  Q_DISABLE_COPY_MOVE(Button)

  void setLabel(const QString& label) {
    if (label == label_) {
      return;
    }
    label_ = label;
    setAccessibleName(label_);
    updateGeometry();
    update();
  }

  void setTooltip(std::vector<TextRun> tooltip) {
    tooltip_ = std::move(tooltip);
    refreshTooltip();
  }

  // An icon button is 12 + 2 * 6 = 24 px wide; a text button is its whole label plus 12 px.
  QSize sizeHint() const override {
    const int content = kind_ == Kind::icon ? kIconSide : textWidth(font(), label_);
    return {content + 2 * kHorizontalPadding, buttonHeight()};
  }

  // A text button may shrink to just the ellipsis plus padding, which is what lets relayout cut
  // the last crumb; an icon button never shrinks below its full size.
  QSize minimumSizeHint() const override {
    if (kind_ == Kind::icon) {
      return sizeHint();
    }
    return {textWidth(font(), kEllipsis) + 2 * kHorizontalPadding, buttonHeight()};
  }

 protected:
  virtual void activate() {
    if (action_) {
      action_();
    }
  }

  void paintEvent(QPaintEvent*) override {
    using namespace AppColors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A press takes precedence over hover: slate200 while pressed, slate100 while only hovered,
    // and no fill otherwise.
    if (isPressed() || isHovered()) {
      QPainterPath fill;
      fill.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
      painter.fillPath(fill, isPressed() ? kSlate200 : kSlate100);
    }
    const QColor foreground = isHovered() ? kSlate800 : kSlate700;
    const QRect content = rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding,
                                          -kVerticalPadding);
    if (kind_ == Kind::icon) {
      const QImage icon =
          Icons::tinted(label_, QSize(kIconSide, kIconSide), devicePixelRatioF(), foreground);
      // Placed at the content's leading edge and centred vertically: with a content height of h,
      // the icon's top lies (h - 12) / 2 below the content's top.
      const QRectF frame(content.x(), content.y() + (content.height() - kIconSide) / 2.0, kIconSide,
                         kIconSide);
      painter.drawImage(frame, icon);
      return;
    }
    painter.setPen(foreground);
    // fitted() has already cut the label to the content width; TextDontClip keeps glyph parts that
    // reach past the content box.
    painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip,
                     fitted(font(), label_, content.width()));
  }

  void hoverChanged() override { refreshTooltip(); }

 private:
  void refreshTooltip() {
    // When not hovered, or with an empty tooltip, the label is only hidden and kept for reuse;
    // setCrumbs({}) gives the ellipsis an empty path and so hides its tooltip here.
    if (!isHovered() || tooltip_.empty()) {
      if (tip_) {
        tip_->hide();
      }
      return;
    }
    OverlayLayer* layer = OverlayLayer::of(this);
    // A tooltip is made on the first hover, and made again whenever the layer found now is not the
    // one holding the current tooltip.
    if (!tip_ || tip_->parentWidget() != layer) {
      delete tip_.data();
      tip_ = new RunsTooltip(tooltip_, layer);
    }
    tip_->setRuns(tooltip_);
    layer->cover();
    // The tooltip's corner is 4 px below the button's bottom edge at its left, mapped into the
    // coordinates of the layer's parent; right to left, it shifts so that the right edges of the
    // two meet.
    QPoint corner = mapTo(layer->parentWidget(), QPoint(0, height() + kTooltipGap));
    if (isRightToLeft()) {
      corner.rx() += width() - tip_->width();
    }
    tip_->move(corner);
    tip_->show();
    tip_->raise();
  }

  Kind kind_;
  QString label_;
  std::vector<TextRun> tooltip_;
  std::function<void()> action_;
  QPointer<RunsTooltip> tip_;
};

// A crumb's button: its entry's name; a click opens the crumb's menu under it.
class Breadcrumbs::CrumbButton : public Button {
 public:
  // A crumb button has no tooltip and no action of its own; its clicks go to activate.
  CrumbButton(wire::Crumb crumb, std::function<void(const wire::Entry&)> onSelect, QWidget* parent)
      : Button(Kind::text, QString::fromStdString(crumb.entry.name), {}, {}, parent),
        crumb_(std::move(crumb)),
        onSelect_(std::move(onSelect)) {
    anchor_.view = this;
  }

  void setCrumb(const wire::Crumb& crumb) {
    crumb_ = crumb;
    setLabel(QString::fromStdString(crumb_.entry.name));
  }

 protected:
  void activate() override {
    // Copies go into the menu: a new view model may take this button down
    // while its menu is open.
    openCrumbMenu(crumb_, anchor_, onSelect_);
  }

 private:
  wire::Crumb crumb_;
  std::function<void(const wire::Entry&)> onSelect_;
  MenuAnchor anchor_;
};

// Uses the same font as the buttons; the fixed vertical policy stops a layout from stretching it
// taller.
TitleText::TitleText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setFont(systemFont(kFontSize, QFont::Medium));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TitleText::setText(const QString& text) {
  // Unchanged text skips the geometry update and the repaint.
  if (text == text_) {
    return;
  }
  text_ = text;
  updateGeometry();
  update();
}

QSize TitleText::sizeHint() const {
  // Padded only at the sides: the title is one font height tall, unlike the buttons, which are 6
  // px taller.
  return {textWidth(font(), text_) + 2 * kHorizontalPadding, fontMetrics().height()};
}

QSize TitleText::minimumSizeHint() const {
  return {textWidth(font(), kEllipsis) + 2 * kHorizontalPadding, fontMetrics().height()};
}

void TitleText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(AppColors::kSlate700);
  const QRect content = rect().adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
  painter.drawText(content,
                   Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                   fitted(font(), text_, content.width()));
}

// Collapsed with 3 or more crumbs, only the last two and then the last one are tried, so 5 gives
// {2, 1}. Otherwise every count down to one is tried, so 3 expanded gives {3, 2, 1}. 0 crumbs
// gives an empty list and so an empty row.
std::vector<int> Breadcrumbs::candidateCounts(int crumbs, bool expanded) {
  if (!expanded && crumbs >= 3) {
    return {2, 1};
  }
  std::vector<int> counts;
  for (int count = crumbs; count >= 1; --count) {
    counts.push_back(count);
  }
  return counts;
}

// Three crumbs give five runs: name, separator, name, separator, name. The names keep the
// tooltip's colour and the separators are slate400.
std::vector<Breadcrumbs::TextRun> Breadcrumbs::fullPath(const std::vector<wire::Crumb>& crumbs) {
  std::vector<TextRun> runs;
  for (const wire::Crumb& crumb : crumbs) {
    if (!runs.empty()) {
      runs.push_back({kPathSeparator, AppColors::kSlate400});
    }
    runs.push_back({QString::fromStdString(crumb.entry.name), std::nullopt});
  }
  return runs;
}

Breadcrumbs::Breadcrumbs(std::vector<wire::Crumb> crumbs, bool expanded,
                         std::function<void(bool)> onExpandedChange,
                         std::function<void(const wire::Entry&)> onSelect, QWidget* parent)
    : QWidget(parent),
      expanded_(expanded),
      onExpandedChange_(std::move(onExpandedChange)),
      onSelect_(std::move(onSelect)),
      // Made first, so that it lies behind every button.
      monitor_(new DismissMonitor(this)),
      closeButton_(new Button(
          Button::Kind::icon, QStringLiteral("x-bold"),
          {{QStringLiteral("Close breadcrumbs"), std::nullopt}},
          [this] { setExpandedFromTrail(false); }, this)),
      ellipsisButton_(new Button(
          Button::Kind::text, kEllipsis, {}, [this] { setExpandedFromTrail(true); }, this)) {
  // The trail is always one button high.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // An outside click or Escape only ever collapses, and is reported to the owner like a click on
  // the close button.
  monitor_->setOnDismiss([this] { setExpandedFromTrail(false); });
  // The monitor is armed only while the trail is expanded, and setExpanded keeps it in step.
  monitor_->setActive(expanded_);
  // Both stay hidden until relayout puts them in a row.
  closeButton_->hide();
  ellipsisButton_->hide();
  // Builds the per-crumb widgets and lays them out. With no crumbs, setCrumbs returns early
  // because they equal the empty crumbs_, so the relayout below is still needed.
  setCrumbs(std::move(crumbs));
  relayout();
}

void Breadcrumbs::setCrumbs(std::vector<wire::Crumb> crumbs) {
  // Equal crumbs change nothing, so a repeated view model leaves the buttons, their hover state
  // and their tooltips as they are.
  if (crumbs == crumbs_) {
    return;
  }
  crumbs_ = std::move(crumbs);
  const std::size_t count = crumbs_.size();
  // Buttons are kept by position, with their hover state; the ones no longer
  // needed may be inside their own click, so they go later.
  while (crumbButtons_.size() > count) {
    crumbButtons_.back()->hide();
    crumbButtons_.back()->deleteLater();
    crumbButtons_.pop_back();
  }
  while (separators_.size() > count) {
    separators_.back()->hide();
    separators_.back()->deleteLater();
    separators_.pop_back();
  }
  // Kept buttons are only relabelled, so a button stays hovered across a change of crumbs.
  for (std::size_t i = 0; i < crumbButtons_.size(); ++i) {
    crumbButtons_[i]->setCrumb(crumbs_[i]);
  }
  while (crumbButtons_.size() < count) {
    // New buttons start hidden; relayout decides whether they show.
    auto* button = new CrumbButton(crumbs_[crumbButtons_.size()], onSelect_, this);
    button->hide();
    crumbButtons_.push_back(button);
  }
  // One separator per crumb is always enough: a row uses count - 1 separators between its crumbs
  // plus at most one after a leading button.
  while (separators_.size() < count) {
    auto* separator = new Separator(this);
    separator->hide();
    separators_.push_back(separator);
  }
  // Set even while the ellipsis is hovered, so its shown tooltip follows the new path at once.
  ellipsisButton_->setTooltip(fullPath(crumbs_));
  updateGeometry();
  relayout();
}

void Breadcrumbs::setExpanded(bool expanded) {
  if (expanded == expanded_) {
    return;
  }
  expanded_ = expanded;
  // The monitor only acts on outside clicks and Escape while expanded.
  monitor_->setActive(expanded_);
  updateGeometry();
  relayout();
}

void Breadcrumbs::setExpandedFromTrail(bool expanded) {
  // An unchanged state reports nothing, so a second dismissal of a collapsed trail stays silent.
  if (expanded == expanded_) {
    return;
  }
  // The state changes before the report, so the owner's callback sees the trail already changed.
  setExpanded(expanded);
  // A copy: the owner may replace this trail in its callback.
  if (const std::function<void(bool)> report = onExpandedChange_) {
    report(expanded);
  }
}

// Expanded, the row always leads with the close button. Collapsed, it leads with the ellipsis only
// when crumbs are left out, as with 2 of 3 shown; a row of every crumb has no leading button.
Breadcrumbs::Button* Breadcrumbs::leadingButton(int count) const {
  if (expanded_) {
    return closeButton_;
  }
  if (count < static_cast<int>(crumbs_.size())) {
    return ellipsisButton_;
  }
  return nullptr;
}

// Example: five crumbs collapsed, count 2. Ellipsis, slash, crumb 4, slash and crumb 5 make 5
// elements, so 4 gaps of 4 px, 16 px in all, are added to their widths. Counts above the crumb
// count are clamped down to it, and 0 gives 0.
int Breadcrumbs::rowWidth(int count) const {
  const int crumbs = static_cast<int>(crumbs_.size());
  count = std::clamp(count, 0, crumbs);
  if (count == 0) {
    return 0;
  }
  // count is at least 1 here, so there is a crumb and therefore a separator; all separators are as
  // wide as the first.
  const int separator = separators_.front()->sizeHint().width();
  int width = 0;
  int elements = 0;
  if (const Button* leading = leadingButton(count)) {
    width += leading->sizeHint().width() + separator;
    elements += 2;
  }
  // The last `count` crumbs, each at its full width.
  for (int i = crumbs - count; i < crumbs; ++i) {
    width += crumbButtons_[static_cast<std::size_t>(i)]->sizeHint().width();
  }
  width += (count - 1) * separator;
  elements += 2 * count - 1;
  return width + (elements - 1) * kSpacing;
}

QSize Breadcrumbs::sizeHint() const {
  // The ideal width is that of the first candidate: the last two crumbs behind the ellipsis when
  // collapsed, every crumb when expanded.
  const std::vector<int> counts = candidateCounts(static_cast<int>(crumbs_.size()), expanded_);
  return {counts.empty() ? 0 : rowWidth(counts.front()), buttonHeight()};
}

int Breadcrumbs::leastRowWidth(int count) const {
  // A count clamped to zero, or a trail with no crumbs, has no row at all.
  if (std::clamp(count, 0, static_cast<int>(crumbs_.size())) == 0) {
    return 0;
  }
  const CrumbButton* last = crumbButtons_.back();
  // Only the last crumb is cut down, to its ellipsis width; every other element keeps its full
  // width.
  return rowWidth(count) - last->sizeHint().width() + last->minimumSizeHint().width();
}

QSize Breadcrumbs::minimumSizeHint() const {
  // An empty trail needs no width but keeps its height.
  if (crumbs_.empty()) {
    return {0, buttonHeight()};
  }
  // The last crumb cut down to the ellipsis, after the close button while
  // expanded; a collapsed trail drops its ellipsis button first.
  const int width = expanded_ ? leastRowWidth(1) : crumbButtons_.back()->minimumSizeHint().width();
  return {width, buttonHeight()};
}

void Breadcrumbs::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void Breadcrumbs::relayout() {
  const int crumbs = static_cast<int>(crumbs_.size());
  const std::vector<int> counts = candidateCounts(crumbs, expanded_);
  std::vector<std::pair<QWidget*, QRect>> row;
  int x = 0;
  shown_ = 0;
  if (!counts.empty()) {
    // Falls back to the smallest candidate when none fits, so the last crumb always has a place.
    shown_ = counts.back();
    for (int count : counts) {
      // Candidates run from most crumbs to fewest, so the first that fits shows the most.
      if (rowWidth(count) <= width()) {
        shown_ = count;
        break;
      }
    }
    // Each element is centred vertically and `x` moves on by its width plus 4 px, so after the
    // last element x - 4 is the row's right end.
    const auto place = [&](QWidget* element, int elementWidth) {
      const int elementHeight = element->sizeHint().height();
      row.emplace_back(element,
                       QRect(x, (height() - elementHeight) / 2, elementWidth, elementHeight));
      x += elementWidth + kSpacing;
    };
    Button* leading = leadingButton(shown_);
    // leastRowWidth(shown_) is the width of the row with the ellipsis and the last crumb cut down
    // to its own ellipsis.
    if (leading == ellipsisButton_ && leastRowWidth(shown_) > width()) {
      // Too narrow for the ellipsis beside the last crumb's cut name: the
      // crumb names the screen, so it keeps the room. The close button of an
      // expanded trail always stays, as it is the way back.
      leading = nullptr;
    }
    // Separators are taken from the front in order: one after the leading button, then one before
    // every crumb but the first.
    std::size_t separator = 0;
    if (leading != nullptr) {
      place(leading, leading->sizeHint().width());
      place(separators_[separator], separators_[separator]->sizeHint().width());
      ++separator;
    }
    for (int i = crumbs - shown_; i < crumbs; ++i) {
      if (i > crumbs - shown_) {
        place(separators_[separator], separators_[separator]->sizeHint().width());
        ++separator;
      }
      CrumbButton* button = crumbButtons_[static_cast<std::size_t>(i)];
      int buttonWidth = button->sizeHint().width();
      if (i == crumbs - 1) {
        // The last crumb takes what room is left, its name cut to fit, and
        // never reaches past the trail, where it would be clipped away.
        buttonWidth = std::clamp(width() - x, 0, buttonWidth);
      }
      place(button, buttonWidth);
    }
  }
  const auto inRow = [&row](const QWidget* element) {
    return std::any_of(row.begin(), row.end(),
                       [element](const auto& placed) { return placed.first == element; });
  };
  const auto hideUnlessInRow = [&inRow](QWidget* element) {
    if (!inRow(element)) {
      element->hide();
    }
  };
  // Everything not placed is hidden first; then each placed element gets its frame and is shown.
  hideUnlessInRow(closeButton_);
  hideUnlessInRow(ellipsisButton_);
  std::for_each(separators_.begin(), separators_.end(), hideUnlessInRow);
  std::for_each(crumbButtons_.begin(), crumbButtons_.end(), hideUnlessInRow);
  for (const auto& [element, frame] : row) {
    element->setGeometry(frame);
    element->show();
  }
  // The monitor covers the row shown, so a click beside it counts as outside.
  monitor_->setGeometry(0, 0, row.empty() ? 0 : x - kSpacing, height());
}

}  // namespace tarvex::shell
