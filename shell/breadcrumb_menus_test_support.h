// Test helpers for the crumb menus, which pop up modally: steps run from
// inside an open menu's event loop, and a watch that closes any menu that
// should not have opened. Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <utility>

#include "shell/testing/qt_test_support.h"

namespace tarvex::test {

// Runs `steps` on the menu that pops up next, once it is on screen.
inline void whenMenuOpens(std::function<void(QMenu*)> steps) {
  QTimer::singleShot(0, [steps = std::move(steps)] {
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitFor([&menu] {
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      return menu != nullptr && menu->isVisible();
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    steps(menu);
  });
}

// Closes every pop-up that opens while it lives, so that the test goes on,
// and remembers that one did.
class PopUpWatch {
 public:
  PopUpWatch() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        popped_ = true;
        popup->close();
      }
    });
    timer_.start(10);
  }

  // Whether a pop-up opened, after letting the event loop run a little.
  bool popped() {
    QTest::qWait(30);
    return popped_;
  }

 private:
  QTimer timer_;
  bool popped_ = false;
};

}  // namespace tarvex::test
