#include "shell/error_view.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "shell/app_colors.h"
#include "shell/look.h"

namespace tarvex::shell {
namespace {

constexpr int kFontSize = 13;
constexpr int kMaximumWidth = 480;
constexpr int kPadding = 24;

}  // namespace

ErrorView::ErrorView(const QString& message, QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)) {
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label_->setFont(systemFont(kFontSize));
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, AppColors::kSlate700);
  label_->setPalette(palette);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMessage(message);
}

void ErrorView::setMessage(const QString& message) {
  message_ = message;
  label_->setText(message_);
  label_->setVisible(!message_.isEmpty());
  fitLabel();
}

void ErrorView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::white); }

void ErrorView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitLabel();
}

// The label takes the width of its longest line, at most 480 px and at most
// the room inside the padding (longer lines wrap), and stands in the centre.
// Placed by hand rather than by a layout, so that its width never becomes the
// window's minimum.
void ErrorView::fitLabel() {
  const QFontMetrics metrics(label_->font());
  int longest = 0;
  for (const QString& line : message_.split(QLatin1Char('\n'))) {
    longest = std::max(longest, metrics.horizontalAdvance(line));
  }
  const int room = std::max(1, width() - 2 * kPadding);
  // One pixel more than the text: the wrapping measure would otherwise break
  // a line that fits exactly.
  const int labelWidth = std::min({longest + 1, kMaximumWidth, room});
  const int labelHeight = label_->heightForWidth(labelWidth);
  label_->setGeometry((width() - labelWidth) / 2, (height() - labelHeight) / 2, labelWidth,
                      labelHeight);
}

}  // namespace tarvex::shell
