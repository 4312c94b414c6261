// The main window's controls at their places, with their captions and tips.
#include <QRadioButton>
#include <filesystem>

#include "platform/kit/bitmap_ctl.h"
#include "setup/translate.h"
#include "tests/mainwin/window_fixture.h"
#include "tests/support/qt/text_fit.h"

namespace mainwintest {
namespace {

using LayoutTest = WindowTest;

// The program's own bitmaps, as the build puts them beside the program.
void CopyProgramBitmaps(const std::string& dir) {
  std::filesystem::create_directories(dir + "IMAGES");
  // copy_file fails on a file that already exists and on a folder, so this works once for each
  // target folder and needs a source folder of plain files.
  for (const auto& e : std::filesystem::directory_iterator(VELMO_SOURCE_DIR "/resources/images"))
    std::filesystem::copy_file(e.path(), dir + "IMAGES/" + e.path().filename().string());
}

TEST_F(LayoutTest, TheButtonsStandAtTheirPlacesWithTheirTips) {
  // The bitmaps have to be there before Start() builds the buttons, as HasBitmap() is checked for
  // all 25.
  CopyProgramBitmaps(dir);
  Start();
  const struct {
    int top, left, width, height;
    const char* title;
    const char* tip;
  } buttons[25] = {
      {6, 1160, 30, 30, "HELP", "Load the help-file"},
      {6, 1200, 30, 30, "EDITOR", "Load sample\r\nwith a editor"},
      {460, 1150, 75, 30, "CLIPBOARD", "Save to clipboard"},
      {585, 20, 140, 25, "CLEAR", "Clear\r\n< LIKE > col"},
      {585, 170, 70, 25, "LIKE", "Set\r\n< LIKE > col to 0 %"},
      {585, 280, 70, 25, "LIKE", "Set\r\n< LIKE > col to 25 %"},
      {585, 360, 70, 25, "LIKE", "Set\r\n< LIKE > col to 50 %"},
      {585, 440, 70, 25, "LIKE", "Set\r\n< LIKE > col to 75 %"},
      {585, 520, 70, 25, "LIKE", "Set\r\n< LIKE > col to 100 %"},
      {630, 20, 140, 26, "UNDELETE", "UNDelete\r\nselected topics"},
      {665, 20, 140, 26, "PACK", "Pack\r\nselected file"},
      {665, 165, 160, 28, "DELETE", "Set Delete\r\nunwanted topics"},
      {665, 330, 80, 28, "FILTER", "Filter\r\n< Word >"},
      {665, 410, 85, 28, "FILTER", "Filter\r\n< Author >"},
      {615, 410, 85, 40, "FILTER", "Filter\r\n< Word + Author >"},
      {520, 680, 120, 35, "UPDATE", "Replace\r\nRange-values"},
      {520, 1030, 95, 35, "VELMO", "Refresh\r\nfrom VELMO\r\nBREAK < return - key >"},
      {520, 1125, 45, 35, "IMPORT", "Import \r\nfrom COMPUTER\r\nBREAK < return - key >"},
      {520, 1175, 50, 35, "PRINT", "Print topic"},
      {563, 1030, 95, 35, "VELMO", "connect to \r\nselected TOPIC"},
      {563, 1130, 95, 35, "VELMO", "connect to \r\nselected VELMO"},
      {600, 1030, 95, 40, "RE- INDEX", "Re- index\r\nsample files"},
      {600, 1130, 95, 40, "TRANSLATE", "Translate\r\ntext and buttons"},
      {649, 1030, 95, 40, "SETUP", "Colors and \r\nAuthors"},
      {649, 1130, 95, 40, "VELMO", "Close\r\nsample collector"},
  };
  for (int n = 1; n <= 25; ++n) {
    SCOPED_TRACE(n);
    const auto& b = buttons[n - 1];
    // The table lists top before left, while QRect takes x first, so the two are swapped here.
    EXPECT_EQ(window->Button(n).geometry(), QRect(b.left, b.top, b.width, b.height));
    EXPECT_EQ(window->Button(n).Tip().title, b.title);
    EXPECT_EQ(window->Button(n).Tip().text, b.tip);
    EXPECT_EQ(window->Button(n).Number(), n);
    EXPECT_TRUE(window->Button(n).HasBitmap());
  }
}

TEST_F(LayoutTest, CaptionsComeFromTheInterfaceTexts) {
  PrepareSettings({{"CLANG6", std::string("&Word")},
                   {"CLANG7", std::string("&Author")},
                   {"CLANG21", std::string("&Re-")},
                   {"CLANG22", std::string("index")},
                   {"CLANG25", std::string("&Clipb.")},
                   {"CLANG26", std::string("&Exit")}});
  Start();
  EXPECT_EQ(window->Button(25).Caption().text.toStdString(), "&Exit");
  EXPECT_EQ(window->Button(25).Caption().horizontal, Qt::AlignHCenter);
  EXPECT_EQ(window->Button(3).Caption().text.toStdString(), "&Clipb.");
  // This caption is put together from two texts, CLANG6 and CLANG7, with a plus sign and a line
  // feed between them.
  EXPECT_EQ(window->Button(15).Caption().text.toStdString(), "&Word + \n&Author");
  EXPECT_EQ(window->Button(22).Caption().text.toStdString(), "&Re-\nindex");
  // Slot 70 holds the same two words as the caption of button 22, but joined by CR LF and with a
  // blank at each end.
  EXPECT_EQ(std::get<std::string>(st.aVal[70]), " &Re-\r\nindex ");
  // The percentage is not among the texts set above; it is there without any setting.
  EXPECT_EQ(window->Button(5).Caption().text.toStdString(), "0 %");
  EXPECT_EQ(window->Button(5).Caption().horizontal, Qt::AlignRight);
  EXPECT_TRUE(window->Button(19).Caption().text.isEmpty());
}

// With the texts the translation dialog fills in, beside the bitmaps, in
// both seek modes (the incremental filter adds its labels).
TEST_F(LayoutTest, EveryCaptionAndLabelFitsItsControlWithTheDefaultTexts) {
  CopyProgramBitmaps(dir);
  for (double seekMode : {1.0, 2.0}) {
    SCOPED_TRACE(seekMode);
    // On the second pass the first window is destroyed before ShutDown() closes the environment,
    // and only then are the settings written again for a new start.
    if (window) {
      window.reset();
      velmo::ShutDown(env);
    }
    PrepareSettings({{"NFSELECT", seekMode}});
    // The callback fills the slots with the default texts while Start() runs, early enough for the
    // captions to be built from them.
    Start([this] { setup::RESET_TRANS(st.aVal); });
    // Blank captions would fit any control, so this makes sure that the texts have arrived before
    // they are measured.
    ASSERT_EQ(window->Button(17).Caption().text.toStdString(), "&Velmo import");
    for (const std::string& cut : testsupport::TextsThatDoNotFit(&window->oDlg()))
      ADD_FAILURE() << cut;
  }
}

TEST_F(LayoutTest, BlankTextsOnANewSettingsTableLeaveBlankCaptions) {
  Start();
  for (int n : {3, 4, 10, 11, 25}) EXPECT_TRUE(window->Button(n).Caption().text.isEmpty()) << n;
  // Both words are empty, which leaves just the blank at each end and the CR LF between them.
  EXPECT_EQ(std::get<std::string>(st.aVal[70]), " \r\n ");
}

TEST_F(LayoutTest, RadioItemsAndFlagsStandBesideEachOther) {
  Start();
  // The steps are 38, 37, 38 and 37 pixels, so the places are listed and not computed.
  const int boardTops[5] = {512, 550, 587, 625, 662};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(window->oBoardRadio().ItemTop(i), boardTops[i - 1]) << i;
  for (int i = 1; i <= 7; ++i) {
    // Even steps of 25 put the seventh item at 668.
    EXPECT_EQ(window->oSampleRadio().ItemTop(i), 518 + 25 * (i - 1)) << i;
    EXPECT_EQ(window->oSampleRadio().Item(i)->text().toStdString(), "Samples" + std::to_string(i));
  }
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(window->oModeRadio().ItemTop(i), 620 + 25 * (i - 1));
  std::vector<int> flagTops;
  for (auto* label : window->oDlg().findChildren<QLabel*>()) {
    // The flags are picked out by type, since the window has other labels as well, such as the
    // seek label in filter mode.
    auto* flag = dynamic_cast<kit::BitmapCtl*>(label);
    if (!flag) continue;
    EXPECT_EQ(flag->x(), 855);
    flagTops.push_back(flag->y());
  }
  // findChildren follows the order of the child list, so this also expects the flags to come there
  // from top to bottom.
  EXPECT_EQ(flagTops, (std::vector<int>{518, 554, 589, 625, 660}));
}

TEST_F(LayoutTest, TheGridKeepsItsBottom120PixelsAboveTheWindows) {
  Start();
  const QRect grid = Grid().geometry();
  EXPECT_EQ(grid.topLeft(), QPoint(10, 10));
  EXPECT_EQ(grid.width(), 600);
  // The distance to the window's lower edge is what counts: 100 pixels more height must move the
  // grid's bottom by 100 and leave its top alone.
  const int before = grid.bottom();
  window->oDlg().resize(window->oDlg().width(), window->oDlg().height() + 100);
  // Pending resize events are handled before the geometry is read again.
  QApplication::processEvents();
  EXPECT_EQ(Grid().geometry().bottom(), before + 100);
  // The other controls keep their places.
  EXPECT_EQ(window->Button(25).geometry().topLeft(), QPoint(1130, 649));
}

TEST_F(LayoutTest, FieldsAndPanesStandAtTheirPlaces) {
  Start();
  EXPECT_EQ(window->oTopic().geometry(), QRect(625, 10, 530, 25));
  EXPECT_EQ(window->oCode().geometry(), QRect(625, 40, 600, 410));
  EXPECT_EQ(window->oLink().geometry(), QRect(625, 460, 520, 25));
  EXPECT_EQ(window->oFilter1().geometry(), QRect(170, 630, 110, 25));
  EXPECT_EQ(window->oFilter2().geometry(), QRect(290, 630, 110, 25));
  // The field takes 12 characters, fewer than the 15 of the note that its word is written to.
  EXPECT_EQ(window->oFilter1().maxLength(), 12);
  EXPECT_EQ(window->oAuthor().geometry().topLeft(), QPoint(665, 665));
  EXPECT_EQ(window->oAuthor().width(), 180);
}

}  // namespace
}  // namespace mainwintest

