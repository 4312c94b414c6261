/*
 * Checks the bitmap button mostly by its pixels: a test puts buttons on a green window, grabs the
 * window into an image and reads colours at positions counted from the button's corner. Green
 * therefore means that the button painted nothing there. Caption layout and face colours are also
 * checked directly through the functions that work them out, without a window. Mouse and tooltip
 * events are largely sent straight to the button, so the real pointer plays no part. The tooltip
 * on show is shared by the whole process, so a test that shows one has to see it hidden again.
 */
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLabel>
#include <QTest>

#include "platform/kit/btn_bmp.h"
#include "platform/kit/fonts.h"
#include "tests/kit/kit_fixtures.h"
#include "tests/kit/qt_app.h"

namespace {

using kit::BtnBmp;

// A window with a plain green background, to tell the button's pixels from it.
struct Host {
  Host() {
    QPalette pal = win.palette();
    pal.setColor(QPalette::Window, Qt::green);
    win.setPalette(pal);
    win.setAutoFillBackground(true);
    win.resize(400, 200);
  }
  // Grabbing renders the window with its child buttons even when it was never shown, so only tests
  // that need real exposure call show().
  QImage Shot() { return win.grab().toImage(); }
  // Takes x and y from the button's top left corner and adds its place in the window, which holds
  // only for buttons that are direct children of win.
  QColor At(const QImage& img, const BtnBmp& b, int x, int y) {
    return img.pixelColor(b.x() + x, b.y() + y);
  }
  QWidget win;
  QFont font = kit::MakeFont("Arial", 14);
};

// The centred cases all have a blank at both ends; a leading blank alone, as in " lead", stays
// right-aligned. Only the outer blanks are trimmed: "&Word + " keeps the one before its line
// break. CR LF becomes a plain "\n".
TEST(Button, CaptionIsTrimmedAndPlacedByItsBlanks) {
  struct Case {
    const char* caption;
    QString text;
    Qt::Alignment align;
  } cases[] = {
      {" &Clipb. ", "&Clipb.", Qt::AlignHCenter},
      {"0 %", "0 %", Qt::AlignRight},
      {"100 %", "100 %", Qt::AlignRight},
      {" &Re-\r\nindex ", "&Re-\nindex", Qt::AlignHCenter},
      {" &Word + \r\n&Author ", "&Word + \n&Author", Qt::AlignHCenter},
      {" \r\n ", "", Qt::AlignHCenter},  // blank texts: bitmap only
      {" lead", "lead", Qt::AlignRight},
      {"", "", Qt::AlignRight},
  };
  for (const auto& c : cases) {
    kit::CaptionLayout l = kit::LayOutCaption(c.caption);
    EXPECT_EQ(l.text, c.text) << c.caption;
    EXPECT_EQ(l.horizontal, c.align) << c.caption;
  }
}

// The mouse wins over red: a red button under the mouse turns a lighter blue, not a stronger red.
TEST(Button, FaceColoursAtRestAndUnderTheMouse) {
  struct Case {
    bool hot, red;
    QColor a;
  } cases[] = {
      {false, false, QColor(175, 175, 175)},
      {true, false, QColor(136, 196, 255)},
      {false, true, QColor(255, 160, 160)},
      {true, true, QColor(185, 220, 255)},
  };
  for (const auto& c : cases) EXPECT_EQ(kit::FaceColour(c.hot, c.red), c.a) << c.hot << c.red;
}

TEST(Button, FaceIsTwoBandsWithCutCornersAndTurnsBlueUnderTheMouse) {
  Host h;
  BtnBmp b(&h.win, 20, 30, 140, 40, "", " &Pack file ", h.font);
  QImage img = h.Shot();
  const int mx = 2;  // clear of the caption
  // The button is 40 high, so the upper band runs over rows 0 to 19 from grey to white and the
  // lower over 20 to 39 back to grey. The inner rows and the last one get a tolerance of 12, as a
  // gradient need not hit its end colour exactly there.
  EXPECT_TRUE(kittest::Near(h.At(img, b, mx, 0), QColor(175, 175, 175)));
  EXPECT_TRUE(kittest::Near(h.At(img, b, mx, 19), Qt::white, 12));
  EXPECT_TRUE(kittest::Near(h.At(img, b, mx, 20), Qt::white, 12));
  EXPECT_TRUE(kittest::Near(h.At(img, b, mx, 39), QColor(175, 175, 175), 12));
  // The corners are cut away: the window shows there.
  for (QPoint corner : {QPoint(0, 0), QPoint(139, 0), QPoint(0, 39), QPoint(139, 39)})
    EXPECT_EQ(h.At(img, b, corner.x(), corner.y()), QColor(Qt::green)) << corner.x() << corner.y();
  // Column 3 of the top row is painted, so the cut takes only the very corner.
  EXPECT_NE(h.At(img, b, 3, 0), QColor(Qt::green));

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&b, &enter);
  EXPECT_TRUE(b.Hot());
  img = h.Shot();
  EXPECT_TRUE(kittest::Near(h.At(img, b, mx, 0), QColor(136, 196, 255)));
  QEvent leave(QEvent::Leave);
  // The mouse has to leave before the red check, because a hot red button shows blue.
  QApplication::sendEvent(&b, &leave);
  EXPECT_FALSE(b.Hot());

