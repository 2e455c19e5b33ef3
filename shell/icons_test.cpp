/*
 * Checks the icon functions against the bundle's real files inside one application: every named
 * icon renders a shape at the device pixel ratio, the cached picture stays shared and untouched by
 * its copies, tinted copies carry the tint wherever fully opaque, and an unknown name ends the
 * process. Coverage counts pixels by alpha to tell a drawn shape from an empty or fully filled
 * image.
 */
#include "shell/icons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include "shell/app_colors.h"
#include "shell/testing/qt_test_support.h"

namespace tarvex::shell::Icons {
namespace {

class IconsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }
};

struct Coverage {
  int opaque = 0;  // fully opaque pixels
  int solid = 0;   // at least half opaque
  int clear = 0;   // fully transparent
};

Coverage coverage(const QImage& image) {
  Coverage c;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const int alpha = image.pixelColor(x, y).alpha();
      // The bins overlap: alpha 255 counts as both opaque and solid.
      c.opaque += alpha == 255;
      c.solid += alpha >= 128;
      c.clear += alpha == 0;
    }
  }
  return c;
}

TEST_F(IconsTest, EveryIconRendersAShapeAtTheDevicePixelRatio) {
  const qreal ratio = qApp->devicePixelRatio();
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const QImage icon = image(QString::fromLatin1(name));
    ASSERT_FALSE(icon.isNull());
    // Each icon file's own size is expected to be 16 × 16, scaled to device pixels.
    EXPECT_EQ(icon.size(), QSize(16, 16) * ratio);
    EXPECT_EQ(icon.devicePixelRatio(), ratio);
    // A shape: solid strokes on a clear ground, neither empty nor a filled square.
    const Coverage c = coverage(icon);
    EXPECT_GE(c.opaque, 1);
    EXPECT_GE(c.solid, 10);
    // At least a quarter clear rules out an image that is one filled square.
    EXPECT_GE(c.clear, icon.width() * icon.height() / 4);
  }
}

TEST_F(IconsTest, OneNameGivesTheOneCachedImageWhateverCopiesDo) {
  const QImage first = image(QStringLiteral("terminal"));
  // Equal cache keys mean the same shared image data, not an equal copy.
  const qint64 key = first.cacheKey();
  const QImage original = first.copy();

  QImage changed = image(QStringLiteral("terminal"));
  EXPECT_EQ(changed.cacheKey(), key);
  // Filling the copy detaches it, so the cached image keeps its key and pixels.
  changed.fill(Qt::red);
  changed.setDevicePixelRatio(3);
  QImage resized = image(QStringLiteral("terminal")).scaled(64, 64);

  const QImage again = image(QStringLiteral("terminal"));
  EXPECT_EQ(again.cacheKey(), key);
  EXPECT_EQ(again, original);
  EXPECT_EQ(again.devicePixelRatio(), original.devicePixelRatio());
  EXPECT_NE(image(QStringLiteral("folder")).cacheKey(), key);
}

TEST_F(IconsTest, TintedCopiesTakeTheTintWhereTheIconIsOpaque) {
  for (const qreal ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    const QImage tintedIcon =
        tinted(QStringLiteral("database"), QSize(12, 12), ratio, AppColors::kBlue400);
    EXPECT_EQ(tintedIcon.size(), QSize(12, 12) * ratio);
    EXPECT_EQ(tintedIcon.devicePixelRatio(), ratio);
    int opaque = 0;
    for (int y = 0; y < tintedIcon.height(); ++y) {
      for (int x = 0; x < tintedIcon.width(); ++x) {
        const QColor pixel = tintedIcon.pixelColor(x, y);
        // Only fully opaque pixels are compared, since partly clear edge pixels may round away
        // from the tint.
        if (pixel.alpha() == 255) {
          ++opaque;
          EXPECT_EQ(pixel.rgb(), AppColors::kBlue400.rgb()) << x << "," << y;
        }
      }
    }
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(tintedIcon.pixelColor(0, 0).alpha(), 0);
  }
  // The cached image keeps its own colours.
  EXPECT_NE(image(QStringLiteral("database")).pixelColor(0, 0), AppColors::kBlue400);
}

TEST(IconsDeathTest, AnIconMissingFromTheBundleStopsTheProcess) {
  // The threadsafe style runs the statement in a fresh child process, which is why the application
  // is created inside it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        test::application();
        image(QStringLiteral("no-such-icon"));
      },
      "The icon \"no-such-icon\" is not in the resource bundle");
}

}  // namespace
}  // namespace tarvex::shell::Icons
