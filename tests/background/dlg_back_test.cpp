/*
 * Paints dialog backgrounds on an offscreen window through kit::DLG_BACK and checks the result
 * pixel by pixel. The fixture builds the window, its two children and a fake UI. A test picks a
 * style with Back, takes a picture with Shot and compares colours, brush ownership or the messages
 * logged by the fake. Tests that sample the whole area hide the children first, because a child
 * may paint over the background.
 */
#include "platform/kit/dlg_back.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>
#include <QWidget>

#include "tests/support/child.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_test_app.h"

namespace {

using kit::ColorRef;

constexpr ColorRef kSky = 16371319;    // RGB(119, 206, 249)
constexpr ColorRef kWhite = 16777215;  // RGB(255, 255, 255)
constexpr ColorRef kNavy = 8388608;    // RGB(0, 0, 128)

// A ColorRef keeps red in its lowest byte, while a QRgb keeps blue there and has an alpha byte.
// Navy, 0x800000 as a ColorRef, becomes 0xFF000080, so raw values must not be compared with
// pixels.
QRgb Rgb(ColorRef c) {
  return kit::FromColorRef(c).rgb();
}

// An offscreen window with a transparent label and radio on it.
class DlgBackTest : public testing::Test {
 protected:
  // The children are created before show(), since Qt leaves a child added to a visible window
  // hidden. The window owns both, so the raw pointers are never deleted here.
  void SetUp() override {
    window.resize(100, 60);
    label = new QLabel(&window);
    label->setGeometry(70, 5, 25, 10);
    radio = new QRadioButton(&window);
    radio->setGeometry(5, 40, 90, 15);
    window.show();
    folder = testsupport::MakeTempDir();
  }

  // For checks over the whole client area.
  void HideChildren() {
    label->hide();
    radio->hide();
  }

  kit::Background& Target() { return kit::Background::Of(&window); }

  void Back(double style, ColorRef c1, ColorRef c2, bool direct, double split,
            const std::string& file = "") {
    kit::DLG_BACK(Target(), style, c1, c2, direct, split, file, folder, ui);
  }

  // grab() renders the window together with its visible children, so a changed background or size
  // shows up in the next call.
  QImage Shot() { return window.grab().toImage(); }

  QApplication& app = TestApp();  // before any widget
  QWidget window;
  QLabel* label = nullptr;
  QRadioButton* radio = nullptr;
  std::string folder;
  testsupport::FakeUi ui;
};

TEST_F(DlgBackTest, SolidFillsTheWholeClientArea) {
  Back(1, kSky, kWhite, true, 1);
  QImage shot = Shot();
  ASSERT_EQ(shot.size(), QSize(100, 60));
  int others = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) others += shot.pixel(x, y) != qRgb(119, 206, 249);
  // Only the radio's own indicator paints over the brush.
  QRect indicator(5, 40, 20, 15);
  // The indicator lies inside the window, so equal counts mean that no pixel outside it differs
  // from the fill.
  int inIndicator = 0;
  for (int y = indicator.top(); y <= indicator.bottom(); ++y)
    for (int x = indicator.left(); x <= indicator.right(); ++x)
      inIndicator += shot.pixel(x, y) != qRgb(119, 206, 249);
  EXPECT_EQ(others, inIndicator);
  EXPECT_TRUE(ui.log.empty());
}

// First, middle and last line along the gradient, and that every line
// across it is of one colour.
TEST_F(DlgBackTest, TwoBandGradientInBothDirections) {
  HideChildren();
  struct Case {
    double split;
    ColorRef first, middle, last;
  };
  // With split 0 the first band has no length and only the reversed one remains, hence white to
  // sky. The middle value is compared only for split 0.5.
  std::vector<Case> cases = {
      {1.0, kSky, 0, kWhite},  // middle: a blend, checked below
      {0.5, kSky, kWhite, kSky},
      {0.0, kWhite, 0, kSky},
  };
  for (bool direct : {true, false}) {
    // The gradient's axis is 100 pixels long in both directions, so the same line numbers serve
    // both.
    window.resize(direct ? QSize(30, 100) : QSize(100, 30));
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (direct ? "vert." : "horiz.") << " split " << c.split);
      Back(2, kSky, kWhite, direct, c.split);
      QImage shot = Shot();
      auto at = [&](int line, int across) {
        return direct ? shot.pixel(across, line) : shot.pixel(line, across);
      };
      EXPECT_EQ(at(0, 0), Rgb(c.first));
      EXPECT_EQ(at(99, 0), Rgb(c.last));
      if (c.split == 0.5) {
        EXPECT_EQ(at(49, 0), Rgb(c.middle));
        EXPECT_EQ(at(50, 0), Rgb(c.middle));
      } else {
        EXPECT_NE(at(50, 0), Rgb(c.first));
        EXPECT_NE(at(50, 0), Rgb(c.last));
      }
      for (int line : {0, 25, 50, 99})
        for (int across = 1; across < 30; ++across) ASSERT_EQ(at(line, across), at(line, 0));
    }
  }
}

