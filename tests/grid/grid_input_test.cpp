// What the user does with the grid: clicks, typing, editing.
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolTip>

#include "tests/grid/grid_fixture.h"

namespace gridtest {
namespace {

// Logs every incremental-filter call and refuses texts containing "z".
class FilterLog : public kit::ArraySource {
 public:
  using ArraySource::ArraySource;
  bool IncrementalFilter(const std::string& text) override {
    calls.push_back(text);
    bool any = ArraySource::IncrementalFilter(text);
    return any && text.find('z') == std::string::npos;
  }
  std::vector<std::string> calls;
};

void Type(kit::Grid& grid, const char* text) {
  QTest::keyClicks(&grid, text);
}

class GridInputTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    grid->setFocus();
    grid->SetOnRowChange([this] { log.push_back("row " + std::to_string(grid->KeyNo())); });
  }
  QPoint Centre(long row, int column) { return grid->CellRect(row, column).center(); }
  std::vector<std::string> log;
};

TEST_F(GridInputTest, IncrementalFilterAcceptsOrKeepsThePreviousTextAndRow) {
  // Rows 1..5 hold "a"; row 3 and 4 also hold "b"; nothing holds "z".
  FilterLog source({{"a1"}, {"a2"}, {"ab3"}, {"ab4"}, {"a5"}});
  grid->AddColumn("A", 80);
  QLabel label;
  grid->SetSeekLabel(&label);
  grid->SetSeekMode(kit::Grid::SeekMode::Filter);
  grid->SetSource(&source);

  Type(*grid, "a");
  EXPECT_EQ(grid->SeekText(), "a");
  EXPECT_EQ(label.text(), "a");
  EXPECT_EQ(log, (std::vector<std::string>{"row 1"}));  // accepted: first row, row change
  grid->GoToRow(4);
  log.clear();
  source.calls.clear();

  Type(*grid, "z");  // refused
  EXPECT_EQ(source.calls, (std::vector<std::string>{"az", "a"}));
  EXPECT_EQ(grid->SeekText(), "a");
  EXPECT_EQ(label.text(), "a");
  EXPECT_EQ(source.CurrentRow(), 4);
  EXPECT_EQ(source.Cell(1), "ab4");
  EXPECT_EQ(source.RowCount(), 5);
  EXPECT_TRUE(log.empty());

  Type(*grid, "b");  // "ab": rows 3 and 4 remain
  EXPECT_EQ(grid->SeekText(), "ab");
  EXPECT_EQ(source.RowCount(), 2);
  EXPECT_EQ(source.Cell(1), "ab3");
  EXPECT_EQ(log, (std::vector<std::string>{"row 1"}));

  // "*" and "?" never reach the filter; Backspace shortens down to nothing,
  // and once empty does nothing more.
  source.calls.clear();
  Type(*grid, "*?");
  EXPECT_TRUE(source.calls.empty());
  QTest::keyClick(grid.get(), Qt::Key_Backspace);
  QTest::keyClick(grid.get(), Qt::Key_Backspace);
  QTest::keyClick(grid.get(), Qt::Key_Backspace);
  EXPECT_EQ(source.calls, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(grid->SeekText(), "");
  EXPECT_EQ(label.text(), "");
  EXPECT_EQ(source.RowCount(), 5);

  // A left click is the program's: it may set the text without filtering.
  grid->SetOnLeftClick([&](long, int) { grid->SetSeekText(" "); });
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, Centre(2, 1));
  EXPECT_EQ(label.text(), " ");
  EXPECT_EQ(source.calls.size(), 2u);
}

TEST_F(GridInputTest, RightClickMakesTheCellCurrentFirst) {
  kit::ArraySource source(NumberedRows(5, 3));
  for (int i = 0; i < 3; ++i) grid->AddColumn("H", 60);
  grid->SetRecordSelector(true, 40);
  grid->SetFooterVisible(true);
  grid->SetOnRightClick([&](long row, int column) {
    log.push_back("right " + std::to_string(row) + "," + std::to_string(column) + " at " +
                  source.Cell(column));
  });
  grid->SetSource(&source);

  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, Centre(3, 2));
  EXPECT_EQ(log, (std::vector<std::string>{"row 3", "right 3,2 at r3c2"}));
  EXPECT_EQ(grid->CurrentColumn(), 2);

  // Same row: no row change; another column becomes current.
  log.clear();
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, Centre(3, 3));
  EXPECT_EQ(log, (std::vector<std::string>{"right 3,3 at r3c3"}));

  // Below the last row, on the header and on the footer: nothing.
  log.clear();
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, Centre(8, 1));
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, grid->HeaderRect(1).center());
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, grid->FooterRect(1).center());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(source.CurrentRow(), 3);

  // On the record selector: the row, and the current column stays.
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, Centre(1, 0));
  EXPECT_EQ(log, (std::vector<std::string>{"row 1", "right 1,3 at r1c3"}));
}

