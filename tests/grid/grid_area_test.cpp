// The grid over a work area: sorting by tags, the seek bar, and a table that
// is closed and opened again under the grid.
#include <QLabel>

#include "platform/kit/grid_area_source.h"
#include "tests/grid/fake_areas.h"
#include "tests/grid/grid_fixture.h"

namespace gridtest {
namespace {

using Source = kit::BasicAreaSource<FakeAreas>;

// The values of a record must follow the field order given here. TOPICNO becomes order 1 and
// AUTHOR order 2; PRICE has no tag, so its column cannot be sorted.
std::unique_ptr<FakeArea> Samples(std::vector<FakeArea::Record> records) {
  auto area = std::make_unique<FakeArea>(
      std::vector<dbf::FieldDef>{
          {"TOPICNO", 'N', 6, 0}, {"AUTHOR", 'C', 20, 0}, {"PRICE", 'N', 8, 2}},
      std::move(records));
  area->AddTag("TOPICNO", "TOPICNO", 'N');
  area->AddTag("AUTHOR", "UPPER(AUTHOR)");
  return area;
}

// Record order, number order and author order all differ, so a wrong order shows at once. "Bravo"
// and "alpha" would change places if the case of letters counted.
std::vector<FakeArea::Record> FourAuthors() {
  return {
      {"4", "delta", "1.5"}, {"1", "Bravo", "2"}, {"3", "alpha", "0.25"}, {"2", "charlie", "10"}};
}

class GridAreaTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    grid->setFocus();
    table = &areas.Open("Samples1", Samples(FourAuthors()));
    grid->AddColumn("No.", 60).sortTag = "TOPICNO";
    grid->AddColumn("Author", 100).sortTag = "AUTHOR";
    grid->AddColumn("Price", 60);  // no tag
    grid->SetAutoSort(true);
    // Logs the author of the row moved to, so an empty log proves that the grid reported no move.
    grid->SetOnRowChange([this] { log.push_back("row " + source.Cell(2)); });
    grid->SetSource(&source);
  }
  // The authors from the top, as a grid reading the source would show them.
  std::string Shown() {
    std::string out;
    // The loop moves the table itself, so the current record is kept and put back; otherwise
    // calling Shown() would disturb the test. CurrentRow() is 0 once the rows run out.
    uint64_t keep = source.Bookmark();
    for (source.GoToRow(1); source.CurrentRow() != 0; source.NextRow()) out += source.Cell(2) + " ";
    source.GoToBookmark(keep);
    return out;
  }

  FakeAreas areas;
  FakeArea* table = nullptr;
  // Must be declared after areas, which it is built from. It looks the table up by alias, so a
  // table closed and opened again can be found.
  Source source{areas, "samples1"};  // aliases ignore case
  std::vector<std::string> log;
};

TEST_F(GridAreaTest, CellsAsText) {
  table->SetDeleted(2, true);
  struct Case {
    uint32_t recno;
    int field;
    std::string text;
    bool deleted;
  };
  // Numbers show the decimals of their field: "1.5" in PRICE, with two, becomes "1.50", and
  // TOPICNO, with none, stays "4". Field 9 does not exist and gives empty text.
  const Case cases[] = {
      {1, 1, "4", false},    {1, 3, "1.50", false}, {2, 2, "Bravo", true},
      {3, 3, "0.25", false}, {1, 9, "", false},
  };
  for (const Case& c : cases) {
    // A bookmark here is the record number, whatever the order.
    source.GoToBookmark(c.recno);
    EXPECT_EQ(source.Cell(c.field), c.text) << c.recno << "/" << c.field;
    EXPECT_EQ(source.Deleted(), c.deleted) << c.recno;
  }
}

