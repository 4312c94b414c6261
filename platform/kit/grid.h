// The kit's data grid: columns over a GridSource, painted by the grid itself.
//
// The grid keeps no rows. The source's current row is the grid's current row;
// at every paint the grid walks the visible rows only (from the first shown
// row, one step at a time) and puts the source back on its current row, so a
// table of any size scrolls at the same speed and the data shown is always
// what the source holds now.
//
// Columns are numbered from 1 in creation order. Colours are COLORREF values
// (0x00BBGGRR); texts are Windows-1252.
#pragma once

#include <QAbstractScrollArea>
#include <QPixmap>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/colorref.h"
#include "platform/kit/grid_source.h"

class QLabel;
class QLineEdit;

namespace kit {

// Text and background colour of a cell.
struct GridColors {
  ColorRef text = 0;
  ColorRef back = 0xFFFFFF;
  friend bool operator==(const GridColors&, const GridColors&) = default;
};

// What a data callback gives for a cell: its text, or a picture number into
// the column's picture list (1-based; 0 = none). A cell may have both.
struct GridCell {
  std::string text;
  int picture = 0;
};

class GridColumn {
 public:
  std::string header;  // shown centred
  int width = 80;
  std::string footer;
  Qt::Alignment align = Qt::AlignLeft;  // of the text in data cells
  // Source value shown when there is no data callback (0: the column number).
  int field = 0;
  std::function<GridCell()> data;  // runs with the source on the row painted
  // Bitmap files of the picture numbers 1, 2, ...; "" is the empty picture.
  std::vector<std::string> pictures;
  bool picturesLeft = false;  // pictures at the left edge instead of centred
  // Paints the cell instead of the text and picture (after its background).
  std::function<void(QPainter& painter, const QRect& rect, const GridColumn& column)> painter;
  // Shown while the mouse is over this column's cell of the current row.
  std::string tooltip;
  // The cell's colours, asked for every cell painted.
  std::function<GridColors()> colors;
  std::string sortTag;  // order a header click sorts by; "" = none
  bool editable = false;
  // End of an in-place edit: the edited text and whether Enter ended it.
  std::function<void(const std::string& text, bool enter)> postEdit;

  // Picture n of the list, loaded on first use; a null pixmap when n is out
  // of range, the name is empty or the file does not load.
  const QPixmap& Picture(int n) const;
  // Draws picture n scaled into `box` (nothing for a null picture).
  void DrawPicture(QPainter& painter, const QRect& box, int n) const;

 private:
  mutable std::map<int, QPixmap> loaded_;
};

class Grid : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // Highlighting of the current row: only the current cell; the whole row in
  // the selected colours; the row in the focused-row colours with the current
  // cell in the selected colours.
  enum class Marquee { Cell, Row, RowAndCell };
  // Typing: ignored; incremental seek in the current order; incremental filter.
  enum class SeekMode { None = 0, SeekBar = 1, Filter = 2 };

  explicit Grid(QWidget* parent = nullptr);
  ~Grid() override;

  // The rows; not owned. nullptr shows no rows.
  void SetSource(GridSource* source);
  GridSource* Source() const { return source_; }

  GridColumn& AddColumn(std::string header, int width);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  GridColumn& Column(int n) { return *columns_.at(n - 1); }

  // Layout.
  void SetFrozenColumns(int n);  // the first n columns stay when scrolling sideways
  void SetRowHeight(int pixels);
  void SetHeaderHeight(int pixels);
  int RowHeight() const { return rowHeight_; }
  int HeaderHeight() const { return headerHeight_; }
  void SetFooterVisible(bool on);
  // A band over columns first .. last above their headers.
  void SetGroupHeader(int first, int last, std::string text);
  void SetGroupHeaderText(std::string text);
  const std::string& GroupHeaderText() const { return groupText_; }
  // The record selector: a column at the left edge showing each row's
  // position, with the row count in its footer.
  void SetRecordSelector(bool on, int width = 50);
  void SetRecordSelectorHeader(std::string text, std::string pictureFile = {});
  void SetRecordSelectorColor(ColorRef color);

  // Colours.
  void SetMarquee(Marquee style);
  void SetDefaultColors(GridColors colors);  // cells of columns without a colour callback
  void SetFocusedRowColors(std::function<GridColors()> colors);
  void SetSelectedColors(std::function<GridColors()> colors);
  void SetEditColors(GridColors colors);  // cell editor and seek bar

  // Behaviour.
  void SetAutoSort(bool on);  // a header click sorts by the column's tag
  void SetSeekMode(SeekMode mode);
  SeekMode GetSeekMode() const { return seekMode_; }
  void SetSoftSeek(bool on) { softSeek_ = on; }
  const std::string& SeekText() const { return seekText_; }
  // Sets the search text without seeking or filtering (shown at once).
  void SetSeekText(std::string text);
  // A label that shows the search text; not owned.
  void SetSeekLabel(QLabel* label);