TEST_F(GridInputTest, KeysMoveTheRowAndRunTheRowChange) {
  kit::ArraySource source(NumberedRows(50, 2));
  grid->AddColumn("A", 60);
  grid->AddColumn("B", 60);
  grid->SetSource(&source);
  int page = grid->RowsShown();
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    long row;
  };
  const Step steps[] = {
      {Qt::Key_Down, {}, 2},   {Qt::Key_PageDown, {}, 2 + page},
      {Qt::Key_PageUp, {}, 2}, {Qt::Key_Up, {}, 1},
      {Qt::Key_Up, {}, 1},     {Qt::Key_End, Qt::ControlModifier, 50},
      {Qt::Key_Down, {}, 50},  {Qt::Key_Home, Qt::ControlModifier, 1},
  };
  long before = 1;
  for (const Step& s : steps) {
    log.clear();
    QTest::keyClick(grid.get(), s.key, s.mods);
    EXPECT_EQ(source.CurrentRow(), s.row) << s.key;
    EXPECT_EQ(log.size(), s.row == before ? 0u : 1u) << s.key;
    EXPECT_GE(grid->SelectedScreenRow(), 1);
    EXPECT_LE(grid->SelectedScreenRow(), page);
    before = s.row;
  }
  QTest::keyClick(grid.get(), Qt::Key_Right);
  EXPECT_EQ(grid->CurrentColumn(), 2);
  QTest::keyClick(grid.get(), Qt::Key_Right);
  EXPECT_EQ(grid->CurrentColumn(), 2);
  QTest::keyClick(grid.get(), Qt::Key_Home);
  EXPECT_EQ(grid->CurrentColumn(), 1);
}

TEST_F(GridInputTest, EditEndsWithEnterOrOtherwise) {
  QDialog window;
  window.resize(500, 400);
  grid->setParent(&window);
  grid->resize(400, 300);
  window.show();
  grid->setFocus();

  kit::ArraySource source({{"one", "first   "}, {"two", "second"}});
  grid->AddColumn("Fixed", 60);
  grid->AddColumn("Note", 120);
  grid->Column(2).editable = true;
  std::vector<std::pair<std::string, bool>> edits;
  grid->Column(2).postEdit = [&](const std::string& text, bool enter) {
    edits.push_back({text, enter});
  };
  grid->SetSource(&source);

  // Enter on a column that is not editable opens nothing.
  QTest::keyClick(grid.get(), Qt::Key_Return);
  EXPECT_FALSE(grid->IsEditing());

  struct Case {
    Qt::Key end;
    bool enter;
  };
  for (Case c : {Case{Qt::Key_Return, true}, Case{Qt::Key_Escape, false}}) {
    edits.clear();
    grid->SetCurrentColumn(2);
    QTest::keyClick(grid.get(), Qt::Key_Return);
    ASSERT_TRUE(grid->IsEditing());
    QLineEdit* editor = grid->Editor();
    EXPECT_EQ(editor->text(), "first");             // the field's padding is not edited
    editor->insert(QString::fromUtf8("\xC3\xA9"));  // é: Windows-1252 E9 reaches the hook
    QTest::keyClick(editor, c.end);
    EXPECT_FALSE(grid->IsEditing());
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].first, "first\xE9");
    EXPECT_EQ(edits[0].second, c.enter);
    EXPECT_TRUE(window.isVisible());  // Escape ended the edit, not the window
  }

  // A click elsewhere ends it too, not by Enter.
  edits.clear();
  QTest::keyClick(grid.get(), Qt::Key_Return);
  ASSERT_TRUE(grid->IsEditing());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, Centre(2, 1));
  EXPECT_FALSE(grid->IsEditing());
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_FALSE(edits[0].second);

  // Double click on the current editable cell opens the editor.
  grid->SetCurrentColumn(2);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, Centre(2, 2));
  EXPECT_TRUE(grid->IsEditing());
  grid->setParent(nullptr);
}

TEST_F(GridInputTest, TooltipOnlyOverTheCurrentRow) {
  kit::ArraySource source(NumberedRows(3, 2));
  grid->AddColumn("A", 60);
  grid->AddColumn("B", 60);
  grid->Column(2).tooltip = "select\r\nwith\r\nright mouseclick";
  grid->SetSource(&source);
  grid->GoToRow(2);

  // Whether the grid takes the tooltip event, and the text it shows. The
  // cases that show nothing come first: a shown tip does not hide at once.
  auto tipAt = [&](long row, int column) {
    QPoint pos = Centre(row, column);
    QHelpEvent help(QEvent::ToolTip, pos, grid->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(grid->viewport(), &help);
    return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tipAt(1, 2), "");
  EXPECT_EQ(tipAt(2, 1), "");
  EXPECT_FALSE(QToolTip::isVisible());
  EXPECT_EQ(tipAt(2, 2), "select\nwith\nright mouseclick");
}

TEST_F(GridInputTest, BandAndSelectorTakeNoHeaderClicks) {
  kit::ArraySource source(NumberedRows(3, 3));
  for (int i = 0; i < 3; ++i) grid->AddColumn("H", 60);
  grid->SetRecordSelector(true, 40);
  QRect headerWithoutBand = grid->HeaderRect(1);
  grid->SetGroupHeader(1, 2, "band");
  // The band takes a header's height above the headers.
  EXPECT_EQ(grid->HeaderRect(1), headerWithoutBand.translated(0, grid->HeaderHeight()));
  std::vector<int> clicks;
  grid->SetOnHeaderClick([&](int column) { clicks.push_back(column); });
  grid->SetSource(&source);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    QPoint(grid->HeaderRect(1).center().x(), 3));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->HeaderRect(0).center());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->HeaderRect(3).center());
  EXPECT_EQ(clicks, (std::vector<int>{3}));
  EXPECT_EQ(grid->GroupHeaderText(), "band");
}

}  // namespace
}  // namespace gridtest