TEST_F(DlgBackTest, GradientIsRebuiltWhenTheWindowIsResized) {
  HideChildren();
  window.resize(40, 50);
  Back(2, kNavy, kWhite, true, 1);
  EXPECT_EQ(Shot().pixel(0, 49), Rgb(kWhite));
  window.resize(40, 120);
  QImage shot = Shot();
  ASSERT_EQ(shot.height(), 120);
  EXPECT_EQ(shot.pixel(0, 0), Rgb(kNavy));
  EXPECT_NE(shot.pixel(0, 49), Rgb(kWhite));
  EXPECT_EQ(shot.pixel(0, 119), Rgb(kWhite));
}

TEST_F(DlgBackTest, CircleGradientByDistanceFromTheCentre) {
  HideChildren();
  // Odd sizes give a single centre pixel, here (50, 30), and make x to 100 - x and y to 60 - y
  // exact mirrors.
  window.resize(101, 61);
  Back(3, kSky, kWhite, true, 1);
  QImage shot = Shot();
  EXPECT_EQ(shot.pixel(50, 30), Rgb(kSky));
  for (QPoint p : {QPoint(0, 0), QPoint(100, 0), QPoint(0, 60), QPoint(100, 60)})
    EXPECT_EQ(shot.pixel(p), Rgb(kWhite)) << p.x() << "," << p.y();
  // Mirrored pixels are equally far from the centre.
  for (QPoint p : {QPoint(10, 7), QPoint(33, 20), QPoint(49, 29), QPoint(3, 30)}) {
    QRgb c = shot.pixel(p);
    EXPECT_EQ(shot.pixel(100 - p.x(), p.y()), c);
    EXPECT_EQ(shot.pixel(p.x(), 60 - p.y()), c);
    EXPECT_EQ(shot.pixel(100 - p.x(), 60 - p.y()), c);
  }
  // On a square, pixels swapped across the diagonal too; further out is
  // nearer the edge colour.
  window.resize(61, 61);
  Back(3, kNavy, kWhite, true, 1);
  shot = Shot();
  EXPECT_EQ(shot.pixel(12, 40), shot.pixel(40, 12));
  EXPECT_EQ(shot.pixel(30, 0), shot.pixel(0, 30));
  EXPECT_LT(qRed(shot.pixel(30, 10)), qRed(shot.pixel(30, 5)));
  // Half way to a corner: half way from navy to white.
  EXPECT_EQ(shot.pixel(15, 15), qRgb(128, 128, 192));
}

TEST_F(DlgBackTest, BitmapRepeatsFromTheTopLeftCorner) {
  HideChildren();
  // Red encodes x and green encodes y, so no two tile pixels share a colour, and a shifted or
  // transposed tile fails. Window pixel (50, 30) must equal tile pixel (1, 2).
  QImage tile(7, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) tile.setPixel(x, y, qRgb(x * 30, y * 60, 100 + x + y));
  ASSERT_TRUE(tile.save(QString::fromStdString(folder + "MARBLE.bmp"), "BMP"));
  // The stored name is blank-padded and may differ in case.
  Back(4, kSky, kWhite, true, 1, "marble.BMP          ");
  QImage shot = Shot();
  for (QPoint p :
       {QPoint(0, 0), QPoint(6, 3), QPoint(7, 4), QPoint(50, 30), QPoint(99, 59), QPoint(80, 8)})
    EXPECT_EQ(shot.pixel(p), tile.pixel(p.x() % 7, p.y() % 4)) << p.x() << "," << p.y();
  EXPECT_TRUE(ui.log.empty());
}