TEST_F(GridAreaTest, HeaderClickSortsByTheColumnsTagThenRunsTheHook) {
  std::vector<std::string> hook;
  // The tag and the mark are read while the hook runs, so "2:AUTHOR:1" proves that the sort was
  // finished before the hook was called.
  grid->SetOnHeaderClick([&](int column) {
    hook.push_back(std::to_string(column) + ":" + source.OrderTag() + ":" +
                   std::to_string(grid->ShowsSortMark(column)));
  });
  // Record 3 is row 3 in record order and row 1 by author, so the checks below can tell the record
  // from its position.
  source.GoToBookmark(3);  // alpha
  EXPECT_EQ(Shown(), "delta Bravo alpha charlie ");

  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->HeaderRect(2).center());
  EXPECT_EQ(hook, (std::vector<std::string>{"2:AUTHOR:1"}));
  EXPECT_EQ(Shown(), "alpha Bravo charlie delta ");
  EXPECT_EQ(source.Cell(2), "alpha");  // the same record stays current ...
  EXPECT_EQ(source.CurrentRow(), 1);   // ... at its new position
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(grid->ShowsSortMark(1));

  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->HeaderRect(1).center());
  // Topic numbers 1, 2, 3, 4 belong to Bravo, charlie, alpha and delta.
  EXPECT_EQ(Shown(), "Bravo charlie alpha delta ");
  EXPECT_TRUE(grid->ShowsSortMark(1));
  EXPECT_FALSE(grid->ShowsSortMark(2));

  // A column without a tag, and any column with automatic sorting off: the
  // order stays, the hook still runs.
  hook.clear();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->HeaderRect(3).center());
  grid->SetAutoSort(false);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->HeaderRect(2).center());
  // Both entries name TOPICNO, the order left by the last click that sorted, and neither column
  // shows a mark.
  EXPECT_EQ(hook, (std::vector<std::string>{"3:TOPICNO:0", "2:TOPICNO:0"}));

  // The order changed behind the grid shows in the marks.
  table->OrdSetFocus("AUTHOR");
  // The marks follow the table's own order, not the column last clicked.
  EXPECT_TRUE(grid->ShowsSortMark(2));
  EXPECT_FALSE(grid->ShowsSortMark(1));
}

TEST_F(GridAreaTest, SeekBarSeeksInTheControllingOrder) {
  grid->SetSeekMode(kit::Grid::SeekMode::SeekBar);
  table->OrdSetFocus("AUTHOR");
  grid->GoTop();
  // GoTop may report a row, so the log is emptied before typing starts.
  log.clear();

  QTest::keyClicks(grid.get(), "ch");  // UPPER(AUTHOR): typed in any case
  EXPECT_EQ(grid->SeekText(), "ch");
  EXPECT_EQ(source.Cell(2), "charlie");
  // Two keys but one entry: "c" already moves from alpha to charlie, and "ch" stays on the same
  // row, which is not reported again.
  EXPECT_EQ(log, (std::vector<std::string>{"row charlie"}));

  log.clear();
  QTest::keyClicks(grid.get(), "x");  // no key starts with "CHX"
  // A character that leads to no key is dropped from the seek text, and the row stays.
  EXPECT_EQ(grid->SeekText(), "ch");
  EXPECT_EQ(source.Cell(2), "charlie");
  EXPECT_TRUE(log.empty());

  QTest::keyClick(grid.get(), Qt::Key_Backspace);
  EXPECT_EQ(grid->SeekText(), "c");
  QTest::keyClick(grid.get(), Qt::Key_Up);  // moving ends the seek
  EXPECT_EQ(grid->SeekText(), "");
  // Up goes one row back in author order, from charlie to Bravo.
  EXPECT_EQ(source.Cell(2), "Bravo");

  // Number tags take the typed number.
  table->OrdSetFocus("TOPICNO");
  QTest::keyClicks(grid.get(), "3");
  // The "3" is sought as a number and finds topic 3, alpha.
  EXPECT_EQ(source.Cell(2), "alpha");
  QTest::keyClick(grid.get(), Qt::Key_Escape);
  EXPECT_EQ(grid->SeekText(), "");
  QTest::keyClicks(grid.get(), "x");
  // A letter cannot be part of a number, so it is refused and the row stays.
  EXPECT_EQ(grid->SeekText(), "");
  EXPECT_EQ(source.Cell(2), "alpha");
}

// The seek bar names the row its search found, and only while the grid
// stands on it: a move by the program (then shown by Refresh) or a click on
// another row ends it; a redraw on the same row keeps it.
TEST_F(GridAreaTest, TheSeekBarTextGoesWhenTheGridLeavesTheRowItFound) {
  grid->SetSeekMode(kit::Grid::SeekMode::SeekBar);
  table->OrdSetFocus("AUTHOR");
  grid->GoTop();
  QTest::keyClicks(grid.get(), "ch");
  ASSERT_EQ(source.Cell(2), "charlie");
  grid->Refresh();
  EXPECT_EQ(grid->SeekText(), "ch");

  source.GoToRow(1);  // a command moved the table
  grid->Refresh();
  EXPECT_EQ(grid->SeekText(), "");

  QTest::keyClicks(grid.get(), "de");
  ASSERT_EQ(grid->SeekText(), "de");
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(4, 2).center());
  EXPECT_EQ(grid->SeekText(), "de");  // delta is row 4: the same row
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(2, 2).center());
  EXPECT_EQ(grid->SeekText(), "");
}

