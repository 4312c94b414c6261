// The topic browse: marks and ratings by mouse, note edits, the rating and
// clipboard buttons, and the incremental filter.
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "tests/mainwin/window_fixture.h"

namespace mainwintest {
namespace {

using BrowseTest = WindowTest;

int Like(dbf::Area& a) {
  return static_cast<int>(a.GetN("LIKE"));
}

// A right click both steps the rating and overwrites the two notes with the filter words, so the
// stored "own note" is gone after the first click.
TEST_F(BrowseTest, RightClicksOnLikeStepTheRatingAndNoteTheFilterWords) {
  WriteCollection(1, {{101, "Ann", "first", "code", 0, "own note"}});
  Start();
  ASSERT_EQ(Grid().Source()->CurrentRow(), 1);
  EXPECT_EQ(st.cFilter1, Padded("", 20));  // the saved words, until a row change
  // The field starts with the saved words, so it is emptied to make "window" its whole content.
  window->oFilter1().clear();
  QTest::keyClicks(&window->oFilter1(), "window");
  const struct {
    int like;
    const char* info1;
  } steps[] = {{1, "window"}, {2, "window"}, {3, "window"},
               {4, "window"}, {0, "window"}, {1, "window"}};
  // Six clicks from a stored 0 go once round the cycle and one step on: 1, 2, 3, 4, 0, 1. The note
  // is written at the step back to 0 as well.
  for (const auto& step : steps) {
    ClickCell(1, 6, Qt::RightButton);
    dbf::Area& a = Record(1);
    EXPECT_EQ(Like(a), step.like);
    EXPECT_EQ(a.GetC("INFO1"), Padded(step.info1, 15));
    EXPECT_EQ(a.GetC("INFO2"), Padded("", 15));
  }
}

TEST_F(BrowseTest, ARowChangeTakesTheRowsNotesAsFilterWords) {
  WriteCollection(1, {{101, "Ann", "first", "code", 0, "note one"},
                      {102, "Bob", "second", "code", 2, "note two"}});
  Start();
  ClickCell(2, 6, Qt::RightButton);  // moves to row 2 first, then steps it
  // The words now come from the row's INFO1 and have its width of 15, where the saved words at the
  // start were 20 wide.
  EXPECT_EQ(st.cFilter1, Padded("note two", 15));
  // The filter fields show the words the next marking will use.
  EXPECT_EQ(TrimRight(window->oFilter1().text().toStdString()), "note two");
  EXPECT_EQ(TrimRight(window->oFilter2().text().toStdString()), "");
  // A left click on the date column only changes the row: the filter takes row 1's note, and its
  // rating stays 0.
  ClickCell(1, 4);
  EXPECT_EQ(TrimRight(window->oFilter1().text().toStdString()), "note one");
  dbf::Area& a = Record(2);
  // The stored 2 was stepped once. The note was written back unchanged because the row change had
  // loaded it before the step.
  EXPECT_EQ(Like(a), 3);
  EXPECT_EQ(a.GetC("INFO1"), Padded("note two", 15));
  EXPECT_EQ(Like(Record(1)), 0);
}

TEST_F(BrowseTest, RightClicksOnDelToggleTheMark) {
  // The values of a record run: number, author, title, code, rating, first note, board, delete
  // mark. Those left out at the end take defaults, so row 1 starts without a mark.
  WriteCollection(
      1, {{101, "Ann", "first", "code", 3, "rated"}, {102, "Bob", "odd", "code", 2, "x", 1, 1}});
  Start();
  // Row 2 holds a stored 1, which the toggle leaves alone; a click on another
  // column changes nothing.
  const struct {
    long row;
    int column;
    int mark;
    bool deleted;
    int like;
    const char* info1;
  } clicks[] = {{1, 3, 2, true, 0, ""},
                {1, 3, 0, false, 0, ""},
                {2, 3, 1, false, 2, "x"},
                {1, 5, 0, false, 0, ""}};
  // The clicks build on each other. The first marks row 1 with 2, flags the record deleted and
  // clears its rating of 3 and its note. The second takes the mark and the flag away, but the
  // rating and the note stay cleared.
  for (const auto& c : clicks) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
    ClickCell(c.row, c.column, Qt::RightButton);
    dbf::Area& a = Record(static_cast<uint32_t>(c.row));
    EXPECT_EQ(a.GetN("T_DELETE"), c.mark);
    EXPECT_EQ(a.Deleted(), c.deleted);
    EXPECT_EQ(Like(a), c.like);
    EXPECT_EQ(a.GetC("INFO1"), Padded(c.info1, 15));
  }
}

TEST_F(BrowseTest, EnterEndingANoteEditStoresItAndTakesItAsFilterWord) {
  WriteCollection(1, {{101, "Ann", "first", "code", 1, "old"}});
  Start();
  // This word must be displaced by the edit. If it stayed in force, the rating step at the end
  // would write "stale" over the new note.
  QTest::keyClicks(&window->oFilter1(), "stale");
  // Columns 7 and 8 show INFO1 and INFO2, and each edit must renew the filter word of its own
  // column only.
  for (int column : {7, 8}) {
    Grid().SetCurrentColumn(column);
    Grid().EditCurrentCell();
    ASSERT_TRUE(Grid().IsEditing());
    Grid().Editor()->setText(column == 7 ? "fresh" : "second");
    QTest::keyClick(Grid().Editor(), Qt::Key_Return);
    EXPECT_FALSE(Grid().IsEditing());
  }
  EXPECT_EQ(Record(1).GetC("INFO1"), Padded("fresh", 15));
  EXPECT_EQ(Record(1).GetC("INFO2"), Padded("second", 15));
  EXPECT_EQ(st.cFilter1, Padded("fresh", 15));
  EXPECT_EQ(st.cFilter2, Padded("second", 15));
  // The next rating step writes the stored notes back, not the old words.
  ClickCell(1, 6, Qt::RightButton);
  EXPECT_EQ(Like(Record(1)), 2);
  EXPECT_EQ(Record(1).GetC("INFO1"), Padded("fresh", 15));
  EXPECT_EQ(Record(1).GetC("INFO2"), Padded("second", 15));
}

TEST_F(BrowseTest, AnEditEndedOtherwiseWritesNothing) {
  WriteCollection(1, {{101, "Ann", "first", "code", 1, "old"}});
  Start();
  Grid().SetCurrentColumn(7);
  Grid().EditCurrentCell();
  ASSERT_TRUE(Grid().IsEditing());
  Grid().Editor()->setText("dropped");
  QTest::keyClick(Grid().Editor(), Qt::Key_Escape);
  EXPECT_FALSE(Grid().IsEditing());
  EXPECT_TRUE(window->oDlg().isVisible());  // Escape ended the edit, not the window
  EXPECT_EQ(Record(1).GetC("INFO1"), Padded("old", 15));
}

TEST_F(BrowseTest, RatingButtonsSetOnlyTheRating) {
  WriteCollection(1, {{101, "Ann", "first", "code", 0, "keep"}});
  Start();
  QTest::keyClicks(&window->oFilter1(), "other");
  // Buttons 5 to 9 stand for ratings 0 to 4. The order is mixed so that a button that stepped the
  // rating would be noticed: the first click must take 0 straight to 3.
  for (int rating : {3, 0, 4, 1, 2}) {
    window->Button(5 + rating).click();
    dbf::Area& a = Record(1);
    EXPECT_EQ(Like(a), rating);
    // Unlike a right click on the rating column, the buttons leave the note alone, although
    // "other" stands in the filter field.
    EXPECT_EQ(a.GetC("INFO1"), Padded("keep", 15));
  }
}

TEST_F(BrowseTest, AnEmptyCollectionIgnoresMarksEditsAndRatings) {
  Start();
  ClickCell(1, 6, Qt::RightButton);
  ClickCell(1, 3, Qt::RightButton);
  for (int b = 5; b <= 9; ++b) window->Button(b).click();
  // The handlers are also called directly, since a click on a grid without rows need not reach
  // them. They have to cope with an empty table themselves.
  window->browse().OnRightClick(6);
  window->browse().OnRightClick(3);
  window->browse().OnPostEdit(7, "note", true);
  Grid().SetCurrentColumn(7);
  Grid().EditCurrentCell();
  EXPECT_FALSE(Grid().IsEditing());
  // None of the calls may append a record to hold its value.
  EXPECT_EQ(Collection().LastRec(), 0u);
  EXPECT_TRUE(ui.log.empty());
}

TEST_F(BrowseTest, AtTheEndOfFileNothingIsWritten) {
  WriteCollection(1, {{101, "Ann", "first", "code", 2, "keep"}});
  // The saved position is record 5 but the table has one record, so the window starts at end of
  // file. There is data in the table, yet no current record to write to.
  PrepareSettings({{"NTRECORD1", 5.0}});
  Start();
  ASSERT_TRUE(Collection().Eof());
  for (int b = 5; b <= 9; ++b) window->Button(b).click();
  window->browse().OnRightClick(6);
  window->browse().OnRightClick(3);
  window->browse().OnPostEdit(7, "note", true);
  // Going to record 1 ends the end-of-file state, so this comes after all the clicks and calls.
  dbf::Area& a = Record(1);
  EXPECT_EQ(Like(a), 2);
  EXPECT_EQ(a.GetN("T_DELETE"), 0);
  EXPECT_EQ(a.GetC("INFO1"), Padded("keep", 15));
}

TEST_F(BrowseTest, ClipboardButtonCopiesTheCurrentCode) {
  WriteCollection(1, {{101, "Ann", "first", "line 1\r\nline 2"}, {102, "Bob", "second", "other"}});
  Start();
  window->Button(3).click();
  ClickCell(2, 1);
  window->Button(3).click();
  // The code is copied with its CR LF kept, and the second copy follows the row change.
  EXPECT_EQ(clipboard.texts, (std::vector<std::string>{"line 1\r\nline 2", "other"}));
}

TEST_F(BrowseTest, BoardColumnPicturesAndDelColumnPictures) {
  WriteCollection(1, {{101, "Ann", "a", "c", 0, "", 0},
                      {102, "Bob", "b", "c", 0, "", 5},
                      {103, "Cy", "c", "c", 0, "", 12},
                      {104, "Di", "d", "c", 0, "", 11, 2}});
  Start();
  // The stored boards are 0, 5, 12 and 11. Both 0 and 12 show picture 1, while 5 and 11 show their
  // own.
  const int boards[] = {1, 5, 1, 11};
  const int marks[] = {0, 0, 0, 2};
  kit::GridSource& src = *Grid().Source();
  for (long row = 1; row <= 4; ++row) {
    // The column's data callback answers for the row the source stands on, so the source has to be
    // moved before each call.
    src.GoToRow(row);
    EXPECT_EQ(Grid().Column(2).data().picture, boards[row - 1]) << row;
    EXPECT_EQ(Grid().Column(3).data().picture, marks[row - 1]) << row;
  }
  EXPECT_EQ(Grid().Column(2).pictures.at(0), st.C_PATH1 + "U-Kingdom.bmp");
  EXPECT_EQ(Grid().Column(2).pictures.at(10), st.C_PATH1 + "Private.bmp");
}

// The incremental filter of seek mode 2.
class FilterTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // "form" occurs in 101 and 103, "dialog" in 101, 102 and 103, and neither in 104. Row 101 has
    // one word in its title and the other in its code, in capitals.
    WriteCollection(1, {{101, "Ann", "A form", "DEFINE DIALOG oDlg", 0},
                        {102, "Bob", "Dialog only", "dialog", 0},
                        {103, "Cy", "form and dialog", "x", 0},
                        {104, "Di", "nothing", "y", 0}});
    // The seek mode is read when the window starts, so the setting has to be written before
    // Start().
    PrepareSettings({{"NFSELECT", 2.0}});
    Start();
    ASSERT_EQ(Grid().GetSeekMode(), kit::Grid::SeekMode::Filter);
  }

  // Returns the topic numbers of the rows the filter lets through, in grid order.
  std::vector<int> Rows() {
    std::vector<int> topics;
    kit::GridSource& src = *Grid().Source();
    // Reading the rows moves the source. Its place is kept and restored because tests check the
    // current row after calling this.
    const uint64_t keep = src.Bookmark();
    for (long row = 1; row <= src.RowCount(); ++row) {
      src.GoToRow(row);
      topics.push_back(std::stoi(src.Cell(1)));
    }
    src.GoToBookmark(keep);
    return topics;
  }
};

