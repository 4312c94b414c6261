/*
 * Checks a progress meter by its geometry, its computed bar width and the pixels it paints. Each
 * test gets its own shown window with a meter of total 10 at position 0, changes the position,
 * total or text, and then reads BarWidth or single pixels of a grabbed image. Pixel positions are
 * relative to the meter: two one-pixel boxes surround an inside of columns 2 to 477 and rows 2 to
 * 37.
 */
#include "platform/kit/meter_ex.h"

#include <gtest/gtest.h>

#include "tests/support/qt_test_app.h"

namespace {

class MeterExTest : public testing::Test {
 protected:
  void SetUp() override {
    window.resize(600, 400);
    window.show();
  }
  QImage Shot() { return meter->grab().toImage(); }

  // Declared before the window because members are built in this order and a QWidget needs an
  // existing QApplication.
  QApplication& app = TestApp();
  QWidget window;
  // The board import's meter: 480 x 40 at row 350, column 680 is off this
  // window, so a smaller spot.
  kit::MeterEx* meter = new kit::MeterEx(&window, 50, 60, 480, 40, 10);
};

TEST_F(MeterExTest, PlacedAtRowAndColumn) {
  // The constructor takes row before column, while QRect takes x before y, hence 60, 50.
  EXPECT_EQ(meter->geometry(), QRect(60, 50, 480, 40));
  EXPECT_TRUE(meter->isVisible());
  EXPECT_EQ(meter->total(), 10);
  EXPECT_EQ(meter->position(), 0);
}

TEST_F(MeterExTest, BarWidthFollowsThePosition) {
  // Inside the two boxes the bar has 476 pixels.
  struct Case {
    int total, pos, width;
  };
  // Widths are 476 * pos / total rounded down: 1 of 3 gives 158 and 199999 of 200000 gives 475.
  // Positions outside the range are held to an empty or a full bar, and a total of 0 must not
  // divide: position 0 is empty, 1 is full.
  for (Case c : std::vector<Case>{{10, 0, 0},
                                  {10, 5, 238},
                                  {10, 10, 476},
                                  {10, 15, 476},
                                  {10, -1, 0},
                                  {1, 1, 476},
                                  {3, 1, 158},
                                  {0, 0, 0},
                                  {0, 1, 476},
                                  {200000, 199999, 475}}) {
    SCOPED_TRACE(testing::Message() << c.pos << " of " << c.total);
    meter->SetTotal(c.total);
    meter->Set(c.pos);
    EXPECT_EQ(meter->BarWidth(), c.width);
  }
}

TEST_F(MeterExTest, ColoursOfBoxesBackgroundAndBar) {
  // Half of the total makes the bar 238 wide, so it covers columns 2 to 239.
  meter->Set(5);
  QImage shot = Shot();
  // The inside is 36 rows (2 .. 37): 18 in each half.
  const int left = 100, right = 400;                    // in the bar and beyond it
  EXPECT_EQ(shot.pixel(left, 0), qRgb(255, 255, 255));  // outer box
  EXPECT_EQ(shot.pixel(left, 39), qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(0, 20), qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(left, 1), qRgb(0, 0, 0));  // inner box
  EXPECT_EQ(shot.pixel(1, 20), qRgb(0, 0, 0));
  EXPECT_EQ(shot.pixel(478, 20), qRgb(0, 0, 0));

  EXPECT_EQ(shot.pixel(right, 2), qRgb(198, 203, 213));
  EXPECT_EQ(shot.pixel(right, 19), qRgb(219, 224, 233));
  EXPECT_EQ(shot.pixel(right, 20), qRgb(224, 238, 237));
  EXPECT_EQ(shot.pixel(right, 37), qRgb(224, 238, 237));

  EXPECT_EQ(shot.pixel(left, 2), qRgb(255, 251, 229));
  EXPECT_EQ(shot.pixel(left, 19), qRgb(250, 223, 143));
  EXPECT_EQ(shot.pixel(left, 20), qRgb(244, 194, 51));
  EXPECT_EQ(shot.pixel(left, 37), qRgb(252, 235, 173));

  // The bar ends after 238 of the inside's pixels.
  EXPECT_EQ(shot.pixel(2 + 237, 2), qRgb(255, 251, 229));
  EXPECT_EQ(shot.pixel(2 + 238, 2), qRgb(198, 203, 213));
}

TEST_F(MeterExTest, FullBarAboveTheTotalAndRoundedCorners) {
  QImage before = Shot();
  meter->Set(11);
  QImage shot = Shot();
  // Column 477 is the last one inside, so position 11 of 10 fills the bar without painting over
  // the box.
  EXPECT_EQ(shot.pixel(477, 2), qRgb(255, 251, 229));
  EXPECT_EQ(shot.pixel(2, 37), qRgb(252, 235, 173));
  // The very corner lies outside the rounded box.
  EXPECT_NE(shot.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_NE(before, shot);
}

TEST_F(MeterExTest, TextIsWrittenOverTheBar) {
  meter->Set(10);
  QImage plain = Shot();
  // The last byte is not valid UTF-8 on its own; text() must still give back the same bytes.
  meter->SetText("http://localhost/viewtopic.php?t=4711 \xE9");
  EXPECT_EQ(meter->text(), "http://localhost/viewtopic.php?t=4711 \xE9");
  QImage written = Shot();
  int dark = 0, changed = 0;
  for (int y = 2; y < 38; ++y)
    for (int x = 2; x < 478; ++x) {
      changed += written.pixel(x, y) != plain.pixel(x, y);
      // The bar's own colours are far lighter than 60, so pixels this dark come from the letters.
      // The limits below are loose because glyph shapes depend on the font.
      dark += qGray(written.pixel(x, y)) < 60;
    }
  EXPECT_GT(dark, 50);
  EXPECT_GT(changed, 100);
  // Centred: nothing written near the ends.
  for (int y = 2; y < 38; ++y) {
    EXPECT_EQ(written.pixel(5, y), plain.pixel(5, y));
    EXPECT_EQ(written.pixel(474, y), plain.pixel(474, y));
  }
}

}  // namespace
