#include "shell/error_view.h"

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
    : QWidget(parent),
      label_(new Paragraph({.font = systemFont(kFontSize),
                            .color = AppColors::kSlate700,
                            .alignment = Qt::AlignHCenter,
                            .selectable = true},
                           this)) {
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
  const QSize size = label_->fitting(std::min(kMaximumWidth, std::max(1, width() - 2 * kPadding)));
  label_->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                      size.height());
}

}  // namespace tarvex::shell
