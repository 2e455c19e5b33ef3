/*
 * Draws the index screen with Qt widgets: a view that holds either a centred welcome, when the
 * screen has no entries, or a scrolling two-column browser, and swaps them with deleteLater
 * whenever the entry list becomes empty or stops being empty. The browser keeps its own path of
 * entered groups and rebuilds one reusable row per entry of the current level, keyed by entry id.
 * It lays everything out by hand in place(), which runs after every rebuild, resize and viewport
 * resize. Hover is recomputed from the real pointer position after each layout, scroll or show, so
 * a row that moves under a still pointer lights up. Only clicking a database row reaches the core,
 * as an OpenDatabase event.
 */
#include "shell/index_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "shell/app_colors.h"
#include "shell/core.h"
#include "shell/icons.h"
#include "shell/look.h"

namespace tarvex::shell {
namespace {

// Point sizes passed to systemFont for body text and for titles.
constexpr int kTextSize = 13;
constexpr int kTitleSize = 15;
// Extra pixels between the wrapped lines of a paragraph.
constexpr int kLineSpacing = 3;

// Browser layout in pixels: two 240 px columns with 48 between them need 528 together; the left
// column's top never goes above 48, and 48 more is left under the lower column.
constexpr int kColumnWidth = 240;
constexpr int kColumnGap = 48;
constexpr int kMinimumTop = 48;
constexpr int kBottom = 48;
// Height of the title line on the left and of the headline on the right; the first row starts
// directly under it.
constexpr int kLineFrame = 20;
constexpr int kParagraphTop = 6;
// Horizontal padding inside rows and inside the headline.
constexpr int kInset = 8;

// Row drawing: a 16 px icon and a 10 px trailing mark, each 8 px from the label, on a fill with 4
// px corners.
constexpr int kRowIcon = 16;
constexpr int kTrailingIcon = 10;
constexpr int kRowSpacing = 8;
constexpr qreal kRowRadius = 4;

// The welcome column's width limit, and the gaps under the title and between the two sentences.
constexpr int kWelcomeWidth = 360;
constexpr int kWelcomeTitleGap = 8;
constexpr int kWelcomeParagraphGap = 12;

const char kAppName[] = "Tarvex";
// These are also the translation keys passed to IndexParagraph, so changing the wording changes
// what a translation must match.
const char kFirstSentence[] = "Browse your data, make edits and ask your agent questions.";
const char kSecondSentence[] = "Connect to databases through the CLI.";

// Converts the wire model's UTF-8 names to QString.
QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Every body font comes from here, so drawing and measuring use the same font and only the weight
// varies.
QFont textFont(QFont::Weight weight = QFont::Normal) { return systemFont(kTextSize, weight); }

}  // namespace

// ---- IndexTitle ------------------------------------------------------------

IndexTitle::IndexTitle(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setFont(systemFont(kTitleSize, QFont::DemiBold));
  setAccessibleName(text_);
}

// Measures with the widget's own font and rounds both sizes up, so a layout that gives exactly
// this size does not cut off the text's last partial pixel.
QSize IndexTitle::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))),
          static_cast<int>(std::ceil(metrics.height()))};
}

void IndexTitle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(AppColors::kSlate800);
  // Vertically centred in whatever height the layout gives; the text is never elided.
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

// ---- IndexParagraph --------------------------------------------------------

IndexParagraph::IndexParagraph(const char* key, Qt::Alignment alignment, QWidget* parent)
    : Paragraph({.font = textFont(),
                 .color = AppColors::kSlate600,
                 .alignment = alignment,
                 .lineSpacing = kLineSpacing},
                parent) {
  // Looked up under the IndexParagraph context; QCoreApplication::translate returns the key itself
  // when no translation matches.
  setText(QCoreApplication::translate("IndexParagraph", key));
}

// ---- IndexRow --------------------------------------------------------------