TEST_F(FilterTest, WordsSeparatedByBlanksMustAllOccurAnyCase) {
  ASSERT_NE(window->browse().seekLabel(), nullptr);
  // The three blanks separate the words as one would, but the seek text and its label keep them as
  // typed.
  Type("form   dialog");
  EXPECT_EQ(Grid().SeekText(), "form   dialog");
  EXPECT_EQ(window->browse().seekLabel()->text().toStdString(), "form   dialog");
  EXPECT_EQ(Rows(), (std::vector<int>{101, 103}));
  // A new filter text puts the grid on the first row that passes, and the current topic follows.
  EXPECT_EQ(Grid().Source()->CurrentRow(), 1);
  EXPECT_EQ(st.cCurTopic, "A form");
}

TEST_F(FilterTest, ARefusedKeystrokeKeepsTheTextAndTheRow) {
  Type("dialog");
  ASSERT_EQ(Rows(), (std::vector<int>{101, 102, 103}));
  // Moving off the first row matters: a refused key that sent the grid back to the top would
  // otherwise go unnoticed.
  Grid().GoDown();
  ASSERT_EQ(st.cCurTopic, "Dialog only");
  // No row contains "dialogq", so the key is dropped and text, rows and current row stay as they
  // were.
  Type("q");
  EXPECT_EQ(Grid().SeekText(), "dialog");
  EXPECT_EQ(Rows(), (std::vector<int>{101, 102, 103}));
  EXPECT_EQ(Grid().Source()->Cell(1), "102");
  EXPECT_EQ(st.cCurTopic, "Dialog only");
}