TEST_F(DlgBackTest, WhatLeavesTheBackgroundAlone) {
  std::string unreadable = folder + "Broken.bmp";
  FILE* f = fopen(unreadable.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("not a bitmap", f);
  fclose(f);
  struct Case {
    const char* what;
    double style;
    std::string file;
    std::vector<std::string> log;
  };
  // A missing file raises an alert with the name's padding trimmed, while a blank name or an
  // undecodable file is passed over silently. This test never writes MARBLE.bmp, so the empty logs
  // for styles 0 and 5 also show that the name is not looked up.
  std::vector<Case> cases = {
      {"missing bitmap",
       4,
       "NOPE.bmp  ",
       {"alert|ATTENTION|File : NOPE.bmp\r\ndoes not exist\r\nto create Background !"}},
      {"blank name", 4, "          ", {}},
      {"empty name", 4, "", {}},
      {"unreadable bitmap", 4, "Broken.bmp", {}},
      {"style 0", 0, "MARBLE.bmp", {}},
      {"style 5", 5, "MARBLE.bmp", {}},
      {"style 2.5", 2.5, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Back(1, kNavy, kWhite, true, 1);
    // A weak pointer does not keep the old brush alive, so a replaced brush makes lock() return
    // null and the comparison fail.
    std::weak_ptr<const kit::Brush> before = Target().brush();
    ui.log.clear();
    Back(c.style, kSky, kWhite, true, 1, c.file);
    EXPECT_EQ(Target().brush(), before.lock());
    EXPECT_EQ(ui.log, c.log);
    // If the brush had been cleared, both sides of the pointer comparison would be null and equal;
    // the navy pixel rules that out. The point lies clear of both children.
    EXPECT_EQ(Shot().pixel(50, 20), Rgb(kNavy));
  }
}

TEST_F(DlgBackTest, MissingBitmapOnANewWindowKeepsItsDefaultLook) {
  QImage fresh = Shot();
  Back(4, kSky, kWhite, true, 1, "NOPE.bmp");
  EXPECT_EQ(ui.Only("alert").size(), 1u);
  EXPECT_EQ(Target().brush(), nullptr);
  EXPECT_EQ(Shot(), fresh);
}

TEST_F(DlgBackTest, TheWindowHoldsTheOnlyShareAndDropsTheOldBrush) {
  Back(3, kSky, kWhite, true, 1);
  std::weak_ptr<const kit::Brush> first = Target().brush();
  EXPECT_EQ(first.use_count(), 1);
  Back(1, kNavy, kWhite, true, 1);
  EXPECT_TRUE(first.expired());
  // This count holds only if brush() returns a reference, as a returned copy would be a second
  // share.
  EXPECT_EQ(Target().brush().use_count(), 1);
  EXPECT_EQ(Shot().pixel(50, 30), Rgb(kNavy));
  EXPECT_EQ(Shot().pixel(0, 0), Rgb(kNavy));
}

TEST_F(DlgBackTest, TransparentChildrenShowTheBackground) {
  window.resize(100, 60);
  Back(2, kSky, kWhite, false, 0.5);
  QImage shot = Shot();
  // Inside the label and at the far end of the radio (away from its
  // indicator) the gradient shows through.
  QImage alone = kit::Brush::Gradient({{0.5, kSky, kWhite}, {0.5, kWhite, kSky}}, false)
                     ->Render(QSize(100, 60));
  // The expected colours come from a gradient rendered at full window size, so a child that
  // started its own gradient at its corner would fail. (94, 14) is the label's last pixel.
  for (QPoint p : {QPoint(72, 8), QPoint(94, 14), QPoint(85, 45), QPoint(60, 50)})
    EXPECT_EQ(shot.pixel(p), alone.pixel(p)) << p.x() << "," << p.y();
}

TEST_F(DlgBackTest, WindowGoneReleasesItsBrush) {
  std::weak_ptr<const kit::Brush> held;
  {
    QWidget other;
    kit::DLG_BACK(kit::Background::Of(&other), 1, kSky, kWhite, true, 1, "", folder, ui);
    held = kit::Background::Of(&other).brush();
    // Proves that the brush was alive before the window went, so the expiry below is due to the
    // window's destruction.
    EXPECT_FALSE(held.expired());
  }
  EXPECT_TRUE(held.expired());
}

}  // namespace
