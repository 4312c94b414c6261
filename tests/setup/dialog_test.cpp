// The setup dialog's entry states, its style buttons and previews, its
// pickers, with the limits of the settings fields enforced at pick time, and
// its Copy button.
#include <QAbstractButton>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/kit/background.h"
#include "platform/kit/selex.h"
#include "setup/previews.h"
#include "setup_fixture.h"

namespace {

using setuptest::SetupFixture;

// The ASSERT returns from this helper alone, so after a wrong id the calling test runs on with the
// click missing. The cast also fails for a control that exists but is no button.
void Click(setup::SetupDialog& dlg, int id) {
  auto* b = qobject_cast<QAbstractButton*>(dlg.Form().Widget(id));
  ASSERT_NE(b, nullptr) << id;
  b->click();
}

// Grabbing renders the widget afresh into an image, so the colour read is what its paint code
// draws now, even while the dialog has not been shown.
QColor Pixel(QWidget* w, int x, int y) {
  return w->grab().toImage().pixelColor(x, y);
}

TEST_F(SetupFixture, SelectorsOpenOnTheStoredSplitAndDirection) {
  struct {
    dbf::Value split;
    // Options count from 1 in steps of a tenth, so option = split * 10 + 1: 0.0 gives 1, 0.9 gives
    // 10 and 1.0 gives 11. A split between the steps (0.25) and an empty value both open on option
    // 6, the one for 0.5.
    int option;
  } splits[] = {{0.0, 1}, {0.5, 6}, {0.9, 10}, {1.0, 11}, {0.25, 6}, {0.1, 2}, {dbf::Value{}, 6}};
  for (const auto& c : splits) {
    st.aVal[23] = c.split;
    auto dlg = Open();
    EXPECT_EQ(dlg->Form().As<kit::Selex>(170)->option(), c.option) << c.option;
  }
  for (bool vertical : {true, false}) {
    st.aVal[24] = vertical;
    auto dlg = Open();
    EXPECT_EQ(dlg->Form().As<kit::Selex>(180)->option(), vertical ? 1 : 2);
  }
}

TEST_F(SetupFixture, StyleButtonsShowTheStoredStyleInRed) {
  struct {
    double style;
    std::vector<std::string> marks;
  } cases[] = {
      {1, {"Red.bmp", "Green.bmp", "Green.bmp", "Green.bmp"}},
      {2, {"Green.bmp", "Red.bmp", "Green.bmp", "Green.bmp"}},
      {4, {"Green.bmp", "Green.bmp", "Green.bmp", "Red.bmp"}},
      {0, {"Green.bmp", "Green.bmp", "Green.bmp", "Green.bmp"}},
      {7, {"Green.bmp", "Green.bmp", "Green.bmp", "Green.bmp"}},
  };
  // Styles 1, 2 and 4 turn just their own button red. The values 0 and 7 have no button, so all
  // four stay green.
  for (const auto& c : cases) {
    st.aVal[20] = c.style;
    auto dlg = Open();
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(dlg->StyleBitmap(n), c.marks[size_t(n - 1)]) << c.style;
  }
}

TEST_F(SetupFixture, AStyleButtonRepaintsTheDialogAndTheMainWindowAtOnce) {
  QWidget mainWnd;
  mainWnd.resize(200, 100);
  // Built by hand because Open() passes no main window, and this test needs one whose background
  // can change. mainWnd is declared before the dialog and therefore outlives it.
  auto dlg = std::make_unique<setup::SetupDialog>(&mainWnd, dir, images, st.aVal, font, 1, 1, 1,
                                                  std::array<std::string, 5>{}, "", services);
  // Buttons 810, 820, 830 and 840 stand for styles 1 to 4, so this click stores 2.0 in slot 20
  // without any Save.
  Click(*dlg, 820);
  EXPECT_EQ(std::get<double>(st.aVal[20]), 2.0);
  for (QWidget* w : {static_cast<QWidget*>(dlg.get()), &mainWnd}) {
    const auto& brush = kit::Background::Of(w).brush();
    // An ASSERT, since the next line dereferences the brush.
    ASSERT_TRUE(brush);
    EXPECT_EQ(brush->kind(), kit::Brush::Kind::Gradient);
  }
  EXPECT_EQ(dlg->StyleBitmap(2), "Red.bmp");
  EXPECT_EQ(dlg->StyleBitmap(1), "Green.bmp");

  // " Image " with a brush that is not there: an alert for each window, both
  // keep their background, the button turns red all the same.
  st.aVal[25] = std::string("NOPE.bmp") + std::string(12, ' ');
  // Style 4 takes its file from slot 25, which holds the name padded to 20 characters (8 + 12
  // blanks). The alert must show it without the padding.
  Click(*dlg, 840);
  EXPECT_EQ(ui.Only("alert|").size(), 2u);
  EXPECT_EQ(ui.log.back(),
            "alert|ATTENTION|File : NOPE.bmp\r\ndoes not exist\r\nto create Background !");
  EXPECT_EQ(kit::Background::Of(&mainWnd).brush()->kind(), kit::Brush::Kind::Gradient);
  EXPECT_EQ(dlg->StyleBitmap(4), "Red.bmp");
}

TEST_F(SetupFixture, GradientPreviewFollowsSplitAndDirection) {
  // A colour value keeps red in its low byte and blue in its high one, the reverse of the usual
  // RRGGBB notation.
  st.aVal[21] = double(0x0000FF);  // red
  st.aVal[22] = double(0xFF0000);  // blue
  st.aVal[23] = 1.0;
  st.aVal[24] = true;
  auto dlg = Open();
  QWidget* preview = dlg->Form().Widget(190);
  const int w = preview->width(), h = preview->height();
  // Inside the one-pixel border.
  EXPECT_EQ(Pixel(preview, 1, 1), QColor(255, 0, 0));
  EXPECT_EQ(Pixel(preview, w - 2, 1), QColor(255, 0, 0));
  EXPECT_EQ(Pixel(preview, 1, h - 2), QColor(0, 0, 255));
  // "Horiz.": the colours change from left to right.
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  // sendEvent delivers the key at once and needs no focus, so the slot and the preview can be
  // checked on the next lines. One step right moves from option 1 to option 2, stored as false.
  QApplication::sendEvent(dlg->Form().Widget(180), &right);
  EXPECT_EQ(st.aVal[24], dbf::Value(false));
  EXPECT_EQ(Pixel(preview, 1, h - 2), QColor(255, 0, 0));
  EXPECT_EQ(Pixel(preview, w - 2, 1), QColor(0, 0, 255));
  // Split "0": one gradient from the second colour to the first.
  auto* split = dlg->Form().As<kit::Selex>(170);
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  // The split opened at 1.0, which is option 11, so ten steps to the left end on option 1, stored
  // as 0.0.
  for (int i = 0; i < 10; ++i) QApplication::sendEvent(split, &home);
  EXPECT_EQ(st.aVal[23], dbf::Value(0.0));
  // The direction is still horizontal from the step before, so the swapped order shows between the
  // left and right edges: blue now starts on the left.
  EXPECT_EQ(Pixel(preview, 1, 1), QColor(0, 0, 255));
  EXPECT_EQ(Pixel(preview, w - 2, 1), QColor(255, 0, 0));
}

TEST(SetupPreview, BrushTilesAtItsOwnSizeFromTheTopLeft) {
  // A plain TEST has no SetupFixture constructor to start the Qt application, which must exist
  // before the first widget is made.
  TestApp();
  const std::string folder = testsupport::MakeTempDir("tile");
  QImage tile(30, 20, QImage::Format_RGB32);
  tile.fill(Qt::blue);
  // One red pixel marks the top left corner of the tile, so each red pixel in the output shows
  // where a copy begins.
  tile.setPixelColor(0, 0, Qt::red);
  ASSERT_TRUE(tile.save(QString::fromStdString(folder + "Tile.bmp"), "BMP"));
  setup::PaintBox box(nullptr);
  // The 90 x 60 inside holds exactly 3 x 3 tiles of 30 x 20, which puts their corners at x 0, 30,
  // 60 and y 0, 20, 40.
  box.resize(92, 62);  // a client area of 90 x 60
  QImage out(90, 60, QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  // The file was saved as Tile.bmp but is asked for in capitals with trailing blanks, as a padded
  // field would give it; it must be found all the same.
  setup::DRAW_BMP(box, folder, p, 3, true, 0, 0, 0, "TILE.BMP            ", "");
  // An image takes one painter at a time, so this one has to end before the loop below starts
  // another on the same image.
  p.end();
  for (int x : {0, 30, 60})
    for (int y : {0, 20, 40}) EXPECT_EQ(out.pixelColor(x, y), QColor(Qt::red)) << x << "," << y;
  EXPECT_EQ(out.pixelColor(1, 1), QColor(Qt::blue));
  EXPECT_EQ(out.pixelColor(89, 59), QColor(Qt::blue));
  // A missing file and a blank name draw nothing.
  for (const char* name : {"GONE.bmp", ""}) {
    out.fill(Qt::white);
    QPainter q(&out);
    setup::DRAW_BMP(box, folder, q, 3, true, 0, 0, 0, name, "");
    q.end();
    EXPECT_EQ(out.pixelColor(0, 0), QColor(Qt::white)) << name;
  }
}

TEST_F(SetupFixture, AMissingBrushIsReportedOnceWhenTheDialogOpensNotWhilePainting) {
  st.aVal[25] = std::string("NOPE.bmp") + std::string(12, ' ');
  auto dlg = Open();
  RunWith(*dlg, [&] {
    // repaint() paints immediately but does nothing on a hidden widget, hence the run inside the
    // dialog's own loop.
    for (int i = 0; i < 3; ++i) dlg->Form().Widget(420)->repaint();
  });
  // Comparing the whole list proves that the alert came once and that the three repaints added
  // none.
  EXPECT_EQ(ui.Only("alert|"),
            std::vector<std::string>{
                "alert|ATTENTION|File : NOPE.bmp\r\ndoes not exist\r\nto show Image !"});
}

TEST_F(SetupFixture, BrushPickerKeepsTheNameOnlyAndRefusesWhatDoesNotFit) {
  auto dlg = Open();
  const dbf::Value before = st.aVal[25];
  // Each click on the picker button takes the next path from the queue. The second name has 21 + 4
  // = 25 characters against a limit of 20.
  pickers.paths = {"", "/x/" + std::string(21, 'b') + ".bmp", "/other/place/Paint1.bmp"};
  Click(*dlg, 430);  // cancelled
  Click(*dlg, 430);  // too long
  EXPECT_EQ(st.aVal[25], before);
  Click(*dlg, 430);
  // The folder is dropped and the 10 characters of the name are filled up to 20 in the slot, while
  // the edit field shows them without the blanks.
  EXPECT_EQ(st.aVal[25], dbf::Value("Paint1.bmp" + std::string(10, ' ')));
  EXPECT_EQ(dlg->Form().As<QLineEdit>(440)->text(), "Paint1.bmp");
  EXPECT_EQ(pickers.log[0], "file32|BMP (*.bmp)|*.bmp||Bmp-selection|" + images);
  auto alerts = ui.Only("alert|");
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0], "alert|ATTENTION|No file selected !");
  EXPECT_NE(alerts[1].find("is longer than 20 characters"), std::string::npos);
}

