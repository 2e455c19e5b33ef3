// The 1 px slate100 divider between areas: always horizontal, as wide as its
// owner makes it. Main thread only.
#pragma once

#include <QWidget>

namespace tarvex::shell {

class BorderLine : public QWidget {
  Q_OBJECT
 public:
  explicit BorderLine(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {0, 1}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarvex::shell