  b.SetRed(true);
  img = h.Shot();
  EXPECT_TRUE(kittest::Near(h.At(img, b, mx, 0), QColor(255, 160, 160)));
}

// A window built from a template makes its buttons first and places them
// after: the corners are cut once the button has its size (and nothing is
// painted on an empty mask before, which Qt would warn about).
TEST(Button, ABorderlessButtonPlacedAfterItWasMadeGetsItsCutCorners) {
  Host h;
  BtnBmp b(&h.win, 0, 0, 0, 0, "", " Gradient ", h.font);
  // Qt gives an empty region for a widget that has no mask, so this says that no corners were cut
  // at size zero.
  EXPECT_TRUE(b.mask().isEmpty());
  b.setGeometry(30, 20, 98, 36);
  const QImage img = h.Shot();
  EXPECT_EQ(h.At(img, b, 0, 0), QColor(Qt::green));
  // Proves that the button was painted at all; otherwise the green corner above would mean
  // nothing.
  EXPECT_NE(h.At(img, b, 3, 0), QColor(Qt::green));
}

// A caption wider than the room beside the bitmap breaks between its words
// and stays inside the button.
TEST(Button, ACaptionTooWideForOneLineBreaksBetweenWords) {
  const QString dir = kittest::TempFolder();
  kittest::WriteBitmap(dir + "Import.bmp", 24, 24, Qt::red);
  Host h;
  BtnBmp b(&h.win, 20, 30, 95, 35, (dir + "Import.bmp").toStdString(), " &Velmo import ", h.font);
  const QRect area = b.CaptionArea();
  // The 24 pixel bitmap starts after a margin of 4 and is followed by a gap of 4, so the caption
  // begins at 32. With 4 kept free on the right, 95 - 32 - 4 leaves 59.
  EXPECT_EQ(area, QRect(32, 0, 59, 35));
  // Measured with the button's own area and flags, so the text breaks here as it does when
  // painted.
  const QRect needed = QFontMetrics(h.font).boundingRect(area, b.CaptionFlags(), b.Caption().text);
  EXPECT_TRUE(area.contains(needed));
  EXPECT_GT(needed.height(), QFontMetrics(h.font).height());  // two lines
  // The search starts at the caption area, which keeps the bitmap out of the box of dark pixels.
  const QRect ink = kittest::DarkBox(h.Shot(), b.geometry().adjusted(area.left(), 0, 0, 0));
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_GE(ink.left(), b.x() + area.left());
  EXPECT_LE(ink.right(), b.x() + area.right());
}

TEST(Button, BorderDrawsOutlineAndLightLine) {
  Host h;
  BtnBmp b(&h.win, 20, 30, 100, 30, "", "", h.font);
  b.SetBorder(true);
  QImage img = h.Shot();
  // Sampled half way along the edge, clear of the corners. With the border on, the last row and
  // column, 29 and 99, belong to the light line, so the outline's bottom edge is row 28.
  EXPECT_EQ(h.At(img, b, 50, 0), QColor(141, 178, 227));   // top outline
  EXPECT_EQ(h.At(img, b, 50, 28), QColor(141, 178, 227));  // bottom outline
  EXPECT_EQ(h.At(img, b, 50, 29), QColor(237, 242, 248));  // light line below it
  EXPECT_EQ(h.At(img, b, 99, 15), QColor(237, 242, 248));  // and right of it
}

TEST(Button, TransparentButtonLetsTheWindowShowThrough) {
  Host h;
  BtnBmp b(&h.win, 20, 30, 100, 30, "", "", h.font);
  b.SetTransparent(true);
  QImage img = h.Shot();
  // With neither bitmap nor caption, the face is all that could cover the green here.
  EXPECT_EQ(h.At(img, b, 50, 2), QColor(Qt::green));
}

