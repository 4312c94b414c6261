/*
 * Checks gradient, circle and brush colours against exact expected values. The GradientLines and
 * CircleColor tests only compute colours, while those that paint or render call TestApp() first so
 * that a QApplication exists. Inputs are ColorRef values but image pixels are compared as QRgb, so
 * expected colours appear in two byte orders.
 */
#include "platform/kit/brush.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "tests/support/qt_test_app.h"

namespace {

using kit::ColorRef;

// ColorRef keeps red in the low byte, whereas qRgb keeps blue there; mixing the two swaps red and
// blue.
constexpr ColorRef kRed = 0x0000FF;   // RGB(255, 0, 0)
constexpr ColorRef kBlue = 0xFF0000;  // RGB(0, 0, 255)

// The two-band list the backgrounds use, over an extent of 10 lines.
TEST(GradientLinesTest, TwoBandSplits) {
  struct Case {
    // Fraction of the extent given to the first band; the second takes the rest. With 10 lines,
    // 0.1 gives 1 and 9 lines, 1.0 leaves the second band none.
    double split;
    int extent;
    std::vector<ColorRef> expected;
  };
  // 0x1C1C1C steps: 0 .. 255 over 10 lines is 28.33 per line.
  const ColorRef g1 = 0x1C1C1C, g8 = 0xE3E3E3;
  const ColorRef white = 0xFFFFFF, black = 0;
  // A band of k lines has k - 1 steps, so both its end colours are reached. Five lines step by
  // 63.75: 0, 64, 128, 191, 255, rounded to the nearest. A single line at split 0.5 falls to the
  // first band.
  std::vector<Case> cases = {
      {1.0, 10, {black, g1, 0x393939, 0x555555, 0x717171, 0x8E8E8E, 0xAAAAAA, 0xC6C6C6, g8, white}},
      {0.0, 10, {white, g8, 0xC6C6C6, 0xAAAAAA, 0x8E8E8E, 0x717171, 0x555555, 0x393939, g1, black}},
      // Five lines each: black .. white, then white .. black.
      {0.5,
       10,
       {black, 0x404040, 0x808080, 0xBFBFBF, white, white, 0xBFBFBF, 0x808080, 0x404040, black}},
      // One line in the first band shows its start colour.
      {0.1,
       10,
       {black, white, 0xDFDFDF, 0xBFBFBF, 0x9F9F9F, 0x808080, 0x606060, 0x404040, 0x202020, black}},
      {0.5, 1, {black}},
      {0.5, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "split " << c.split << " extent " << c.extent);
    kit::GradientList list = {{c.split, black, white}, {c.split, white, black}};
    EXPECT_EQ(kit::GradientLines(list, c.extent), c.expected);
  }
}

TEST(GradientLinesTest, OutOfRangeSplitsAndOddLists) {
  // A fraction above 1 acts as 1, so only the first band shows; below zero it acts as 0 and only
  // the second does.
  kit::GradientList over = {{1.7, kRed, kBlue}, {1.7, kBlue, kRed}};
  std::vector<ColorRef> lines = kit::GradientLines(over, 5);
  EXPECT_EQ(lines.front(), kRed);
  EXPECT_EQ(lines.back(), kBlue);

  kit::GradientList under = {{-0.3, kRed, kBlue}, {-0.3, kBlue, kRed}};
  lines = kit::GradientLines(under, 5);
  EXPECT_EQ(lines.front(), kBlue);
  EXPECT_EQ(lines.back(), kRed);

  // An empty list still gives one entry per line, all black.
  EXPECT_EQ(kit::GradientLines({}, 3), std::vector<ColorRef>(3, 0));
  // A single band covers everything whatever its fraction.
  lines = kit::GradientLines({{0.2, kRed, kBlue}}, 4);
  EXPECT_EQ(lines.front(), kRed);
  EXPECT_EQ(lines.back(), kBlue);
}

TEST(GradientFillTest, FillsOnlyTheRectangleInTheDirectionAsked) {
  TestApp();
  QImage image(20, 12, QImage::Format_RGB32);
  image.fill(Qt::green);
  // Covers columns 5 to 14 and rows 2 to 9; the four green probes lie just outside, one on each
  // side.
  QRect rect(5, 2, 10, 8);
  kit::GradientList list = {{1, kRed, kBlue}, {1, kBlue, kRed}};
  for (bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    image.fill(Qt::green);
    {
      // The painter must be gone before the pixels are read, so that painting on the image has
      // ended.
      QPainter p(&image);
      kit::GradientFill(p, rect, list, vertical);
    }
    EXPECT_EQ(image.pixel(4, 5), QColor(Qt::green).rgb());
    EXPECT_EQ(image.pixel(15, 5), QColor(Qt::green).rgb());
    EXPECT_EQ(image.pixel(7, 1), QColor(Qt::green).rgb());
    EXPECT_EQ(image.pixel(7, 10), QColor(Qt::green).rgb());
    EXPECT_EQ(image.pixel(5, 2), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(14, 9), qRgb(0, 0, 255));
    // The top left and bottom right corners look alike in both directions; only the other two
    // corners tell them apart.
    if (vertical) {
      EXPECT_EQ(image.pixel(14, 2), qRgb(255, 0, 0));  // a row is of one colour
      EXPECT_EQ(image.pixel(5, 9), qRgb(0, 0, 255));
    } else {
      EXPECT_EQ(image.pixel(5, 9), qRgb(255, 0, 0));  // a column is of one colour
      EXPECT_EQ(image.pixel(14, 2), qRgb(0, 0, 255));
    }
  }
}

TEST(CircleColorTest, CentreCornersAndBlend) {
  // Odd sides put the centre on a pixel, here (5, 3), which shows the pure inner colour.
  QSize size(11, 7);
  EXPECT_EQ(kit::CircleColor(size, 5, 3, 0, 0xFFFFFF), 0u);
  for (QPoint corner : {QPoint(0, 0), QPoint(10, 0), QPoint(0, 6), QPoint(10, 6)})
    EXPECT_EQ(kit::CircleColor(size, corner.x(), corner.y(), 0, 0xFFFFFF), 0xFFFFFFu);
  // Half way along the half diagonal.
  ColorRef half = kit::CircleColor(QSize(5, 5), 1, 1, 0, 0x00C8FF);  // RGB(255, 200, 0)
  EXPECT_EQ(half, 0x006480u);                                        // RGB(128, 100, 0)
  // An area of one pixel is its centre.
  EXPECT_EQ(kit::CircleColor(QSize(1, 1), 0, 0, kRed, kBlue), kRed);
}

TEST(BrushRenderTest, EveryKindFillsTheWholeSize) {
  TestApp();
  // Four different pixels, so a swap of x and y or a shifted start is noticed.
  QImage tile(2, 2, QImage::Format_RGB32);
  tile.setPixel(0, 0, qRgb(1, 2, 3));
  tile.setPixel(1, 0, qRgb(4, 5, 6));
  tile.setPixel(0, 1, qRgb(7, 8, 9));
  tile.setPixel(1, 1, qRgb(10, 11, 12));
  // Not a multiple of the tile in either direction, so the last column and row come from a cut
  // tile.
  QSize size(5, 3);

  QImage solid = kit::Brush::Solid(kRed)->Render(size);
  ASSERT_EQ(solid.size(), size);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(solid.pixel(x, y), qRgb(255, 0, 0));

  QImage pattern = kit::Brush::Pattern(tile)->Render(size);
  ASSERT_EQ(pattern.size(), size);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pattern.pixel(x, y), tile.pixel(x % 2, y % 2));

  // No usable image means no brush at all, so callers get nullptr and must test for it.
  EXPECT_EQ(kit::Brush::Pattern(QImage()), nullptr);
  EXPECT_EQ(kit::Brush::PatternFile("/nonexistent/x.bmp"), nullptr);
  EXPECT_TRUE(kit::Brush::Circle(kRed, kBlue)->Render(QSize(0, 0)).isNull());
}

}  // namespace