IndexRow::IndexRow(const QString& label, const QString& icon, std::optional<QString> trailing,
                   std::function<void()> action, QWidget* parent)
    : HoverPressButton(parent) {
  setFont(textFont());
  // A fixed height lets place() stack rows at 28 px steps without asking them for a size.
  setFixedHeight(kHeight);
  set(label, icon, std::move(trailing), std::move(action));
  connect(this, &QAbstractButton::clicked, this, [this] {
    // A copy: the action may give this row another one while it runs.
    const std::function<void()> run = action_;
    if (run) {
      // Calling the copy keeps the running function alive even if set() assigns a new action_
      // during the call, which would otherwise destroy the very function being executed.
      run();
    }
  });
}

// Replaces every drawn property and repaints while the base button's hover state is left alone,
// which lets rebuildRows hand an existing row to a new entry without losing its hover.
void IndexRow::set(const QString& label, const QString& icon, std::optional<QString> trailing,
                   std::function<void()> action) {
  label_ = label;
  icon_ = icon;
  trailing_ = std::move(trailing);
  action_ = std::move(action);
  setAccessibleName(label_);
  update();
}

QSize IndexRow::sizeHint() const { return {kColumnWidth, kHeight}; }

// Icon, label, a flexible space and the trailing mark, 8 px apart, inside
// 8 px of padding.
int IndexRow::labelRoom() const {
  // With a 240 px row: 240 - 8 - 8 - 16 - 8 - 8 = 192 px for the label; with a trailing mark, 192
  // - 8 - 10 = 174. The floor at 0 means a very narrow row elides to nothing instead of passing a
  // negative width.
  int room = width() - 2 * kInset - kRowIcon - 2 * kRowSpacing;
  if (trailing_) {
    room -= kRowSpacing + kTrailingIcon;
  }
  return std::max(room, 0);
}

QString IndexRow::shownLabel() const {
  // Elided with the same font and width that paintEvent uses, so this is exactly what is drawn.
  return QFontMetrics(font()).elidedText(label_, Qt::ElideRight, labelRoom());
}

void IndexRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The rounded fill is drawn only while hovered; otherwise nothing fills the row.
  if (isHovered()) {
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    painter.fillPath(back, AppColors::kSlate50);
  }
  const qreal ratio = devicePixelRatioF();
  // The icon is centred vertically at (28 - 16) / 2 = 6 px from the top; the device pixel ratio is
  // passed together with the logical size.
  painter.drawImage(QRectF(kInset, (kHeight - kRowIcon) / 2.0, kRowIcon, kRowIcon),
                    Icons::tinted(icon_, QSize(kRowIcon, kRowIcon), ratio, AppColors::kSlate500));
  const int labelLeft = kInset + kRowIcon + kRowSpacing;
  painter.setPen(AppColors::kSlate800);
  painter.drawText(QRect(labelLeft, 0, labelRoom(), kHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownLabel());
  if (trailing_) {
    // The trailing mark sits against the right padding: in a 240 px row its box starts at x = 240
    // - 8 - 10 = 222 and y = (28 - 10) / 2 = 9.
    painter.drawImage(QRectF(width() - kInset - kTrailingIcon, (kHeight - kTrailingIcon) / 2.0,
                             kTrailingIcon, kTrailingIcon),
                      Icons::tinted(*trailing_, QSize(kTrailingIcon, kTrailingIcon), ratio,
                                    AppColors::kSlate400));
  }
}

// ---- IndexEmpty ------------------------------------------------------------