TEST(Button, BitmapFoundWithoutCaseAndDrawnWithItsKeyColourTransparent) {
  const QString dir = kittest::TempFolder();
  kittest::WriteBitmap(dir + "Help.bmp", 12, 12, Qt::red);
  Host h;
  BtnBmp centred(&h.win, 10, 10, 30, 30, (dir + "HELP.BMP").toStdString(), "", h.font);
  ASSERT_TRUE(centred.HasBitmap());
  QImage img = h.Shot();
  // A 12 pixel bitmap centred in 30 starts at (30 - 12) / 2 = 9 and ends at 20. Pixel 9,9 is thus
  // its frame and 10,10 the first one inside.
  EXPECT_EQ(h.At(img, centred, 15, 15), QColor(Qt::red));  // no caption: centred
  // The bitmap's frame has the key colour: the face shows there, not magenta.
  EXPECT_NE(h.At(img, centred, 9, 9), QColor(Qt::magenta));
  EXPECT_EQ(h.At(img, centred, 10, 10), QColor(Qt::red));

  BtnBmp left(&h.win, 60, 10, 140, 30, (dir + "help.bmp").toStdString(), "Go", h.font);
  img = h.Shot();
  // With a caption the bitmap moves to the margin of 4; 6 more pixels reach its middle.
  EXPECT_EQ(h.At(img, left, 4 + 6, 15), QColor(Qt::red));  // at the left margin

  BtnBmp missing(&h.win, 100, 10, 30, 30, (dir + "Nothing.bmp").toStdString(), "", h.font);
  EXPECT_FALSE(missing.HasBitmap());
  EXPECT_EQ(kittest::FindWindow(), nullptr);  // no message about it

  // The bitmap can change later.
  kittest::WriteBitmap(dir + "Blue.bmp", 12, 12, Qt::blue);
  centred.SetBitmap((dir + "blue.BMP").toStdString());
  img = h.Shot();
  EXPECT_EQ(h.At(img, centred, 15, 15), QColor(Qt::blue));
}

TEST(Button, CaptionIsRightAlignedOrCentredAndBlack) {
  Host h;
  BtnBmp right(&h.win, 10, 10, 140, 30, "", "25 %", h.font);
  BtnBmp centred(&h.win, 50, 10, 140, 30, "", " Go ", h.font);
  QImage img = h.Shot();
  QRect r = kittest::DarkBox(img, right.geometry());
  QRect c = kittest::DarkBox(img, centred.geometry());
  ASSERT_FALSE(r.isEmpty());
  ASSERT_FALSE(c.isEmpty());
  EXPECT_GE(r.right(), right.geometry().right() - 8);
  EXPECT_GT(r.left(), right.geometry().center().x());
  const int gapLeft = c.left() - centred.geometry().left();
  const int gapRight = centred.geometry().right() - c.right();
  EXPECT_LE(std::abs(gapLeft - gapRight), 4);
  // Vertically centred.
  EXPECT_LE(std::abs((r.top() - right.y()) - (right.geometry().bottom() - r.bottom())), 4);
}

TEST(Button, ClickAndAcceleratorRunTheAction) {
  Host h;
  int runs = 0;
  BtnBmp b(&h.win, 10, 10, 95, 40, "", " &Exit ", h.font);
  b.SetNumber(25);
  b.SetAction([&] { ++runs; });
  h.win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.win));
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  // The "&" before the E makes Alt+E the shortcut.
  EXPECT_EQ(b.shortcut(), QKeySequence(Qt::ALT | Qt::Key_E));
  b.animateClick();
  // animateClick releases the button by a timer, so the action runs only after the event loop has
  // had time to turn.
  QTest::qWait(200);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(b.Number(), 25);
}

TEST(Button, TooltipHasTitleIconTextAndPaleYellowBackground) {
  Host h;
  BtnBmp b(&h.win, 10, 10, 30, 30, "", "", h.font);
  b.SetTip({"Load sample\r\nwith a editor", "EDITOR"});
  h.win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.win));
  // Sent directly, so the test need not wait for the hover delay.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), b.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&b, &help);
  QWidget* tip = kit::ShownTip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->findChild<QLabel*>("title")->text(), "EDITOR");
  EXPECT_EQ(tip->findChild<QLabel*>("text")->text(), "Load sample\nwith a editor");
  EXPECT_FALSE(tip->findChild<QLabel*>("icon")->pixmap().isNull());
  EXPECT_LE(tip->width(), kit::kTipMaxWidth + kit::kTipShadow);
  QImage img = tip->grab().toImage();
  EXPECT_EQ(img.pixelColor(2, 2), QColor(251, 254, 214));
  // The shadow along the right and bottom edges is darker than the window.
  EXPECT_LT(qGray(img.pixel(img.width() - 1, img.height() / 2)), 250);

  // Moving away or pressing hides it.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&b, &leave);
  EXPECT_EQ(kit::ShownTip(), nullptr);
}

TEST(Button, LongTooltipWrapsAtThreeHundredPixels) {
  kit::TipSpec spec;
  spec.title = "VELMO";
  // 150 characters in all, far more than one line of the tip can hold.
  for (int i = 0; i < 30; ++i) spec.text += "word ";
  kit::ShowTip(spec, QPoint(10, 10));
  QWidget* tip = kit::ShownTip();
  ASSERT_NE(tip, nullptr);
  EXPECT_LE(tip->width(), kit::kTipMaxWidth + kit::kTipShadow);
  EXPECT_GT(tip->findChild<QLabel*>("text")->height(),
            2 * tip->findChild<QLabel*>("text")->fontMetrics().height());
  // Hidden here because no button does it for a tip shown directly, and ShownTip would still
  // return it in a later test.
  kit::HideTip();
  EXPECT_EQ(kit::ShownTip(), nullptr);
}

}  // namespace
