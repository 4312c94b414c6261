// What the grid reads and paints: visible rows only, data and colour
// callbacks per cell, pictures, painters, frozen columns.
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <cstdio>
#include <map>

#include "tests/grid/grid_fixture.h"
#include "tests/support/child.h"

namespace gridtest {
namespace {

// Counts what the grid asks of the rows it shows.
class CountingSource : public kit::ArraySource {
 public:
  using ArraySource::ArraySource;
  // Both ways of moving add to one counter, so a bound on it holds whether the grid jumps to a row
  // or steps to the next.
  void GoToRow(long n) override {
    ++moves;
    ArraySource::GoToRow(n);
  }
  bool NextRow() override {
    ++moves;
    return ArraySource::NextRow();
  }
  std::string Cell(int n) override {
    ++cells;
    return ArraySource::Cell(n);
  }
  long moves = 0, cells = 0;
};

// Pixels just inside a cell's top-left corner: its background, clear of the
// text and of the grid lines.
QColor Back(const QImage& image, const QRect& cell) {
  return image.pixelColor(cell.topLeft() + QPoint(1, 1));
}

// Column 1's data callback logs key number and cell text together, so a key number that drifted
// from the row being read would show in seen.
TEST_F(GridTest, ShowsTheVisibleRowsOnlyAndKeepsTheCurrentRow) {
  CountingSource source(NumberedRows(200000, 3));
  for (int i = 0; i < 3; ++i) grid->AddColumn("H", 60);
  std::vector<std::string> seen;
  grid->Column(2).data = [&] { return kit::GridCell{source.Cell(2), 0}; };
  grid->Column(1).data = [&] {
    seen.push_back(std::to_string(grid->KeyNo()) + "=" + source.Cell(1));
    return kit::GridCell{source.Cell(1), 0};
  };
  grid->SetSource(&source);
  grid->GoToRow(5);

  // Forgets what SetSource and GoToRow cost. seen is not cleared, so its exact size below also
  // relies on no paint having run before this one.
  source.moves = source.cells = 0;
  QElapsedTimer timer;
  timer.start();
  Paint();
  std::printf("paint of 200000 rows: %lld ms\n", static_cast<long long>(timer.elapsed()));
  int shown = grid->RowsShown();
  // Five full rows keep row 5 on screen and make seen[4] a valid index.
  ASSERT_GE(shown, 5);
  // Every row on screen once, in order, with its own key number.
  ASSERT_EQ(seen.size(), static_cast<size_t>(shown + 1));  // the last row is partly visible
  EXPECT_EQ(seen.front(), "1=r1c1");
  EXPECT_EQ(seen[4], "5=r5c1");
  EXPECT_EQ(seen.back(), std::to_string(shown + 1) + "=r" + std::to_string(shown + 1) + "c1");
  // Jumping to the top row, stepping on shown times and jumping back makes shown + 2 moves; the
  // bound leaves one spare.
  EXPECT_LE(source.moves, shown + 3);
  // The callbacks read three cells a row, two in column 1 and one in column 2, which leaves one
  // for column 3.
  EXPECT_LE(source.cells, 4L * (shown + 1));
  EXPECT_EQ(source.CurrentRow(), 5);  // painting put the cursor back

  // The scroll bar runs over key numbers; its end shows the last rows and
  // reads no more than before.
  QScrollBar* bar = grid->verticalScrollBar();
  // Bar value v stands for top row v + 1. With 14 rows shown, for example, the maximum is 199986
  // and the top row 199987, and rows 199987 to 200000 fill the view.
  EXPECT_EQ(bar->maximum(), 200000 - shown);
  bar->setValue(bar->maximum());
  EXPECT_EQ(grid->TopRow(), 200000 - shown + 1);
  seen.clear();
  source.moves = 0;
  Paint();
  EXPECT_EQ(seen.front(),
            std::to_string(200000 - shown + 1) + "=r" + std::to_string(200000 - shown + 1) + "c1");
  EXPECT_EQ(seen.back(), "200000=r200000c1");
  EXPECT_LE(source.moves, shown + 3);
  EXPECT_EQ(source.CurrentRow(), 5);  // scrolling moves the view, not the row

  grid->GoBottom();
  EXPECT_EQ(source.CurrentRow(), 200000);
  EXPECT_EQ(grid->SelectedScreenRow(), shown);
}

TEST_F(GridTest, ColourCallbacksRunForEveryPaintedCell) {
  kit::ArraySource source(NumberedRows(4, 2));
  grid->AddColumn("A", 60);
  grid->AddColumn("B", 60);
  std::map<std::pair<int, long>, int> calls;      // (column, row) -> times
  // A ColorRef has red in its low byte, so 0xFF0000 further down is blue, while QColor takes red,
  // green, blue.
  kit::ColorRef even = 0x0000FF, odd = 0x00FF00;  // red and green
  for (int c = 1; c <= 2; ++c) {
    grid->Column(c).data = [] { return kit::GridCell{}; };
    // c is captured by value because the callback runs after the loop has ended; even and odd by
    // reference, so that a later change reaches the next paint.
    grid->Column(c).colors = [&, c] {
      long row = grid->KeyNo();
      ++calls[{c, row}];
      return kit::GridColors{0, row % 2 == 0 ? even : odd};
    };
  }
  grid->SetSelectedColors([] { return kit::GridColors{0, 0xFF0000}; });  // blue
  grid->SetMarquee(kit::Grid::Marquee::Row);
  grid->SetSource(&source);
  grid->GoToRow(3);

  QImage image = Paint();
  for (int c = 1; c <= 2; ++c)
    for (long row = 1; row <= 4; ++row) EXPECT_EQ((calls[{c, row}]), 1) << c << "," << row;
  // The lookups above may add the eight expected pairs to the map themselves, but no others, so a
  // ninth entry could come only from a callback.
  EXPECT_EQ(calls.size(), 8u);  // nothing for rows that do not exist
  EXPECT_EQ(Back(image, grid->CellRect(2, 1)), QColor(255, 0, 0));
  EXPECT_EQ(Back(image, grid->CellRect(1, 2)), QColor(0, 255, 0));
  EXPECT_EQ(Back(image, grid->CellRect(3, 1)), QColor(0, 0, 255));  // current row
  EXPECT_EQ(Back(image, grid->CellRect(3, 2)), QColor(0, 0, 255));

  // Read again at the next paint: a changed setting shows at once.
  even = 0xFFFFFF;
  image = Paint();
  EXPECT_EQ(Back(image, grid->CellRect(2, 1)), QColor(255, 255, 255));
  EXPECT_EQ((calls[{1, 2}]), 2);
}

TEST_F(GridTest, MarqueeStylesColourTheCurrentRow) {
  // Backgrounds expected in the current row 2: currentCell in column 1, otherCellOfRow in column
  // 2.
  struct Case {
    kit::Grid::Marquee style;
    QColor currentCell, otherCellOfRow;
  };
  const QColor plain(255, 255, 255), selected(0, 0, 255), focusedRow(0, 255, 0);
  const Case cases[] = {
      {kit::Grid::Marquee::Cell, selected, plain},
      {kit::Grid::Marquee::Row, selected, selected},
      {kit::Grid::Marquee::RowAndCell, selected, focusedRow},
  };
  kit::ArraySource source(NumberedRows(3, 2));
  grid->AddColumn("A", 60);
  grid->AddColumn("B", 60);
  grid->SetDefaultColors({0, 0xFFFFFF});
  grid->SetSelectedColors([] { return kit::GridColors{0, 0xFF0000}; });
  grid->SetFocusedRowColors([] { return kit::GridColors{0, 0x00FF00}; });
  grid->SetSource(&source);
  grid->GoToRow(2);
  grid->SetCurrentColumn(1);
  for (const Case& c : cases) {
    grid->SetMarquee(c.style);
    QImage image = Paint();
    EXPECT_EQ(Back(image, grid->CellRect(2, 1)), c.currentCell) << int(c.style);
    EXPECT_EQ(Back(image, grid->CellRect(2, 2)), c.otherCellOfRow) << int(c.style);
    // Same column as the current cell but another row: no style may colour it.
    EXPECT_EQ(Back(image, grid->CellRect(1, 1)), plain) << int(c.style);
  }
}

TEST_F(GridTest, PicturesAndPainters) {
  std::string dir = testsupport::MakeTempDir();
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  ASSERT_TRUE(red.save(QString::fromStdString(dir + "red.BMP"), "BMP"));  // any case

  kit::ArraySource source({{"0"}, {"1"}, {"2"}});
  grid->AddColumn("Centred", 40);
  grid->AddColumn("Left", 40);
  grid->AddColumn("Painted", 60);
  for (int c = 1; c <= 2; ++c) {
    // Picture numbers count from 1: number 1 is the empty name and number 2 the red file, while 0
    // means no picture.
    grid->Column(c).pictures = {"", dir + "Red.bmp"};
    // The cell's second value is the picture number, so rows "0", "1" and "2" ask for none, the
    // empty one and the red one.
    grid->Column(c).data = [&] { return kit::GridCell{"", std::stoi(source.Cell(1))}; };
  }
  grid->Column(2).picturesLeft = true;
  std::vector<QRect> painted;
  grid->Column(3).pictures = {dir + "Red.bmp"};
  // The painter draws number 1 of its own list, in a strip 12 wide that starts 2 from the cell's
  // left: offset 6 falls inside it and offset 30 outside.
  grid->Column(3).painter = [&](QPainter& p, const QRect& rect, const kit::GridColumn& column) {
    painted.push_back(rect);
    column.DrawPicture(p, QRect(rect.left() + 2, rect.top(), 12, rect.height()), 1);
  };
  grid->SetDefaultColors({0, 0xFFFFFF});
  // The current row is painted in these colours; white here keeps the checks for white valid on
  // it.
  grid->SetSelectedColors([] { return kit::GridColors{0, 0xFFFFFF}; });
  grid->SetSource(&source);

  QImage image = Paint();
  const QColor white(255, 255, 255), redColour(255, 0, 0);
  for (long row = 1; row <= 2; ++row) {  // 0: no picture, 1: the empty picture
    EXPECT_EQ(image.pixelColor(grid->CellRect(row, 1).center()), white) << row;
  }
  // The picture is 8 wide in a cell of 40. Centred it covers roughly offsets 16 to 23, so offset 5
  // is white; placed left it must cover offset 5 and stay clear of the right end.
  QRect centred = grid->CellRect(3, 1), left = grid->CellRect(3, 2);
  EXPECT_EQ(image.pixelColor(centred.center()), redColour);
  EXPECT_EQ(image.pixelColor(centred.left() + 5, centred.center().y()), white);
  EXPECT_EQ(image.pixelColor(left.left() + 5, left.center().y()), redColour);
  EXPECT_EQ(image.pixelColor(left.right() - 5, left.center().y()), white);

  ASSERT_EQ(painted.size(), 3u);
  EXPECT_EQ(painted[1], grid->CellRect(2, 3));
  QRect p3 = grid->CellRect(3, 3);
  EXPECT_EQ(image.pixelColor(p3.left() + 6, p3.center().y()), redColour);
  EXPECT_EQ(image.pixelColor(p3.left() + 30, p3.center().y()), white);
}

TEST_F(GridTest, FrozenColumnsStayWhenScrollingSideways) {
  kit::ArraySource source(NumberedRows(3, 6));
  for (int i = 0; i < 6; ++i) grid->AddColumn("H", 100);
  grid->SetRecordSelector(true, 50);
  grid->SetFrozenColumns(2);
  grid->SetSource(&source);
  QRect frozen = grid->HeaderRect(2), third = grid->HeaderRect(3);
  // Selector and columns take 50 + 600 = 650, more than the grid's width of 400, so there is room
  // to scroll by 60.
  ASSERT_GT(grid->horizontalScrollBar()->maximum(), 0);

  grid->horizontalScrollBar()->setValue(60);
  EXPECT_EQ(grid->HeaderRect(2), frozen);
  EXPECT_EQ(grid->HeaderRect(3), third.translated(-60, 0));

  // A click where column 3 lies under the frozen column 2 hits column 2.
  std::vector<int> clicked;
  grid->SetOnLeftClick([&](long, int column) { clicked.push_back(column); });
  // Column 3 now reaches from 60 left of the frozen edge to 40 right of it, so both clicks lie on
  // it, and 5 to the left of the edge the frozen column wins.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    QPoint(frozen.right() - 5, grid->CellRect(2, 2).center().y()));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    QPoint(frozen.right() + 5, grid->CellRect(2, 2).center().y()));
  EXPECT_EQ(clicked, (std::vector<int>{2, 3}));

  // Moving to a column out of view scrolls it in.
  grid->SetCurrentColumn(6);
  QRect sixth = grid->CellRect(1, 6);
  EXPECT_LE(sixth.right(), grid->viewport()->width());
  // Being inside the viewport is not enough: a cell left of this edge would lie under the frozen
  // columns.
  EXPECT_GE(sixth.left(), frozen.right());
}

TEST_F(GridTest, SelectedScreenRowIsLimitedToTheRowsShown) {
  kit::ArraySource source(NumberedRows(100, 1));
  grid->AddColumn("A", 60);
  grid->SetSource(&source);
  int shown = grid->RowsShown();
  struct Case {
    long current;
    int asked, expected;
  };
  // Row 50 can stand anywhere on screen, so 1000 is cut to shown and 0 raised to 1. Row 2 has one
  // row above it and can't stand lower than screen row 2, whatever is asked.
  const Case cases[] = {{50, 3, 3}, {50, 1000, shown}, {2, 5, 2}, {50, 0, 1}};
  for (const Case& c : cases) {
    source.GoToRow(c.current);
    grid->SetSelectedScreenRow(c.asked);
    EXPECT_EQ(grid->SelectedScreenRow(), c.expected) << c.current << " " << c.asked;
    EXPECT_EQ(source.CurrentRow(), c.current);
  }
}

}  // namespace
}  // namespace gridtest