IndexEmpty::IndexEmpty(QWidget* parent)
    : QWidget(parent),
      title_(new IndexTitle(QString::fromUtf8(kAppName), this)),
      first_(new IndexParagraph(kFirstSentence, Qt::AlignHCenter, this)),
      second_(new IndexParagraph(kSecondSentence, Qt::AlignHCenter, this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void IndexEmpty::resizeEvent(QResizeEvent* event) {
  // The children have no layout manager, so they are placed again after each resize.
  QWidget::resizeEvent(event);
  place();
}

// The column is as wide as its widest item, at most 360 px and at most the
// area; each item is centred in it, and the column in the area.
void IndexEmpty::place() {
  // max(width(), 1) keeps the widget from using a zero or negative width before it is sized.
  // Example: with sentences wanting 400 and 250 px, a 900 px area gives min(400, 360, 900) = 360;
  // a 220 px area gives 220, and the sentences wrap.
  const int columnWidth =
      std::min({std::max({title_->sizeHint().width(), first_->idealWidth(), second_->idealWidth()}),
                kWelcomeWidth, std::max(width(), 1)});
  const QSize title = title_->sizeHint();
  // The title is not wrapped: it keeps its own width up to the column and is centred on its own,
  // so it may be narrower than the paragraphs.
  const int titleWidth = std::min(title.width(), columnWidth);
  const int firstHeight = first_->heightForWidth(columnWidth);
  const int secondHeight = second_->heightForWidth(columnWidth);
  const int columnHeight =
      title.height() + kWelcomeTitleGap + firstHeight + kWelcomeParagraphGap + secondHeight;
  const int left = (width() - columnWidth) / 2;
  // Negative when the area is shorter than the column; the children then start above the top edge,
  // since nothing here scrolls.
  int top = (height() - columnHeight) / 2;
  title_->setGeometry((width() - titleWidth) / 2, top, titleWidth, title.height());
  top += title.height() + kWelcomeTitleGap;
  first_->setGeometry(left, top, columnWidth, firstHeight);
  top += firstHeight + kWelcomeParagraphGap;
  second_->setGeometry(left, top, columnWidth, secondHeight);
}

// ---- IndexBrowse -----------------------------------------------------------

// The path of groups entered on one line, the current group dark and
// semibold at its end, shortened in the middle when it does not fit.
class IndexBrowse::Headline final : public QWidget {
 public:
  explicit Headline(QWidget* parent) : QWidget(parent) { setFont(textFont()); }

  // Called from rebuildRows with the new path; it only repaints, because place() sets the
  // geometry.
  void setParts(std::vector<HeadlinePart> parts) {
    parts_ = std::move(parts);
    update();
  }

  // The pieces drawn in the room inside the padding.
  std::vector<HeadlinePart> shown() const {
    const qreal room = width() - 2 * kInset;
    qreal total = 0;
    for (const HeadlinePart& part : parts_) {
      total += metrics(part).horizontalAdvance(part.text);
    }
    // When everything fits, the parts come back unchanged, so shownHeadline equals the joined
    // headline().
    if (total <= room) {
      return parts_;
    }
    // Every character with the piece it belongs to and its width.
    struct Grapheme {
      QString text;
      std::size_t part;
      qreal width;
    };
    std::vector<Grapheme> graphemes;
    for (std::size_t index = 0; index < parts_.size(); ++index) {
      const QString& piece = parts_[index].text;
      // Cutting at grapheme boundaries keeps combined characters, such as an accented letter,
      // whole on either side of the ellipsis; each grapheme is measured in its own part's font.
      QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
      qsizetype start = 0;
      for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QString grapheme = piece.mid(start, end - start);
        graphemes.push_back({grapheme, index, metrics(parts_[index]).horizontalAdvance(grapheme)});
        start = end;
      }
    }
    const QString mark = QStringLiteral("\u2026");
    // Half of what remains after the ellipsis goes to the head, and the tail then takes whatever
    // is left, including width the head could not use. Example: a budget of 100 with 10 px
    // graphemes keeps 5 from the start and 5 from the end.
    const qreal budget = room - QFontMetricsF(font()).horizontalAdvance(mark);
    std::size_t head = 0;
    qreal used = 0;
    while (head < graphemes.size() && used + graphemes[head].width <= budget / 2) {
      used += graphemes[head++].width;
    }
    std::size_t tail = graphemes.size();
    // The tail stops at head, so no grapheme is taken twice.
    while (tail > head && used + graphemes[tail - 1].width <= budget) {
      used += graphemes[--tail].width;
    }
    std::vector<HeadlinePart> out;
    // Merges into the previous piece when the style matches, so the result has as few pieces as
    // the styles allow.
    const auto append = [&](const QString& piece, std::size_t part) {
      if (!out.empty() && out.back().semibold == parts_[part].semibold &&
          out.back().color == parts_[part].color) {
        out.back().text += piece;
      } else {
        out.push_back({piece, parts_[part].semibold, parts_[part].color});
      }
    };
    for (std::size_t index = 0; index < head; ++index) {
      append(graphemes[index].text, graphemes[index].part);
    }
    // The ellipsis takes the style of the last grapheme kept from the start, or of the first part
    // when none was kept.
    append(mark, head > 0 ? graphemes[head - 1].part : 0);
    for (std::size_t index = tail; index < graphemes.size(); ++index) {
      append(graphemes[index].text, graphemes[index].part);
    }
    return out;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetricsF base(font());
    // The baseline centres the normal font's line box vertically; the semibold pieces share that
    // baseline.
    const qreal baseline = (height() - base.height()) / 2 + base.ascent();
    qreal x = kInset;
    // Clipped to the padded area, so nothing is painted in the padding even when the summed widths
    // overshoot.
    painter.setClipRect(QRect(kInset, 0, width() - 2 * kInset, height()));
    for (const HeadlinePart& part : shown()) {
      painter.setFont(textFont(part.semibold ? QFont::DemiBold : QFont::Normal));
      painter.setPen(part.color);
      painter.drawText(QPointF(x, baseline), part.text);
      // Advances by the same metrics that shown() measured with, so the pieces sit edge to edge.
      x += metrics(part).horizontalAdvance(part.text);
    }
  }

 private:
  // Built on each call from textFont, so it always agrees with the font set in paintEvent.
  static QFontMetricsF metrics(const HeadlinePart& part) {
    return QFontMetricsF(textFont(part.semibold ? QFont::DemiBold : QFont::Normal));
  }

  std::vector<HeadlinePart> parts_;
};

// page_ starts without a parent; QScrollArea::setWidget gives it to the scroll area, which owns it
// from then on. The title, paragraph and headline are children of the page, so they scroll with
// it.
IndexBrowse::IndexBrowse(Core& core, std::vector<wire::MenuEntry> entries, QWidget* parent)
    : QWidget(parent),
      core_(core),
      entries_(std::move(entries)),
      scroll_(new QScrollArea(this)),
      page_(new QWidget),
      title_(new IndexTitle(QString::fromUtf8(kAppName), page_)),
      paragraph_(new IndexParagraph(kFirstSentence, Qt::AlignLeft, page_)),
      headline_(new Headline(page_)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Horizontal scrolling is off because place() makes the page exactly as wide as the viewport.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
  // The page is sized by hand: its height follows the visible height.
  scroll_->setWidgetResizable(false);
  scroll_->setWidget(page_);
  // Viewport resizes are watched, for instance when the vertical scroll bar appears and takes
  // width, so place() can centre the columns in the narrower room.
  scroll_->viewport()->installEventFilter(this);
  // The scroll area moves the page first: its connection is older.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &IndexBrowse::followPointer);
  // Builds the first rows and the headline, and lays them out.
  rebuildRows();
}

void IndexBrowse::setEntries(std::vector<wire::MenuEntry> entries) {
  // Equal entries are ignored, so a repeated screen neither rebuilds the rows nor disturbs hover.
  if (entries == entries_) {
    return;
  }
  entries_ = std::move(entries);
  rebuildRows();
}

std::vector<IndexBrowse::HeadlinePart> IndexBrowse::headline() const {
  // At the top level the headline is just Databases. Four or more names (three groups deep)
  // collapse to the first, an ellipsis and the last: Databases / A / B / C becomes Databases / … /
  // C, while Databases / A / B stays as it is.
  std::vector<QString> names = {QStringLiteral("Databases")};
  for (const wire::MenuEntry& group : path_) {
    names.push_back(text(group.entry().name));
  }
  if (names.size() >= 4) {
    names = {names.front(), QStringLiteral("\u2026"), names.back()};
  }
  std::vector<HeadlinePart> parts;
  for (std::size_t index = 0; index < names.size(); ++index) {
    // Only the last name is semibold and dark; earlier names and the ellipsis are light, and the
    // separators lighter still.
    const bool last = index + 1 == names.size();
    if (index > 0) {
      parts.push_back({QStringLiteral(" / "), false, AppColors::kSlate300});
    }
    parts.push_back({names[index], last, last ? AppColors::kSlate800 : AppColors::kSlate400});
  }
  return parts;
}

QString IndexBrowse::shownHeadline() const {
  QString out;
  for (const HeadlinePart& part : headline_->shown()) {
    out += part.text;
  }
  return out;
}

QWidget* IndexBrowse::headlineView() const { return headline_; }

std::vector<IndexRow*> IndexBrowse::rows() const {
  // The back row comes first, so place() puts it at the top of the list.
  std::vector<IndexRow*> out;
  if (backRow_) {
    out.push_back(backRow_);
  }
  for (const auto& [id, row] : rows_) {
    out.push_back(row);
  }
  return out;
}

const std::vector<wire::MenuEntry>& IndexBrowse::level() const {
  // Each path entry is a copy of the group taken when it was entered, so its entries stay as they
  // were even after setEntries.
  if (path_.empty()) {
    return entries_;
  }
  const auto* group = path_.back().get_if<wire::MenuEntry::Group>();
  if (group == nullptr) {
    qFatal("Only a group is ever gone into");
  }
  return group->entries;
}

void IndexBrowse::enter(wire::MenuEntry group) {
  // The group is stored by value, so later changes to entries_ do not reach it.
  path_.push_back(std::move(group));
  rebuildRows();
}

void IndexBrowse::back() {
  // Reached only through the back row, which exists only while path_ is not empty.
  path_.pop_back();
  rebuildRows();
}

// Rows that go are hidden at once and deleted later: the row that was
// clicked is still handling its click.
void IndexBrowse::rebuildRows() {
  // The back row is created or removed only when the path becomes empty or stops being empty, so
  // walking deeper keeps the same row and its hover.
  if (path_.empty() && backRow_) {
    backRow_->hide();
    backRow_->deleteLater();
    backRow_ = nullptr;
  } else if (!path_.empty() && !backRow_) {
    backRow_ = new IndexRow(
        QStringLiteral(".."), QStringLiteral("arrow-left"), std::nullopt, [this] { back(); },
        page_);
    backRow_->show();
  }

  // Old rows keyed by id; entries whose QPointer is null, because the row is already destroyed,
  // are dropped.
  std::map<std::string, QPointer<IndexRow>> old;
  for (auto& [id, row] : rows_) {
    if (row) {
      old.emplace(id, row);
    }
  }
  rows_.clear();
  for (const wire::MenuEntry& entry : level()) {
    const wire::Entry& own = entry.entry();
    IndexRow* row = nullptr;
    // A row whose id is still shown is reused and taken out of old, so anything left in old
    // afterwards is removed below.
    if (auto found = old.find(own.id); found != old.end()) {
      row = found->second;
      old.erase(found);
    } else {
      row = new IndexRow({}, {}, std::nullopt, {}, page_);
    }
    // A group row captures a copy of the whole entry, subtree included, which enter() pushes onto
    // the path.
    if (entry.is<wire::MenuEntry::Group>()) {
      row->set(text(own.name), QStringLiteral("folder"), QStringLiteral("caret-right"),
               [this, entry] { enter(entry); });
    } else {
      // Every item of the index opens as a database, whatever its kind.
      row->set(text(own.name), QStringLiteral("database"), std::nullopt,
               [this, id = own.id] { core_.send(wire::Event::OpenDatabase{id}); });
    }
    // New rows are created after the page is already visible, so they must be shown explicitly.
    row->show();
    rows_.emplace_back(own.id, row);
  }
  for (auto& [id, row] : old) {
    row->hide();
    row->deleteLater();
  }
  // The headline follows the new path; then everything is laid out again, which also refreshes
  // hover.
  headline_->setParts(headline());
  place();
}

void IndexBrowse::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The scroll area fills the browser, and place() centres vertically on the browser's height.
  scroll_->setGeometry(rect());
  place();
}