TEST_F(SetupFixture, FolderPickersOfferTheLastPickAndRefuseLongPaths) {
  auto dlg = Open();
  const std::string longPath = "/" + std::string(30, 'p');
  // One answer for each click below, in the same order; an empty string is a cancel. Adding or
  // moving a click means changing this queue too.
  pickers.paths = {"/data/two", "", "", longPath, "/usr/bin/" + std::string(42, 'e'), "/bin/ed"};
  Click(*dlg, 925);  // folder 2
  Click(*dlg, 945);  // folder 4, cancelled
  Click(*dlg, 915);  // folder 1: no start after the cancel, cancelled
  Click(*dlg, 955);  // folder 5: 31 characters
  Click(*dlg, 690);  // editor: 51 characters
  Click(*dlg, 690);
  // The start offered is the last answer, whether or not it was accepted: /data/two is offered to
  // folder 4, the cancel there empties it for folder 1, and the refused 31-character path is still
  // offered to the editor picker. The refused editor path of 9 + 42 = 51 characters is offered
  // again in the same way.
  EXPECT_EQ(pickers.log, (std::vector<std::string>{
                             "dir|FWH - classes-directory|",
                             "dir|FWH - api-directory|/data/two",
                             "dir|FWH - sample-directory|",
                             "dir|FWH - private-directory|",
                             "file|" + longPath + "|EDITOR-name",
                             "file|/usr/bin/" + std::string(42, 'e') + "|EDITOR-name",
                         }));
  EXPECT_EQ(dlg->SourceDir(2), "/data/two");
  EXPECT_EQ(dlg->Form().As<QLineEdit>(920)->text(), "/data/two");
  EXPECT_EQ(dlg->SourceDir(4), st.cSourceDir4);
  EXPECT_EQ(dlg->SourceDir(5), st.cSourceDir5);
  EXPECT_EQ(dlg->EditorCmd(), "/bin/ed");
  EXPECT_EQ(dlg->Form().As<QLineEdit>(680)->text(), "/bin/ed");
  auto alerts = ui.Only("alert|");
  // The two alerts belong to the two long paths. Cancelling a folder picker is silent, unlike
  // cancelling the brush picker.
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_NE(alerts[0].find("is longer than 30 characters"), std::string::npos);
  EXPECT_NE(alerts[1].find("is longer than 50 characters"), std::string::npos);
  // Exactly 30 and 50 fit.
  pickers.paths = {"/" + std::string(29, 'q'), "/" + std::string(49, 'r')};
  Click(*dlg, 935);
  Click(*dlg, 690);
  EXPECT_EQ(dlg->SourceDir(3).size(), 30u);
  EXPECT_EQ(dlg->EditorCmd().size(), 50u);
}