TEST_F(FilterTest, BackspaceToEmptyShowsEveryRowAgain) {
  Type("form");
  ASSERT_EQ(Rows(), (std::vector<int>{101, 103}));
  // One key for each letter of "form"; the last one leaves the text empty, which lifts the filter.
  for (int i = 0; i < 4; ++i) QTest::keyClick(&Grid(), Qt::Key_Backspace);
  EXPECT_EQ(Grid().SeekText(), "");
  EXPECT_EQ(Rows(), (std::vector<int>{101, 102, 103, 104}));
}

TEST_F(FilterTest, AClickOnTheGridClearsTheTextButKeepsTheFilter) {
  Type("form");
  ClickCell(2, 5);
  // The click leaves a single blank, not an empty text, and the rows of "form" stay until the next
  // key.
  EXPECT_EQ(Grid().SeekText(), " ");
  EXPECT_EQ(Rows(), (std::vector<int>{101, 103}));
  Type("d");  // " d": the filter follows the new text
  // Row 104 passes through its author "Di", as neither its title nor its code has a d. The author
  // is therefore searched too.
  EXPECT_EQ(Rows(), (std::vector<int>{101, 102, 103, 104}));
}

}  // namespace
}  // namespace mainwintest

namespace mainwintest {
namespace {

// Colours from the settings, read at every call.
TEST_F(BrowseTest, CellColoursAlternateAndMarkDeletedRowsRed) {
  PrepareSettings({{"NBRCOLOR1", double(0x101010)},
                   {"NBRCOLOR2", double(0x202020)},
                   {"NBRCOLOR5", double(0x505050)}});
  WriteCollection(1, {{101, "Ann", "a", "c"}, {102, "Bob", "b", "c", 0, "", 1, 2}});
  Start();
  // The pair is text colour, then background. Row 1 takes its text from NBRCOLOR5 and its
  // background from NBRCOLOR2.
  EXPECT_EQ(Grid().Column(2).colors(), (kit::GridColors{0x505050, 0x202020}));  // odd row
  // The colours are those of the current row, so row 2 must become current before they are asked
  // for.
  ClickCell(2, 5);
  EXPECT_EQ(Grid().Column(2).colors(), (kit::GridColors{255, 0x101010}));  // even, deleted
  // Only the slot changes here, with no refresh. The next call must see the new value, so the
  // callback may not keep a copy of it.
  st.aVal[27] = double(0x777777);
  EXPECT_EQ(Grid().Column(2).colors().back, 0x777777u);
}

// The current row in the focused-row colours (slot 29), its current cell in
// the selected colours (slot 30); the other rows alternate (27 even, 28
// odd) but for the ordered column (32).
TEST_F(BrowseTest, TheFocusedRowAndTheSelectedCellWearTheirOwnColours) {
  // Red is in the low byte of a stored colour: 0xFF0000 is the blue of slot 29, and 0x00FFFF is
  // the yellow of slot 30.
  PrepareSettings({{"NBRCOLOR1", double(0x00FF00)},
                   {"NBRCOLOR2", double(0x0000FF)},
                   {"NBRCOLOR3", double(0xFF0000)},
                   {"NBRCOLOR4", double(0x00FFFF)},
                   {"NBRCOLOR6", double(0xFF00FF)}});
  WriteCollection(1, {{101, "Ann", "a", "c"}, {102, "Bob", "b", "c"}, {103, "Cy", "c", "c"}});
  Start();
  ClickCell(1, 4);  // the date cell of row 1 becomes current
  const QImage shot = Grid().viewport()->grab().toImage();
  auto back = [&](long row, int column) {
    // Two pixels in from the corner lies inside the cell's edge and ahead of its text, so the
    // pixel shows the background.
    return shot.pixelColor(Grid().CellRect(row, column).topLeft() + QPoint(2, 2));
  };
  const struct {
    long row;
    int column;
    QColor colour;
  } cells[] = {
      {1, 4, QColor(255, 255, 0)},  // selected cell: slot 30
      {1, 5, QColor(0, 0, 255)},    // focused row: slot 29
      {1, 1, QColor(0, 0, 255)},    // ... also over the ordered column
      {2, 5, QColor(0, 255, 0)},    // even row: slot 27
      {3, 5, QColor(255, 0, 0)},    // odd row: slot 28
      {2, 1, QColor(255, 0, 255)},  // ordered column: slot 32
  };
  for (const auto& c : cells)
    EXPECT_EQ(back(c.row, c.column), c.colour) << c.row << "/" << c.column;
}

// A first start writes black row text over the light blue rows.
TEST_F(BrowseTest, OnAFirstStartTheRowTextIsBlackOnTheRowColours) {
  WriteCollection(1, {{101, "Ann", "a", "c"}, {102, "Bob", "b", "c"}});
  Start();
  ClickCell(1, 4);
  // 16371319 is 0xF9CE77, which is red 119, green 206 and blue 249.
  EXPECT_EQ(Grid().Column(5).colors(), (kit::GridColors{0, 16371319}));
  const QImage shot = Grid().viewport()->grab().toImage();
  // Row 2 is measured because row 1 is the focused row and wears other colours.
  const QRect author = Grid().CellRect(2, 5);
  // The light blue above has a grey level of 182, far over the limit of 60, so the pixels counted
  // belong to the text.
  int dark = 0;
  for (int y = author.top(); y <= author.bottom(); ++y)
    for (int x = author.left(); x < author.right(); ++x)
      if (qGray(shot.pixel(x, y)) < 60) ++dark;
  EXPECT_GT(dark, 10);  // "Bob" in black
}

// The like painter: four boxes 13 pixels apart, icons up to the rating.
TEST(ShowRating, IconsUpToTheRatingThenEmptyBoxes) {
  // This test has no window fixture, so it has to set up the application that Qt's pixmaps need.
  TestApp();
  const std::string folder = testsupport::MakeTempDir("rating");
  kit::GridColumn column;
  // The empty first entry puts Like1.bmp at index 1, so that an index equals the rating it stands
  // for.
  column.pictures = {""};
  const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
  for (int k = 0; k < 4; ++k) {
    QImage icon(12, 20, QImage::Format_RGB32);
    icon.fill(colours[k]);
    const std::string file = folder + "Like" + std::to_string(k + 1) + ".bmp";
    ASSERT_TRUE(icon.save(QString::fromStdString(file), "BMP"));
    column.pictures.push_back(file);
  }
  const struct {
    // A rating of 7 is beyond the four boxes and draws four icons, no more.
    int rating;
    int icons;
  } cases[] = {{0, 0}, {2, 2}, {4, 4}, {7, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rating);
    QImage cell(65, 26, QImage::Format_RGB32);
    cell.fill(Qt::white);
    {
      QPainter p(&cell);
      velmo::SHOWRATING(column, p, cell.rect(), c.rating, 2, 14, 13);
    }
    for (int k = 0; k < 4; ++k) {
      // The samples lie at x = 8, 21, 34 and 47, near the middle of each box and clear of its
      // frame.
      const QColor at = cell.pixelColor(2 + 13 * k + 6, 13);
      EXPECT_EQ(at, k < c.icons ? colours[k] : QColor(Qt::white)) << k;
    }
    // The pixel just left of the first box, which starts at x = 2, must stay untouched.
    EXPECT_EQ(cell.pixelColor(1, 13), QColor(Qt::white));
  }
}

}  // namespace
}  // namespace mainwintest
