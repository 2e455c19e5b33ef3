/*
 * Checks the editor font through Qt's resolved font info. It verifies that family, pixel size,
 * weight and fixed pitch come out as asked, and that each weight maps to its own face of one
 * family registered once. It also checks that registerFaces kills the process on a bundle with no
 * face or with a file that is not a font. The death cases point registerFaces at a fresh temporary
 * folder, never at the real bundle.
 */
#include "shell/maple_mono_font.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <string>
#include <vector>

#include "shell/testing/qt_test_support.h"
#include "testing/temp_dir.h"

namespace tarvex::shell::MapleMonoFont {
namespace {

class MapleMonoFontTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }
};

TEST_F(MapleMonoFontTest, TheEditorFontIsMapleMonoAtFourteenPixelsAndWeight400) {
  const QFont editor = font(14, 400);
  const QFontInfo info(editor);
  EXPECT_EQ(info.family(), QStringLiteral("Maple Mono"));
  EXPECT_EQ(info.pixelSize(), 14);
  EXPECT_EQ(info.weight(), 400);
  EXPECT_EQ(info.style(), QFont::StyleNormal);
  EXPECT_TRUE(info.fixedPitch());
  const QFontMetrics metrics(editor);
  // Equal advances for a narrow and a wide glyph show that the face really is monospaced, not just
  // flagged as fixed pitch.
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("i")),
            metrics.horizontalAdvance(QStringLiteral("W")));
}

TEST_F(MapleMonoFontTest, EachWeightPicksItsOwnFaceOfTheOneFamily) {
  for (const int weight : {100, 300, 400, 500, 700, 800}) {
    SCOPED_TRACE(weight);
    const QFontInfo info(font(13, weight));
    EXPECT_EQ(info.family(), QStringLiteral("Maple Mono"));
    EXPECT_EQ(info.weight(), weight);
    EXPECT_EQ(info.pixelSize(), 13);
  }
  // Registered once: the family lists each face once.
  EXPECT_EQ(QFontDatabase::styles(QStringLiteral("Maple Mono")).size(), 8);
}

TEST(MapleMonoFontDeathTest, AMissingOrBrokenFaceStopsTheProcess) {
  // The threadsafe style runs each death in a freshly executed copy of the test binary, which is
  // why the application is made inside the death statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string name;
    std::vector<std::string> files;  // written with bytes that are no font
    std::string message;
  };
  // An empty folder fails at the first weight in the list, 100, so the expected message names
  // MapleMono-100.ttf.
  const std::vector<Case> cases = {
      {"no face at all", {}, "The editor font MapleMono-100.ttf is not in the resource bundle"},
      {"a face that is no font",
       {"MapleMono-100.ttf"},
       "The editor font file .*MapleMono-100.ttf holds no font"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir bundle;
    for (const auto& file : c.files) {
      QFile out(QString::fromStdString((bundle.path() / file).string()));
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write("not a font");
    }
    const QString path = QString::fromStdString(bundle.path().string());
    EXPECT_DEATH(
        {
          test::application();
          registerFaces(path);
        },
        c.message);
  }
}

}  // namespace
}  // namespace tarvex::shell::MapleMonoFont