TEST_F(SetupFixture, ColourButtonsAskFromTheSlotAndCancelChangesNothing) {
  auto dlg = Open();
  Click(*dlg, 160);  // cancelled: the picker gives the colour back
  EXPECT_EQ(pickers.log, std::vector<std::string>{"color|16777215|2"});
  EXPECT_EQ(st.aVal[22], dbf::Value(16777215.0));
  pickers.colors = {0x00FF00};
  Click(*dlg, 160);
  EXPECT_EQ(st.aVal[22], dbf::Value(double(0x00FF00)));
  EXPECT_EQ(Pixel(dlg->Form().Widget(140), 3, 3), QColor(0, 255, 0));
}

TEST_F(SetupFixture, PreviewBrowseColoursRowsLikeTheTopicBrowse) {
  const kit::ColorRef colours[] = {0x111111, 0x222222, 0x333333, 0x444444,
                                   0x555555, 0x666666, 0x777777};  // slots 26 .. 32
  // Seven different colours, so that a cell painted from the wrong slot cannot pass by chance:
  // colours[i] goes to slot 26 + i.
  for (int i = 0; i < 7; ++i) st.aVal[size_t(26 + i)] = double(colours[i]);
  auto dlg = Open();
  kit::Grid& b = dlg->PreviewBrowse();
  QImage shot = b.viewport()->grab().toImage();
  // Samples the cell's background near its top right corner. It reads shot by reference, so it
  // sees the new picture once shot is assigned again below.
  auto back = [&](long row, int column) {
    QRect r = b.CellRect(row, column);
    return kit::ToColorRef(shot.pixelColor(r.right() - 2, r.top() + 2));
  };
  EXPECT_EQ(back(1, 1), colours[4]);  // the current row: selected colours
  // The rows and columns in full view of the small preview.
  for (long row = 2; row <= 3; ++row) {
    // A point outside the picture has no valid colour, so a layout that hides the row fails here
    // and not as a puzzling colour mismatch.
    ASSERT_TRUE(shot.rect().contains(b.CellRect(row, 2).topRight() - QPoint(2, 0))) << row;
    // Even rows use slot 27 and odd rows slot 28. Column 2 has slot 32 and column 0 slot 26
    // whatever the row.
    EXPECT_EQ(back(row, 1), row % 2 == 0 ? colours[1] : colours[2]) << row;
    EXPECT_EQ(back(row, 2), colours[6]) << row;
    EXPECT_EQ(back(row, 0), colours[0]) << row;
  }
  EXPECT_EQ(b.Column(1).header, "A");
  EXPECT_EQ(b.Column(3).header, "C");
  EXPECT_EQ(b.Column(2).width, 65);
  // A new row colour shows at once.
  pickers.colors = {0x0000AA};
  // This button sets slot 28, the colour of odd rows, so row 3 is the one to look at.
  Click(*dlg, 371);
  shot = b.viewport()->grab().toImage();
  EXPECT_EQ(back(3, 1), 0x0000AAu);
}

