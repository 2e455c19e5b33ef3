// What the results area shows when the last run failed: the core's short
// title and, when there is one, its hint, centred on white, with a "Copy
// error" button that puts the full error text on the clipboard. The error text
// itself is not shown. Sends nothing to the core. Main thread only.
#pragma once

#include <QWidget>

#include "shell/paragraph.h"
#include "wire/types.h"

namespace tarvex::shell {

class ActionButton;

class QueryFailureView final : public QWidget {
  Q_OBJECT
 public:
  explicit QueryFailureView(wire::QueryFailure failure, QWidget* parent = nullptr);

  const wire::QueryFailure& failure() const { return failure_; }
  void setFailure(wire::QueryFailure failure);

  Paragraph* titleLabel() const { return title_; }
  // Hidden while the failure has no hint.
  Paragraph* hintLabel() const { return hint_; }
  ActionButton* copyButton() const { return copy_; }

  bool hasHeightForWidth() const override { return true; }
  // The column's height at `width`, with the space around it.
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Column;
  Column column(int width) const;
  void place();
  void copyError() const;

  wire::QueryFailure failure_;
  Paragraph* title_;
  Paragraph* hint_;
  ActionButton* copy_;
};

}  // namespace tarvex::shell
