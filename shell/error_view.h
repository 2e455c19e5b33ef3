// A full-area message: centred, selectable slate700 text at most 480 px wide,
// 24 px from every edge, on white. Main thread only.
#pragma once

#include <QString>
#include <QWidget>

#include "shell/paragraph.h"

namespace tarvex::shell {

class ErrorView : public QWidget {
  Q_OBJECT
 public:
  explicit ErrorView(const QString& message, QWidget* parent = nullptr);

  QString message() const { return message_; }
  void setMessage(const QString& message);

  // The label showing the message (hidden while the message is empty).
  Paragraph* label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitLabel();

  QString message_;
  Paragraph* label_;
};

}  // namespace tarvex::shell
