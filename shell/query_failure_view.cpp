#include "shell/query_failure_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "shell/action_button.h"
#include "shell/app_colors.h"
#include "shell/look.h"

namespace tarvex::shell {
namespace {

constexpr int kFontSize = 13;
constexpr int kMaximumWidth = 560;
constexpr int kPadding = 24;
constexpr int kSpacing = 4;       // between the column's items
constexpr int kAboveButton = 12;  // more, above the button

Paragraph* makeLabel(QWidget* parent, QFont::Weight weight, const QColor& color) {
  return new Paragraph({.font = systemFont(kFontSize, weight),
                        .color = color,
                        .alignment = Qt::AlignHCenter,
                        .selectable = true},
                       parent);
}

}  // namespace

// The column's items at one width of the view: each text as wide as its
// longest line, within the column's width, and as high as it then needs.
struct QueryFailureView::Column {
  QSize title;
  QSize hint;  // empty without a hint
  QSize button;
  int height = 0;
};

QueryFailureView::QueryFailureView(wire::QueryFailure failure, QWidget* parent)
    : QWidget(parent),
      title_(makeLabel(this, QFont::Medium, AppColors::kSlate800)),
      hint_(makeLabel(this, QFont::Normal, AppColors::kSlate600)),
      copy_(new ActionButton(
          QStringLiteral("Copy error"), ActionButton::Tint::slate, std::nullopt,
          [this] { copyError(); }, this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setFailure(std::move(failure));
}

void QueryFailureView::setFailure(wire::QueryFailure failure) {
  failure_ = std::move(failure);
  title_->setText(QString::fromStdString(failure_.title));
  hint_->setText(failure_.hint ? QString::fromStdString(*failure_.hint) : QString());
  hint_->setVisible(failure_.hint.has_value());
  place();
  updateGeometry();
}

QueryFailureView::Column QueryFailureView::column(int width) const {
  const int room = std::clamp(width - 2 * kPadding, 1, kMaximumWidth);
  Column c;
  c.title = title_->fitting(room);
  c.height = c.title.height();
  if (failure_.hint) {
    c.hint = hint_->fitting(room);
    c.height += kSpacing + c.hint.height();
  }
  c.button = copy_->sizeHint();
  c.height += kSpacing + kAboveButton + c.button.height();
  return c;
}

int QueryFailureView::heightForWidth(int width) const {
  return column(width).height + 2 * kPadding;
}

void QueryFailureView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::white); }

void QueryFailureView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

// Placed by hand rather than by a layout, so that the texts' widths never
// become the window's minimum; a column taller than the view overflows it
// evenly above and below rather than being cut to fit.
void QueryFailureView::place() {
  const Column c = column(width());
  int y = (height() - c.height) / 2;
  const auto put = [this, &y](QWidget* widget, QSize size) {
    widget->setGeometry((width() - size.width()) / 2, y, size.width(), size.height());
    y += size.height() + kSpacing;
  };
  put(title_, c.title);
  if (failure_.hint) {
    put(hint_, c.hint);
  }
  y += kAboveButton;
  put(copy_, c.button);
}

void QueryFailureView::copyError() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(failure_.error));
}

}  // namespace tarvex::shell
