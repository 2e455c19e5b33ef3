// The title bar's search box: the prompt "Search" in a light 360 × 32 px
// rounded box. The field is disabled: it takes no clicks, typing or focus and
// searches nothing, and it reports nothing to its owner. Its one input is the
// view model's focus-search counter. Main thread only.
#pragma once

#include <QWidget>
#include <cstdint>

class QLineEdit;

namespace tarvex::shell {

class SearchField : public QWidget {
  Q_OBJECT
 public:
  // `focusRequest` is the counter as the field is made: it counts as seen.
  explicit SearchField(std::uint64_t focusRequest, QWidget* parent = nullptr);

  // The counter as the owner read it again. A value other than the last one
  // sets the field's focus state; the same value does nothing.
  void setFocusRequest(std::uint64_t focusRequest);

  std::uint64_t focusRequest() const { return focusRequest_; }
  // The focus state that requests have set; never cleared by the field. A
  // disabled field cannot hold the keyboard focus, so the state is all that a
  // request changes.
  bool isFocusRequested() const { return focused_; }
  QLineEdit* lineEdit() const { return lineEdit_; }

  QSize sizeHint() const override { return {360, 32}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLineEdit* lineEdit_;
  std::uint64_t focusRequest_;
  bool focused_ = false;
};

}  // namespace tarvex::shell