namespace mainwintest {
namespace {

TEST_F(LayoutTest, TheGridsColumnsWithTheirFootersAndTips) {
  Start();
  const struct {
    const char* header;
    int width;
    const char* footer;
    const char* tag;
    const char* tip;
  } columns[8] = {
      {"No.", 60, "Number", "TOPICNO", ""},
      {"Velmo", 55, "1 - 6    ", "VELMO", "Velmo\r\nof topic"},
      {"Del.", 45, "0 - 2    ", "T_DELETE", "select\r\nwith\r\nright mouseclick"},
      {"Date", 70, "       Date", "DATE", ""},
      {"Author or file", 120, "            Text", "AUTHOR", ""},
      {"Like", 65, "0 - 4     ", "LIKE", "adjust\r\nwith\r\nright mouseclick"},
      {"Filter or Info1", 110, "          Filter 1", "INFO1", ""},
      {"Filter or Info2", 110, "         Filter 2", "INFO2", ""},
  };
  // With fewer columns the loop would ask for one that does not exist, so the test stops here.
  ASSERT_EQ(Grid().ColumnCount(), 8);
  for (int c = 1; c <= 8; ++c) {
    SCOPED_TRACE(c);
    const auto& want = columns[c - 1];
    kit::GridColumn& col = Grid().Column(c);
    EXPECT_EQ(col.header, want.header);
    EXPECT_EQ(col.width, want.width);
    // The footers are placed by the blanks in them, so these are part of the comparison.
    EXPECT_EQ(col.footer, want.footer);
    EXPECT_EQ(col.sortTag, want.tag);
    EXPECT_EQ(col.tooltip, want.tip);
    // Only the two note columns can be edited in the grid; marks and ratings change by mouse or
    // button.
    EXPECT_EQ(col.editable, c == 7 || c == 8);
  }
  EXPECT_EQ(Grid().RowHeight(), 26);
  EXPECT_EQ(Grid().HeaderHeight(), 25);
}

// The seek mode is read at start-up; 0 reads as 1.
TEST_F(LayoutTest, SeekModeFromTheSettings) {
  const struct {
    double stored;
    kit::Grid::SeekMode mode;
    bool label;
  } cases[] = {{0, kit::Grid::SeekMode::SeekBar, false},
               {1, kit::Grid::SeekMode::SeekBar, false},
               {2, kit::Grid::SeekMode::Filter, true},
               {3, kit::Grid::SeekMode::None, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each case needs a new start, because changing the setting under an open window would have no
    // effect on its mode.
    if (window) {
      window.reset();
      velmo::ShutDown(env);
    }
    PrepareSettings({{"NFSELECT", c.stored}});
    Start();
    EXPECT_EQ(Grid().GetSeekMode(), c.mode);
    // The label exists in filter mode alone; in the other modes the pointer is null, so callers
    // have to test it.
    EXPECT_EQ(window->browse().seekLabel() != nullptr, c.label);
    // Finding it by object name from the dialog shows that it is a child of the window and goes
    // away with it.
    EXPECT_EQ(window->oDlg().findChild<QLabel*>("oBrw:oSeek") != nullptr, c.label);
  }
}

}  // namespace
}  // namespace mainwintest
