// The grid over real tables of the engine: rows, the deleted flag, a filter,
// and the table closed and opened again under the grid.
#include "platform/kit/grid_area_source.h"
#include "tests/grid/grid_fixture.h"
#include "tests/support/child.h"

namespace gridtest {
namespace {

// The grid shows four authors through an AreaSource, the second of them deleted. The colours
// callback doubles as a recorder of painted rows and the row-change callback fills log, so the
// tests compare lists of names.
class GridTableTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    path = testsupport::MakeTempDir() + "Samples1.dbf";
    db.DbCreate(path, {{"TOPICNO", 'N', 6, 0}, {"AUTHOR", 'C', 20, 0}}, "DBFCDX", false);
    Open();
    const char* authors[] = {"delta", "Bravo", "alpha", "charlie"};
    dbf::Area& area = db.Current();
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(area.DbAppend());
      area.FieldPut("TOPICNO", dbf::Value(double(i + 1)));
      area.FieldPut("AUTHOR", dbf::Value(std::string(authors[i])));
      if (i == 1) area.DbDelete();
      area.DbUnlock();
    }
    area.DbGoTop();
    grid->AddColumn("No.", 60);
    grid->AddColumn("Author", 100).data = [this] { return kit::GridCell{source.Cell(2), 0}; };
    grid->Column(2).colors = [this] {
      painted.push_back(TrimmedAuthor() + (grid->RowDeleted() ? "*" : ""));
      return kit::GridColors{};
    };
    // The first test expects nothing but its own key press in log, so attaching the source below
    // must not run this.
    grid->SetOnRowChange([this] { log.push_back(TrimmedAuthor()); });
    grid->SetSource(&source);
  }
  void Open() { db.DbUseArea(true, "DBFCDX", path, "Samples1", true); }
  std::string TrimmedAuthor() {
    std::string text = source.Cell(2);
    // Cuts the field's padding: "alpha" ends at index 4, so 5 characters stay. With blanks alone,
    // find_last_not_of gives npos, and npos + 1 wraps to 0, an empty text.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  std::vector<std::string> PaintedRows() {
    painted.clear();
    Paint();
    return painted;
  }

  std::string path;
  dbf::WorkAreas db;
  // Built from db, so it must be declared after it. It names the table by alias, in any case,
  // before SetUp has opened it, and finds it again after a reopening.
  kit::AreaSource source{db, "SAMPLES1"};
  std::vector<std::string> painted, log;
};

TEST_F(GridTableTest, ShowsTheTableAndLeavesTheCurrentAreaAlone) {
  db.DbUseArea(true, "DBFCDX", path, "Other", true);  // another area becomes current
  int current = db.Select();
  EXPECT_EQ(PaintedRows(), (std::vector<std::string>{"delta", "Bravo*", "alpha", "charlie"}));
  // The numeric field is 6 wide, yet the cell comes without leading blanks.
  EXPECT_EQ(source.Cell(1), "1");
  EXPECT_EQ(db.Select(), current);

  QTest::keyClick(grid.get(), Qt::Key_Down);
  EXPECT_EQ(log, (std::vector<std::string>{"Bravo"}));
  EXPECT_EQ(db.Get("Samples1").RecNo(), 2u);
  EXPECT_EQ(db.Select(), current);
}

TEST_F(GridTableTest, FilterHookRunsOnTheGridsTable) {
  source.SetFilterHook([](dbf::Area& area, const std::string& text) {
    // The predicate takes text by value, since the filter stays in force after the hook has
    // returned.
    area.DbSetFilter(
        [text](dbf::Area& a) { return a.GetC("AUTHOR").find(text) != std::string::npos; }, text);
    // Setting a filter does not move the record pointer, so the hook goes to the first match
    // itself; a false result makes the grid refuse the text.
    area.DbGoTop();
    return area.OrdKeyCount() > 0;
  });
  grid->SetSeekMode(kit::Grid::SeekMode::Filter);
  grid->GoToRow(3);
  QTest::keyClicks(grid.get(), "a");
  EXPECT_EQ(PaintedRows(), (std::vector<std::string>{"delta", "Bravo*", "alpha", "charlie"}));
  QTest::keyClicks(grid.get(), "r");  // "ar": charlie only
  EXPECT_EQ(PaintedRows(), (std::vector<std::string>{"charlie"}));
  log.clear();
  QTest::keyClicks(grid.get(), "x");  // refused: "ar" and charlie stay
  EXPECT_EQ(grid->SeekText(), "ar");
  EXPECT_EQ(TrimmedAuthor(), "charlie");
  EXPECT_EQ(PaintedRows(), (std::vector<std::string>{"charlie"}));
  EXPECT_TRUE(log.empty());
}

TEST_F(GridTableTest, SurvivesTheTableBeingClosedAndReopened) {
  grid->GoToRow(3);
  log.clear();
  ASSERT_TRUE(db.DbSelectArea("Samples1"));
  db.DbCloseArea();
  EXPECT_TRUE(PaintedRows().empty());
  QTest::keyClick(grid.get(), Qt::Key_Down);
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, grid->CellRect(1, 2).center());
  EXPECT_EQ(grid->KeyCount(), 0);
  EXPECT_TRUE(log.empty());

  Open();
  EXPECT_EQ(PaintedRows(), (std::vector<std::string>{"delta", "Bravo*", "alpha", "charlie"}));
  // The reopened table starts on its first record, not on row 3, so Down leads to Bravo.
  QTest::keyClick(grid.get(), Qt::Key_Down);
  EXPECT_EQ(log, (std::vector<std::string>{"Bravo"}));
}

}  // namespace
}  // namespace gridtest
