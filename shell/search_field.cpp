#include "shell/search_field.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "shell/app_colors.h"
#include "shell/look.h"

namespace tarvex::shell {
namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 32;
constexpr int kHorizontalPadding = 10;
// QLineEdit keeps its text this far inside its own edges.
constexpr int kLineEditTextMargin = 2;
constexpr qreal kCornerRadius = 3;
constexpr int kFontSize = 12;

}  // namespace

SearchField::SearchField(std::uint64_t focusRequest, QWidget* parent)
    : QWidget(parent), lineEdit_(new QLineEdit(this)), focusRequest_(focusRequest) {
  setFixedSize(kWidth, kHeight);
  setFocusPolicy(Qt::NoFocus);
  // A click on the field is the field's, even though it does nothing: it never
  // moves or maximises the window behind it.
  setAttribute(Qt::WA_NoMousePropagation);

  lineEdit_->setPlaceholderText(QStringLiteral("Search"));
  lineEdit_->setAccessibleName(QStringLiteral("Search"));
  lineEdit_->setFrame(false);
  lineEdit_->setFont(systemFont(kFontSize));
  // No background of its own: the box behind it shows through. The field is
  // always disabled, so its disabled colours are the ones it shows.
  QPalette palette = lineEdit_->palette();
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, Qt::transparent);
    palette.setColor(group, QPalette::Text, AppColors::kSlate700);
    palette.setColor(group, QPalette::PlaceholderText, AppColors::kSlate400);
  }
  lineEdit_->setPalette(palette);
  lineEdit_->setAutoFillBackground(false);
  lineEdit_->setEnabled(false);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kHorizontalPadding - kLineEditTextMargin, 0,
                             kHorizontalPadding - kLineEditTextMargin, 0);
  layout->addWidget(lineEdit_, 1, Qt::AlignVCenter);
}

void SearchField::setFocusRequest(std::uint64_t focusRequest) {
  if (focusRequest != focusRequest_) {
    focusRequest_ = focusRequest;
    focused_ = true;
  }
}

void SearchField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, kWidth, kHeight);
  QPainterPath background;
  background.addRoundedRect(box, kCornerRadius, kCornerRadius);
  painter.fillPath(background, AppColors::kSlate50);
  // The outline lies inside the box's edge.
  painter.setPen(QPen(AppColors::kSlate100, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5,
                          kCornerRadius - 0.5);
}

}  // namespace tarvex::shell