void IndexBrowse::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Rows may now be under a pointer that has not moved.
  followPointer();
}

void IndexBrowse::followPointer() {
  // Only while the pointer is over this window: another one may lie above it.
  const QWidget* under =
      isVisible() && window()->underMouse() ? QApplication::widgetAt(QCursor::pos()) : nullptr;
  // The widget under the global cursor, or null, is handed to every row, the back row included.
  for (IndexRow* row : rows()) {
    row->followPointer(under);
  }
}

bool IndexBrowse::eventFilter(QObject* watched, QEvent* event) {
  // Returning the base result leaves the viewport's own handling of the event untouched.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

// The two columns side by side, 48 px apart, centred across the page; the
// left one in the middle of the visible height, never closer than 48 px to
// the top, the right one level with it.
void IndexBrowse::place() {
  // The left column's height is its title line, the gap and the paragraph wrapped at 240 px; it
  // alone decides the top.
  const int leftHeight = kLineFrame + kParagraphTop + paragraph_->heightForWidth(kColumnWidth);
  textHeight_ = leftHeight;
  // Example: a 600 px browser with a 70 px left column gives (600 - 70) * 0.5 = 265; at 140 px the
  // middle would be 35, so 48 is used.
  const int top = static_cast<int>(std::max((height() - textHeight_) * 0.5, double{kMinimumTop}));

  const int pageWidth = scroll_->viewport()->width();
  // Centred in the viewport's width, which excludes a visible scroll bar. At 900 px: (900 - 528) /
  // 2 = 186 for the left column and 186 + 240 + 48 = 474 for the right one.
  const int left = (pageWidth - (2 * kColumnWidth + kColumnGap)) / 2;
  title_->setGeometry(left, top, kColumnWidth, kLineFrame);
  paragraph_->setGeometry(left, top + kLineFrame + kParagraphTop, kColumnWidth,
                          leftHeight - kLineFrame - kParagraphTop);

  const int right = left + kColumnWidth + kColumnGap;
  headline_->setGeometry(right, top, kColumnWidth, kLineFrame);
  int y = top + kLineFrame;
  for (IndexRow* row : rows()) {
    // Rows stack without gaps directly under the headline, in the order rows() returns them.
    row->setGeometry(right, y, kColumnWidth, IndexRow::kHeight);
    y += IndexRow::kHeight;
  }
  // The page ends 48 px below whichever column is lower; with 40 rows and a top of 48 that is 48 +
  // 20 + 1120 + 48 = 1236, and the scroll bar covers the rest.
  const int bottom = std::max(top + leftHeight, y) + kBottom;
  page_->resize(pageWidth, bottom);
  // Moving the rows may have put a different one under the pointer.
  followPointer();
}

// ---- IndexView -------------------------------------------------------------

IndexView::IndexView(Core& core, wire::IndexScreen screen, QWidget* parent)
    : QWidget(parent), core_(core), screen_(std::move(screen)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  choose();
}

void IndexView::setScreen(wire::IndexScreen screen) {
  // An equal screen changes nothing, so the browser keeps its path.
  if (screen == screen_) {
    return;
  }
  screen_ = std::move(screen);
  choose();
}

void IndexView::choose() {
  // With no entries the browser and its path are dropped and the welcome is made once; a browser
  // made later starts at the top level.
  if (screen_.entries.empty()) {
    if (browse_) {
      browse_->hide();
      // Hidden at once and deleted later; clearing the QPointer makes empty() and browse() report
      // the change straight away.
      browse_->deleteLater();
      browse_ = nullptr;
    }
    if (!empty_) {
      empty_ = new IndexEmpty(this);
      empty_->setGeometry(rect());
      empty_->show();
    }
    return;
  }
  if (empty_) {
    empty_->hide();
    empty_->deleteLater();
    empty_ = nullptr;
  }
  if (browse_) {
    // An existing browser only takes the new entries and keeps the groups entered.
    browse_->setEntries(screen_.entries);
  } else {
    browse_ = new IndexBrowse(core_, screen_.entries, this);
    // A new child gets the whole area at once; later sizes come from resizeEvent.
    browse_->setGeometry(rect());
    browse_->show();
  }
}

void IndexView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Either child may be null, so both are checked.
  for (QWidget* shown : {static_cast<QWidget*>(empty_), static_cast<QWidget*>(browse_)}) {
    if (shown != nullptr) {
      shown->setGeometry(rect());
    }
  }
}

}  // namespace tarvex::shell
