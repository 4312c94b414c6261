/*
 * Builds fonts by face name and checks that pixel height and weight arrive unchanged, and that
 * Liberation Sans takes the place of a missing Arial.
 */
#include "platform/kit/fonts.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace {

TEST(Fonts, ArialOrItsStandInAtTheGivenPixelHeight) {
  const QFont normal = kit::MakeFont("Arial", 14);
  const QFont large = kit::MakeFont("Arial", 16, true);
  EXPECT_EQ(normal.pixelSize(), 14);
  EXPECT_FALSE(normal.bold());
  EXPECT_EQ(large.pixelSize(), 16);
  EXPECT_TRUE(large.bold());
  // The face really used is Arial, or Liberation Sans where Arial is missing.
  const QString used = QFontInfo(normal).family();
  EXPECT_TRUE(used == "Arial" || used == "Liberation Sans") << used.toStdString();
  if (!QFontDatabase::families().contains("Arial")) {
    EXPECT_EQ(kit::ResolveFace("Arial"), "Liberation Sans");
  }
  EXPECT_EQ(kit::ResolveFace("No Such Face"), "No Such Face");
}

}  // namespace
