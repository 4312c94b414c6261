#include "platform/kit/selex.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/support/qt_test_app.h"

namespace {

const std::vector<std::string> kSplits = {"0",   "0.1", "0.2", "0.3", "0.4", "0.5",
                                          "0.6", "0.7", "0.8", "0.9", "1"};

class SelexTest : public testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 120);
    window.show();
    selex->SetOnSelect([this](int option) { picked.push_back(option); });
  }
  QImage Shot() { return selex->grab().toImage(); }

  // Pixels of exactly `color` inside `rect`.
  static int Count(const QImage& image, const QRect& rect, QRgb color) {
    int n = 0;
    for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y)
      for (int x = std::max(0, rect.left()); x <= std::min(image.width() - 1, rect.right()); ++x)
        n += image.pixel(x, y) == color;
    return n;
  }

  QApplication& app = TestApp();
  QWidget window;
  kit::Selex* selex =
      new kit::Selex(&window, QRect(10, 10, 315, 60), kSplits, "Dialog Gradient-position", 6);
  std::vector<int> picked;
};

TEST_F(SelexTest, LayoutOfTrackThumbAndItems) {
  QRect track = selex->TrackRect();
  EXPECT_EQ(selex->ItemX(1), track.left());
  EXPECT_EQ(selex->ItemX(11), track.right());
  for (int i = 2; i <= 11; ++i) EXPECT_GT(selex->ItemX(i), selex->ItemX(i - 1));
  QRect thumb = selex->ThumbRect();
  EXPECT_EQ(thumb.size(), QSize(40, 25));
  EXPECT_EQ(thumb.left() + 20, selex->ItemX(6));
  EXPECT_TRUE(thumb.contains(QPoint(thumb.center().x(), track.center().y())));
  EXPECT_GE(thumb.left(), 0);
  selex->SetOption(11);
  EXPECT_LE(selex->ThumbRect().right(), selex->width() - 1);
  // The title stands above the track, the texts under the thumb.
  EXPECT_GT(thumb.top(), 0);
  EXPECT_GE(selex->ItemTextRect(1).top(), thumb.bottom());
}

TEST_F(SelexTest, Colours) {
  QImage shot = Shot();
  // The face: RGB(202, 228, 255) at the top and bottom, RGB(199, 231, 248)
  // across the middle.
  EXPECT_EQ(shot.pixel(314, 0), qRgb(202, 228, 255));
  EXPECT_EQ(shot.pixel(314, 59), qRgb(202, 228, 255));
  EXPECT_EQ(shot.pixel(314, 29), qRgb(199, 231, 248));
  // The track: navy at both ends, RGB(199, 231, 248) in the middle, with the
  // thumb (RGB(52, 166, 226)) over it at item 6.
  QRect track = selex->TrackRect();
  int y = track.center().y();
  EXPECT_EQ(shot.pixel(track.left(), y), qRgb(0, 0, 128));
  EXPECT_EQ(shot.pixel(track.right(), y), qRgb(0, 0, 128));
  selex->SetOption(1);
  shot = Shot();
  EXPECT_EQ(shot.pixel(track.left() + track.width() / 2, y), qRgb(199, 231, 248));
  EXPECT_EQ(shot.pixel(selex->ThumbRect().center()), qRgb(52, 166, 226));
  // Corners of the thumb are rounded off.
  EXPECT_NE(shot.pixel(selex->ThumbRect().topRight()), qRgb(52, 166, 226));

  // The selected item's text is green, the others dark red; the title black.
  QRgb green = qRgb(0, 128, 0), red = qRgb(128, 0, 0), black = qRgb(0, 0, 0);
  for (int i = 1; i <= 11; ++i) {
    SCOPED_TRACE(i);
    QRect text = selex->ItemTextRect(i);
    EXPECT_GT(Count(shot, text, i == 1 ? green : red), 0);
    EXPECT_EQ(Count(shot, text, i == 1 ? red : green), 0);
  }
  EXPECT_GT(Count(shot, QRect(0, 0, 315, selex->ThumbRect().top()), black), 0);
}

TEST_F(SelexTest, ClicksDragsAndKeys) {
  QTest::mouseClick(selex, Qt::LeftButton, {}, QPoint(selex->ItemX(3) + 3, 30));
  EXPECT_EQ(selex->option(), 3);
  QTest::mouseClick(selex, Qt::LeftButton, {}, QPoint(selex->ItemX(3), 5));
  EXPECT_EQ(picked, std::vector<int>{3});  // the same item again: no change
  QTest::mousePress(selex, Qt::LeftButton, {}, QPoint(selex->ItemX(3), 30));
  QMouseEvent move(QEvent::MouseMove, QPointF(selex->ItemX(9) - 4, 30), QPointF(), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(selex, &move);
  QTest::mouseRelease(selex, Qt::LeftButton, {}, QPoint(selex->ItemX(9), 30));
  EXPECT_EQ(selex->option(), 9);
  QTest::keyClick(selex, Qt::Key_Right);
  QTest::keyClick(selex, Qt::Key_Right);
  QTest::keyClick(selex, Qt::Key_Right);  // stays on the last
  EXPECT_EQ(selex->option(), 11);
  QTest::keyClick(selex, Qt::Key_Home);
  QTest::keyClick(selex, Qt::Key_Left);
  EXPECT_EQ(selex->option(), 1);
  EXPECT_EQ(picked, (std::vector<int>{3, 9, 10, 11, 1}));
  // Setting the option from the program is no choice of the user.
  selex->SetOption(4);
  EXPECT_EQ(selex->option(), 4);
  EXPECT_EQ(picked.size(), 5u);
}

TEST_F(SelexTest, StartOptionIsHeldWithinTheItems) {
  for (auto [given, held] : std::vector<std::pair<int, int>>{{0, 1}, {-3, 1}, {2, 2}, {12, 2}}) {
    kit::Selex two(&window, QRect(0, 0, 120, 60), {"Vert.", "Horiz."}, "Grad.-direction", given);
    EXPECT_EQ(two.option(), held) << given;
  }
  kit::Selex none(&window, QRect(0, 0, 120, 60), {}, "", 1);
  EXPECT_EQ(none.option(), 1);
  none.grab();  // paints without items
}

}  // namespace