TEST_F(GridAreaTest, FilterRunsThroughTheHookOnTheGridsTable) {
  std::vector<std::string> calls;
  // The hook sets the filter itself and returns whether any row is left. The text is copied into
  // the filter, which is still used after the hook has returned.
  source.SetFilterHook([&](FakeArea& area, const std::string& text) {
    calls.push_back(text);
    EXPECT_EQ(&area, table);
    area.SetFilter([text](const FakeArea::Record& r) {
      return Upper(r[1]).find(Upper(text)) != std::string::npos;
    });
    return area.OrdKeyCount() > 0;
  });
  grid->SetSeekMode(kit::Grid::SeekMode::Filter);
  QTest::keyClicks(grid.get(), "ar");
  // The hook gets the whole text typed so far at each key, not just the new character.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "ar"}));
  // All four authors contain "a", but only charlie contains "ar".
  EXPECT_EQ(Shown(), "charlie ");
  EXPECT_EQ(grid->KeyCount(), 1);
}

TEST_F(GridAreaTest, SurvivesItsTableBeingClosedAndReopened) {
  std::vector<std::string> painted;
  // Notes each author cell the grid asks for, so painting can be checked without looking at
  // pixels: four rows, four entries.
  grid->Column(2).data = [&] {
    painted.push_back(source.Cell(2));
    return kit::GridCell{source.Cell(2), 0};
  };
  Paint();
  EXPECT_EQ(painted.size(), 4u);

  // From here on any use of the old area is a test failure by itself, through FakeArea::Use(),
  // besides the checks below.
  areas.Close("SAMPLES1");
  EXPECT_EQ(source.Table(), nullptr);
  painted.clear();
  std::vector<std::string> clicks;
  grid->SetOnRightClick([&](long row, int) { clicks.push_back(std::to_string(row)); });
  // Painting, keys, both mouse buttons and Refresh are each tried without a table; none may run a
  // hook or ask for a cell.
  Paint();
  QTest::keyClick(grid.get(), Qt::Key_Down);
  QTest::keyClicks(grid.get(), "a");
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, grid->CellRect(1, 2).center());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->HeaderRect(2).center());
  grid->Refresh();
  EXPECT_TRUE(painted.empty());
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(grid->KeyCount(), 0);
  EXPECT_EQ(grid->KeyNo(), 0);

  // Opened again under the same alias, with other rows: the grid follows.
  FakeArea& reopened = areas.Open("Samples1", Samples({{"7", "echo", "1"}, {"8", "foxtrot", "2"}}));
  painted.clear();
  Paint();
  EXPECT_EQ(painted, (std::vector<std::string>{"echo", "foxtrot"}));
  QTest::keyClick(grid.get(), Qt::Key_Down);
  // Down goes from echo to foxtrot, so the grid had taken the first row of the new table as
  // current.
  EXPECT_EQ(log, (std::vector<std::string>{"row foxtrot"}));
  EXPECT_GT(reopened.uses, 0);
}

TEST_F(GridAreaTest, FollowsAnotherAliasAndShowsItsCurrentRow) {
  std::vector<FakeArea::Record> many;
  for (int i = 1; i <= 100; ++i)
    many.push_back({std::to_string(i), "author" + std::to_string(i), "0"});
  FakeArea& second = areas.Open("Samples2", Samples(many));
  // The position is set before the grid sees this table, and the grid must take over row 90
  // instead of going to the top.
  second.DbGoto(90);
  source.SetAlias("Samples2");
  grid->Refresh();
  EXPECT_EQ(grid->KeyCount(), 100);
  EXPECT_EQ(grid->KeyNo(), 90);
  // Row 90 must also have been scrolled into view, so its screen row has to lie within the rows
  // shown.
  EXPECT_GE(grid->SelectedScreenRow(), 1);
  EXPECT_LE(grid->SelectedScreenRow(), grid->RowsShown());
  EXPECT_EQ(table->RecNo(), 1u);  // the first table was left where it was
}

}  // namespace
}  // namespace gridtest
