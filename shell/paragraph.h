// A paragraph of plain text that wraps between words, its lines aligned one
// by one: the shell's one place that wraps text and measures it. Main thread
// only.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QStringList>
#include <memory>
#include <vector>

class QTextLayout;

namespace tarvex::shell {

// A label, so that it can be selectable. It measures its text by laying it
// out as the label does (a line break starts a paragraph, and each wraps
// between words), so a width it reports fits the label's lines to the pixel,
// where font metrics come out a fraction short or long. Its owner places it,
// usually at the size `fitting` gives.
class Paragraph : public QLabel {
  Q_OBJECT
 public:
  struct Style {
    QFont font;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft;  // of each line
    bool selectable = false;
    // Extra space between lines. A label sets its lines one line box apart
    // and can add nothing between them, so a paragraph with line spacing
    // draws itself, its lines the font's height plus the spacing apart.
    int lineSpacing = 0;
  };

  explicit Paragraph(const Style& style, QWidget* parent = nullptr);

  // The width of the longest line when nothing wraps.
  int idealWidth() const;
  // As wide as the longest line, at most `room`, and as high as the lines
  // then need.
  QSize fitting(int room) const;
  // The lines the text breaks into at `width`.
  QStringList lines(int width) const;

  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool drawsItself() const { return lineSpacing_ > 0; }
  // The text's paragraphs laid out at `width`, each line at its own top.
  std::vector<std::unique_ptr<QTextLayout>> layOut(int width) const;

  int lineSpacing_;
};

}  // namespace tarvex::shell
