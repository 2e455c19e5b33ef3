// The window operations on a real top-level window.
#include "shell/window_operations.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <memory>

#include "shell/testing/qt_test_support.h"

namespace tarvex::shell {
namespace {

// Each step checks the widget through Qt as well as through the operations, so position() and
// moveTo() are seen to agree with the window's real geometry.
TEST(TopLevelWindowOperations, MoveMaximiseAndRestoreARealWindow) {
  test::application();
  auto window = std::make_unique<QWidget>();
  window->setGeometry(100, 100, 400, 300);
  window->show();
  // The window is waited for until it is exposed, so that the moves and state changes below act on
  // a mapped window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  TopLevelWindowOperations operations(window.get());

  const QPoint before = window->pos();
  EXPECT_EQ(operations.position(), before);
  operations.moveTo(before + QPoint(30, -20));
  EXPECT_EQ(window->pos(), before + QPoint(30, -20));
  EXPECT_EQ(operations.position(), before + QPoint(30, -20));

  operations.toggleMaximised();
  EXPECT_TRUE(window->isMaximized());
  // A maximised window keeps its place.
  const QPoint maximisedAt = window->pos();
  operations.moveTo(maximisedAt + QPoint(30, 30));
  EXPECT_EQ(window->pos(), maximisedAt);
  operations.toggleMaximised();
  EXPECT_FALSE(window->isMaximized());

  operations.close();
  EXPECT_FALSE(window->isVisible());

  // Once the window is gone, nothing happens.
  window.reset();
  operations.minimise();
  operations.toggleMaximised();
  operations.moveTo(QPoint(1, 1));
  EXPECT_EQ(operations.position(), QPoint());
  operations.close();
  EXPECT_FALSE(operations.startSystemMove());
}

}  // namespace
}  // namespace tarvex::shell