  // Hooks. Row change runs after every change of the current row (keys,
  // mouse, seek, filter, program moves through the grid).
  void SetOnRowChange(std::function<void()> hook) { onRowChange_ = std::move(hook); }
  // After a click on a column header (and its sort); the column number.
  void SetOnHeaderClick(std::function<void(int column)> hook) { onHeaderClick_ = std::move(hook); }
  // After a click on a data cell has made it current.
  void SetOnLeftClick(std::function<void(long row, int column)> hook) {
    onLeftClick_ = std::move(hook);
  }
  void SetOnRightClick(std::function<void(long row, int column)> hook) {
    onRightClick_ = std::move(hook);
  }

  // Position of the row being painted while painting, else of the current row.
  long KeyNo();
  long KeyCount();
  // The row being painted (while painting) or the current row is deleted.
  bool RowDeleted();
  int CurrentColumn() const { return currentColumn_; }
  void SetCurrentColumn(int column);
  // The column shows the sort mark: its tag is the source's current order.
  bool ShowsSortMark(int column);
  bool IsPainting() const { return paintRow_ != 0; }

  // Moves (each runs the row change when the row changes).
  void GoTop();
  void GoBottom();
  void GoUp();
  void GoDown();
  void PageUp();
  void PageDown();
  void GoToRow(long row);
  // Shows the current row on screen row n (1-based), limited to the rows shown.
  void SetSelectedScreenRow(int n);
  int SelectedScreenRow();
  long TopRow() const { return topRow_; }
  int RowsShown() const;  // whole rows that fit

  // Re-reads the source (row count, order, current row, which it brings
  // into view) and repaints.
  void Refresh();

  // In-place editing of the current cell (an editable column only).
  void EditCurrentCell();
  bool IsEditing() const { return editor_ != nullptr; }
  QLineEdit* Editor() const { return editor_; }

  // Geometry in viewport pixels, for the program and for tests. Columns are
  // 1-based, 0 is the record selector; rows are positions (not screen rows).
  QRect CellRect(long row, int column);
  QRect HeaderRect(int column);
  QRect FooterRect(int column);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Hit {
    enum Area { None, Band, Header, Data, Footer } area = None;
    long row = 0;
    int column = 0;  // 0: record selector; -1: right of the last column
  };

  int BandHeight() const;
  int DataTop() const;
  int DataBottom() const;
  int FooterHeight() const;
  int SelectorWidth() const;
  int FrozenWidth() const;
  int ColumnLeft(int column) const;  // viewport x, after the sideways scroll
  Hit HitAt(const QPoint& pos);
  int SortedColumn();

  void UpdateScrollBars(long count);
  void EnsureVisible(long row, long count);
  // Runs the row change when the current row is no longer `before`.
  void AfterMove(uint64_t before, bool always = false);
  void MoveBy(long delta);
  void SeekKey(const std::string& text);
  void FilterKey(const std::string& text);
  void ShowSeekText();
  void DropStaleSeekText();
  void FinishEdit(bool enter);

  void PaintHeaders(QPainter& p, long count);
  void PaintFooters(QPainter& p, long count);
  void PaintRows(QPainter& p, long count);
  void PaintRow(QPainter& p, long row, bool current);
  void PaintSelectorCell(QPainter& p, const QRect& rect, long row, bool current);
  void PaintCell(QPainter& p, const QRect& rect, const GridColumn& column, int number,
                 bool current);
  GridColors CellColors(const GridColumn& column, int number, bool currentRow);

  GridSource* source_ = nullptr;
  std::vector<std::unique_ptr<GridColumn>> columns_;
  int frozen_ = 0;
  int rowHeight_ = 20;
  int headerHeight_ = 22;
  bool footer_ = false;
  int groupFirst_ = 0, groupLast_ = 0;
  std::string groupText_;
  bool selector_ = false;
  int selectorWidth_ = 50;
  std::string selectorText_;
  std::string selectorPictureFile_;
  QPixmap selectorPicture_;
  ColorRef selectorColor_ = 0xF0F0F0;

  Marquee marquee_ = Marquee::Row;
  GridColors defaultColors_{0x000000, 0xFFFFFF};
  std::function<GridColors()> focusedRowColors_;
  std::function<GridColors()> selectedColors_;
  GridColors editColors_{0x000000, 0xFFFFFF};

  bool autoSort_ = false;
  SeekMode seekMode_ = SeekMode::None;
  bool softSeek_ = false;
  std::string seekText_;
  uint64_t seekRow_ = 0;  // the row the seek bar's search found
  QLabel* seekLabel_ = nullptr;

  std::function<void()> onRowChange_;
  std::function<void(int)> onHeaderClick_;
  std::function<void(long, int)> onLeftClick_;
  std::function<void(long, int)> onRightClick_;

  long topRow_ = 1;
  int currentColumn_ = 1;
  long paintRow_ = 0;  // row being painted, 0 outside painting
  int hOffset_ = 0;    // sideways scroll of the unfrozen columns, pixels
  bool syncingBars_ = false;

  QLineEdit* editor_ = nullptr;
  int editColumn_ = 0;
  bool finishing_ = false;
};

}  // namespace kit
