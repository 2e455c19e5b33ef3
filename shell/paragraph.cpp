/*
 * Implements Paragraph, a word-wrapping QLabel that measures its text with QTextLayout. layOut is
 * the one place the text is broken into lines: it splits on line breaks and wraps each piece at a
 * width. idealWidth, lines, heightForWidth and paintEvent all read its result. Without line
 * spacing the label sizes and draws itself. With spacing, the paragraph computes its own height
 * and draws each line at the top layOut gave it.
 */
#include "shell/paragraph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace tarvex::shell {

Paragraph::Paragraph(const Style& style, QWidget* parent)
    : QLabel(parent), lineSpacing_(style.lineSpacing) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  // Only the horizontal part of the style's alignment is kept; the text always starts at the top.
  setAlignment((style.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
  if (style.selectable) {
    setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  setFont(style.font);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, style.color);
  setPalette(palette);
  // A fixed vertical policy with height-for-width lets a parent layout ask for the height at a
  // given width instead of stretching the label.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The label lays its text out in the same way: a line break ends a
// paragraph, and each paragraph wraps between words at the width given.
// A negative width wraps nothing.
std::vector<std::unique_ptr<QTextLayout>> Paragraph::layOut(int width) const {
  // Each line, counted across all paragraphs, sits one pitch below the last. With a font height of
  // 16 and spacing 3, lines land at 0, 19 and 38.
  const qreal pitch = QFontMetricsF(font()).height() + lineSpacing_;
  std::vector<std::unique_ptr<QTextLayout>> layouts;
  int index = 0;
  for (const QString& text : this->text().split(QLatin1Char('\n'))) {
    auto& layout = layouts.emplace_back(std::make_unique<QTextLayout>(text, font()));
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      if (width >= 0) {
        // A width of 0 is raised to 1 pixel, which puts each word on a line of its own.
        line.setLineWidth(std::max(width, 1));
      }
      line.setPosition(QPointF(0, index++ * pitch));
    }
    layout->endLayout();
  }
  return layouts;
}

int Paragraph::idealWidth() const {
  qreal longest = 0;
  for (const auto& layout : layOut(-1)) {
    for (int index = 0; index < layout->lineCount(); ++index) {
      longest = std::max(longest, layout->lineAt(index).naturalTextWidth());
    }
  }
  return static_cast<int>(std::ceil(longest));
}

QSize Paragraph::fitting(int room) const {
  const int width = std::min(idealWidth(), room);
  return {width, heightForWidth(width)};
}

QStringList Paragraph::lines(int width) const {
  QStringList out;
  for (const auto& layout : layOut(width)) {
    for (int index = 0; index < layout->lineCount(); ++index) {
      const QTextLine line = layout->lineAt(index);
      out.append(layout->text().mid(line.textStart(), line.textLength()).trimmed());
    }
  }
  return out;
}

int Paragraph::heightForWidth(int width) const {
  // Drawn by the label, the lines are as high as the label makes them.
  if (!drawsItself()) {
    return QLabel::heightForWidth(width);
  }
  int count = 0;
  for (const auto& layout : layOut(width)) {
    // An empty paragraph, from two line breaks in a row, still counts as one line.
    count += std::max(layout->lineCount(), 1);
  }
  const qreal lineHeight = QFontMetricsF(font()).height();
  // Spacing falls only between lines: three lines of height 16 with spacing 3 give 3*16 + 2*3 =
  // 54.
  return static_cast<int>(std::ceil(count * lineHeight + (count - 1) * lineSpacing_));
}

QSize Paragraph::sizeHint() const {
  const int width = idealWidth();
  return {width, heightForWidth(width)};
}

void Paragraph::paintEvent(QPaintEvent* event) {
  if (!drawsItself()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  const Qt::Alignment horizontal = alignment();
  for (const auto& layout : layOut(width())) {
    for (int index = 0; index < layout->lineCount(); ++index) {
      const QTextLine line = layout->lineAt(index);
      qreal x = 0;
      if (horizontal & Qt::AlignHCenter) {
        x = (width() - line.naturalTextWidth()) / 2;
      } else if (horizontal & Qt::AlignRight) {
        x = width() - line.naturalTextWidth();
      }
      line.draw(&painter, QPointF(x, 0));
    }
  }
}

}  // namespace tarvex::shell