TEST_F(SetupFixture, TheDialogsCopyOfOneCollectionOverItselfIsRefused) {
  // The first opening of a run shows collection 1 in both groups.
  auto dlg = Open();
  // SetUp() resets both numbers to 0, and opening the dialog turns each 0 into 1.
  EXPECT_EQ(setup::nCopySrc, 1);
  EXPECT_EQ(setup::nCopyDst, 1);
  ui.log.clear();
  qobject_cast<QAbstractButton*>(dlg->Form().Widget(730))->click();
  EXPECT_EQ(ui.log, std::vector<std::string>{"alert|ERROR|Copy and Destination are the same !"});
  EXPECT_TRUE(reopened.empty());
}

TEST_F(SetupFixture, TheDialogsCopyTellsTheMainWindowWhichCollectionsWereReopened) {
  Fill(2, {{20, "x"}});
  // Set before Open(), because the dialog takes its selection from these shared variables when it
  // is built.
  setup::nCopySrc = 2;
  setup::nCopyDst = 5;
  auto dlg = Open();
  qobject_cast<QAbstractButton*>(dlg->Form().Widget(730))->click();
  // The callback handed over in SetupServices gets the source first, then the destination.
  EXPECT_EQ(reopened, (std::vector<int>{2, 5}));
  EXPECT_EQ(Rows(5), Rows(2));
  // The choice holds for the next opening.
  auto again = Open();
  EXPECT_EQ(setup::nCopySrc, 2);
  EXPECT_EQ(setup::nCopyDst, 5);
}

}  // namespace
