/*
 * Shows a source's records as rows and turns keys and clicks into moves of that source, whose
 * current row is also the grid's selected row. A move notes the bookmark, positions the source,
 * scrolls through EnsureVisible and ends in AfterMove, which repaints and reports a changed row.
 * Painting borrows the same source: PaintRows walks it row by row, so the column callbacks read
 * the row being drawn, then returns it to its bookmark. Rows and columns count from 1; column 0
 * stands for the record selector and row 0 for no current row.
 */
#include "platform/kit/grid.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

#include "platform/kit/colorref.h"
#include "platform/kit/qt_text.h"
#include "platform/os/files.h"

namespace kit {
namespace {

// Bitmap names are matched without regard to case, as they were on Windows.
QPixmap LoadPicture(const std::string& path) {
  QPixmap pixmap;
  if (!path.empty()) pixmap.load(FromCp1252(os::ResolveNoCase(path)));
  return pixmap;
}

const QColor kLineColor(0xC8, 0xC8, 0xC8);
const QColor kHeaderBack(0xF0, 0xF0, 0xF0);

// Folds the letters a to z only; bytes above 127 must match exactly. The sizes are compared first
// because std::equal is given no end for `b`.
bool SameTag(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; };
           return up(x) == up(y);
         });
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

// Loads a picture on first use and keeps the result under its number. Numbers outside the list and
// files that fail to load are kept too, as null pixmaps, so a repaint does not go back to the disk
// for them.
const QPixmap& GridColumn::Picture(int n) const {
  auto it = loaded_.find(n);
  if (it == loaded_.end()) {
    bool listed = n >= 1 && n <= static_cast<int>(pictures.size());
    it = loaded_.emplace(n, listed ? LoadPicture(pictures[n - 1]) : QPixmap()).first;
  }
  return it->second;
}

void GridColumn::DrawPicture(QPainter& painter, const QRect& box, int n) const {
  const QPixmap& pixmap = Picture(n);
  if (!pixmap.isNull()) painter.drawPixmap(box, pixmap);
}

Grid::Grid(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Without tracking, the viewport would get mouse moves only while a button is held.
  viewport()->setMouseTracking(true);
  // Qt then skips erasing the viewport before a paint, which relies on paintEvent filling the
  // whole rectangle itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

Grid::~Grid() = default;

void Grid::SetSource(GridSource* source) {
  // The edit is cancelled while the old source is still in place, since FinishEdit may run the
  // column's postEdit callback.
  if (editor_) FinishEdit(false);
  source_ = source;
  // Row 1 is only a starting point: Refresh scrolls on from it if the new source stands on a row
  // further down.
  topRow_ = 1;
  Refresh();
}

GridColumn& Grid::AddColumn(std::string header, int width) {
  // Each column is a separate heap object, so the reference returned here stays good when later
  // columns make the list grow.
  auto column = std::make_unique<GridColumn>();
  column->header = std::move(header);
  column->width = width;
  columns_.push_back(std::move(column));
  Refresh();
  return *columns_.back();
}

void Grid::SetFrozenColumns(int n) {
  frozen_ = std::max(0, n);
  Refresh();
}

void Grid::SetRowHeight(int pixels) {
  // The height divides in RowsShown, HitAt and PaintRows, so it must not reach 0.
  rowHeight_ = std::max(1, pixels);
  Refresh();
}

void Grid::SetHeaderHeight(int pixels) {
  headerHeight_ = std::max(1, pixels);
  Refresh();
}

void Grid::SetFooterVisible(bool on) {
  footer_ = on;
  Refresh();
}

void Grid::SetGroupHeader(int first, int last, std::string text) {
  groupFirst_ = first;
  groupLast_ = last;
  groupText_ = std::move(text);
  Refresh();
}

void Grid::SetGroupHeaderText(std::string text) {
  groupText_ = std::move(text);
  // A new text changes no measurements, so a repaint is enough; SetGroupHeader can add or remove
  // the band and needs the full Refresh.
  viewport()->update();
}

void Grid::SetRecordSelector(bool on, int width) {
  selector_ = on;
  selectorWidth_ = width;
  Refresh();
}

void Grid::SetRecordSelectorHeader(std::string text, std::string pictureFile) {
  selectorText_ = std::move(text);
  selectorPictureFile_ = std::move(pictureFile);
  selectorPicture_ = LoadPicture(selectorPictureFile_);
  viewport()->update();
}

void Grid::SetRecordSelectorColor(ColorRef color) {
  selectorColor_ = color;
  viewport()->update();
}

void Grid::SetMarquee(Marquee style) {
  marquee_ = style;
  viewport()->update();
}

void Grid::SetDefaultColors(GridColors colors) {
  defaultColors_ = colors;
  viewport()->update();
}

void Grid::SetFocusedRowColors(std::function<GridColors()> colors) {
  focusedRowColors_ = std::move(colors);
  viewport()->update();
}

void Grid::SetSelectedColors(std::function<GridColors()> colors) {
  selectedColors_ = std::move(colors);
  viewport()->update();
}

void Grid::SetEditColors(GridColors colors) {
  editColors_ = colors;
  viewport()->update();
}

void Grid::SetAutoSort(bool on) {
  autoSort_ = on;
}

void Grid::SetSeekMode(SeekMode mode) {
  seekMode_ = mode;
  seekText_.clear();
  ShowSeekText();
}

void Grid::SetSeekText(std::string text) {
  seekText_ = std::move(text);
  // The text is tied to the row the source stands on now; DropStaleSeekText clears it in seek-bar
  // mode once the bookmark differs.
  seekRow_ = source_ ? source_->Bookmark() : 0;
  ShowSeekText();
}

void Grid::SetSeekLabel(QLabel* label) {
  seekLabel_ = label;
  ShowSeekText();
}

void Grid::ShowSeekText() {
  if (seekLabel_) seekLabel_->setText(FromCp1252(seekText_));
  viewport()->update();
}

long Grid::KeyNo() {
  // While PaintRows is at work this is the number of the row being drawn, so a column callback can
  // show it without making the source work out its position.
  if (paintRow_ != 0) return paintRow_;
  return source_ ? source_->CurrentRow() : 0;
}

long Grid::KeyCount() {
  return source_ ? source_->RowCount() : 0;
}

bool Grid::RowDeleted() {
  return source_ && source_->Deleted();
}

void Grid::SetCurrentColumn(int column) {
  if (columns_.empty()) return;
  // The empty list was turned away above because std::clamp needs its upper bound to be no less
  // than 1.
  currentColumn_ = std::clamp(column, 1, ColumnCount());
  // Bring an unfrozen current column into view sideways.
  if (currentColumn_ > frozen_) {
    // Adding the offset back gives the unscrolled position. With a selector of 20, no frozen
    // columns, widths of 100 and a viewport of 320, column 4 runs from 320 to 420 and the view
    // holds 300. At offset 0 its right edge, 400 past the selector, is beyond 300, so the bar goes
    // to 100. Setting the bar updates hOffset_ through scrollContentsBy.
    int left = ColumnLeft(currentColumn_) + hOffset_;
    int right = left + Column(currentColumn_).width;
    int viewLeft = SelectorWidth() + FrozenWidth();
    int viewWidth = viewport()->width() - viewLeft;
    if (left - viewLeft < hOffset_)
      horizontalScrollBar()->setValue(left - viewLeft);
    else if (right - viewLeft > hOffset_ + viewWidth)
      horizontalScrollBar()->setValue(right - viewLeft - viewWidth);
  }
  viewport()->update();
}

// Gives the first column whose tag matches the active order, or 0 when there is no source, no
// order or no such column.
int Grid::SortedColumn() {
  if (!source_) return 0;
  std::string tag = source_->OrderTag();
  if (tag.empty()) return 0;
  for (int i = 1; i <= ColumnCount(); ++i)
    if (SameTag(Column(i).sortTag, tag)) return i;
  return 0;
}

bool Grid::ShowsSortMark(int column) {
  // An untagged column is ruled out here, because its empty tag would otherwise equal the empty
  // tag of a source without an order.
  if (column < 1 || column > ColumnCount() || Column(column).sortTag.empty() || !source_)
    return false;
  return SameTag(Column(column).sortTag, source_->OrderTag());
}

// ---- geometry ----

int Grid::BandHeight() const {
  // The group band takes the height of one header row, and exists only while a group is set.
  return groupFirst_ > 0 ? headerHeight_ : 0;
}
int Grid::DataTop() const {
  return BandHeight() + headerHeight_;
}
int Grid::FooterHeight() const {
  return footer_ ? headerHeight_ : 0;
}
int Grid::DataBottom() const {
  return viewport()->height() - FooterHeight();
}
int Grid::SelectorWidth() const {
  return selector_ ? selectorWidth_ : 0;
}

int Grid::FrozenWidth() const {
  int width = 0;
  for (int i = 0; i < std::min(frozen_, ColumnCount()); ++i) width += columns_[i]->width;
  return width;
}

// Frozen columns keep their place; the others shift left by hOffset_ and may get a position under
// the frozen ones or below zero. Code that draws or hit-tests them must clip for that.
int Grid::ColumnLeft(int column) const {
  int x = SelectorWidth();
  for (int i = 0; i < column - 1 && i < ColumnCount(); ++i) x += columns_[i]->width;
  return column > frozen_ ? x - hOffset_ : x;
}

int Grid::RowsShown() const {
  // Counts whole rows only: 205 pixels at 20 a row give 10. The minimum of 1 keeps paging and the
  // scroll range working in a window too low for one row.
  return std::max(1, (DataBottom() - DataTop()) / rowHeight_);
}

QRect Grid::CellRect(long row, int column) {
  // With topRow_ at 10, row 12 lies two row heights below DataTop. Rows outside the view get a
  // rectangle too, above or below the data area.
  int y = DataTop() + static_cast<int>(row - topRow_) * rowHeight_;
  if (column == 0) return QRect(0, y, SelectorWidth(), rowHeight_);
  return QRect(ColumnLeft(column), y, Column(column).width, rowHeight_);
}

QRect Grid::HeaderRect(int column) {
  if (column == 0) return QRect(0, BandHeight(), SelectorWidth(), headerHeight_);
  return QRect(ColumnLeft(column), BandHeight(), Column(column).width, headerHeight_);
}

QRect Grid::FooterRect(int column) {
  if (column == 0) return QRect(0, DataBottom(), SelectorWidth(), FooterHeight());
  return QRect(ColumnLeft(column), DataBottom(), Column(column).width, FooterHeight());
}

// The vertical position decides the area and the row, the horizontal one the column: 0 for the
// selector, -1 for no column. The row is not checked against the row count, so a click below the
// last record yields a number past it, which the callers must reject.
Grid::Hit Grid::HitAt(const QPoint& pos) {
  Hit hit;
  int y = pos.y();
  if (y < BandHeight())
    hit.area = Hit::Band;
  else if (y < DataTop())
    hit.area = Hit::Header;
  else if (footer_ && y >= DataBottom())
    hit.area = Hit::Footer;
  else
    hit.area = Hit::Data;
  if (hit.area == Hit::Data) hit.row = topRow_ + (y - DataTop()) / rowHeight_;

  int x = pos.x();
  hit.column = -1;
  if (x < SelectorWidth()) {
    hit.column = 0;
    return hit;
  }
  int unfrozenLeft = SelectorWidth() + FrozenWidth();
  for (int i = 1; i <= ColumnCount(); ++i) {
    if (i > frozen_ && x < unfrozenLeft) break;  // hidden under the frozen columns
    int left = ColumnLeft(i);
    if (x >= left && x < left + Column(i).width) {
      hit.column = i;
      break;
    }
  }
  return hit;
}

// ---- moving ----

void Grid::UpdateScrollBars(long count) {
  // Changing a range or value makes Qt call scrollContentsBy, which would cancel an open edit and
  // read back bars that are only half set. The flag holds it off until both bars agree.
  syncingBars_ = true;
  // For 100 rows with 10 shown, the last possible top row is 91 and the bar runs from 0 to 90, one
  // less than the row numbers. An empty source gives 1 and a range of 0 to 0.
  long maxTop = std::max(1L, count - RowsShown() + 1);
  topRow_ = std::clamp(topRow_, 1L, maxTop);
  QScrollBar* v = verticalScrollBar();
  v->setRange(0, static_cast<int>(maxTop - 1));
  v->setPageStep(RowsShown());
  v->setSingleStep(1);
  v->setValue(static_cast<int>(topRow_ - 1));

  int unfrozen = 0;
  for (int i = frozen_; i < ColumnCount(); ++i) unfrozen += columns_[i]->width;
  int avail = std::max(0, viewport()->width() - SelectorWidth() - FrozenWidth());
  QScrollBar* h = horizontalScrollBar();
  h->setRange(0, std::max(0, unfrozen - avail));
  h->setPageStep(std::max(1, avail));
  h->setSingleStep(20);
  // Read back because a shrunken range may have pulled the bar's value down.
  hOffset_ = h->value();
  syncingBars_ = false;
}

void Grid::EnsureVisible(long row, long count) {
  // Scrolls no further than needed: with 10 rows shown from row 1, row 15 makes row 6 the top. Row
  // 0 leaves the top as it is, and the bars are still fitted to the count.
  if (row >= 1) {
    if (row < topRow_)
      topRow_ = row;
    else if (row >= topRow_ + RowsShown())
      topRow_ = row - RowsShown() + 1;
  }
  UpdateScrollBars(count);
}

void Grid::DropStaleSeekText() {
  // The seek bar names the row its search found; once the grid stands on
  // another row (a command moved it, a click chose another), it names none.
  if (seekMode_ == SeekMode::SeekBar && !seekText_.empty() && source_ &&
      source_->Bookmark() != seekRow_)
    SetSeekText({});
}

void Grid::AfterMove(uint64_t before, bool always) {
  DropStaleSeekText();
  viewport()->update();
  // The owner is told only when the bookmark differs from the one taken before the move, or when
  // the caller insists. This comes last, so the callback finds the grid already settled on its new
  // row.
  if (source_ && (always || source_->Bookmark() != before) && onRowChange_) onRowChange_();
}

void Grid::MoveBy(long delta) {
  if (!source_) return;
  long count = source_->RowCount();
  if (count == 0) return;
  uint64_t before = source_->Bookmark();
  long current = source_->CurrentRow();
  if (current == 0) current = count + 1;  // at the end of file
  // From the end of a 50-row source the start is 51, so one step up lands on row 50, and a step
  // down is clamped to row 50 as well.
  long target = std::clamp(current + delta, 1L, count);
  source_->GoToRow(target);
  EnsureVisible(target, count);
  AfterMove(before);
}

void Grid::GoTop() {
  GoToRow(1);
}

void Grid::GoBottom() {
  // An empty source gives 0, and GoToRow returns before clamping it.
  GoToRow(KeyCount());
}

void Grid::GoUp() {
  MoveBy(-1);
}

void Grid::GoDown() {
  MoveBy(1);
}

void Grid::PageUp() {
  MoveBy(-RowsShown());
}

void Grid::PageDown() {
  MoveBy(RowsShown());
}

void Grid::GoToRow(long row) {
  if (!source_) return;
  long count = source_->RowCount();
  if (count == 0) return;
  uint64_t before = source_->Bookmark();
  row = std::clamp(row, 1L, count);
  source_->GoToRow(row);
  EnsureVisible(row, count);
  AfterMove(before);
}

void Grid::SetSelectedScreenRow(int n) {
  if (!source_) return;
  long count = source_->RowCount();
  long current = source_->CurrentRow();
  if (current == 0) return;
  n = std::clamp(n, 1, RowsShown());
  topRow_ = current - (n - 1);
  UpdateScrollBars(count);
  viewport()->update();
}

int Grid::SelectedScreenRow() {
  long current = source_ ? source_->CurrentRow() : 0;
  // The result can be below 1 or above RowsShown when the bars have scrolled the current row out
  // of view.
  return current == 0 ? 0 : static_cast<int>(current - topRow_ + 1);
}

void Grid::Refresh() {
  // The source may now be another table or order: show its current row.
  if (source_)
    EnsureVisible(source_->CurrentRow(), source_->RowCount());
  else
    UpdateScrollBars(0);
  DropStaleSeekText();
  viewport()->update();
}

void Grid::scrollContentsBy(int, int) {
  // Only scrolling by the user or by SetCurrentColumn gets past this point. It moves the view and
  // leaves the source on its row.
  if (syncingBars_) return;
  // The editor sits at fixed viewport coordinates and would end up over another cell.
  if (editor_) FinishEdit(false);
  topRow_ = verticalScrollBar()->value() + 1;
  hOffset_ = horizontalScrollBar()->value();
  viewport()->update();
}

void Grid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new size changes the number of rows shown and the sideways range, and may push the current
  // row out of view.
  Refresh();
}

// ---- typing ----

void Grid::SeekKey(const std::string& text) {
  uint64_t before = source_->Bookmark();
  // The caller must have checked source_. A soft seek that finds no exact match still counts as a
  // hit if it stops on a row. On a miss the source goes back to its bookmark and seekText_ keeps
  // its old value, so the refused character is dropped.
  bool found = source_->Seek(text, softSeek_);
  if (found || (softSeek_ && source_->CurrentRow() != 0)) {
    seekText_ = text;
    // Must be set before AfterMove, which would otherwise take the text for a stale one and clear
    // it.
    seekRow_ = source_->Bookmark();
  } else {
    source_->GoToBookmark(before);
    QApplication::beep();
  }
  ShowSeekText();
  EnsureVisible(source_->CurrentRow(), source_->RowCount());
  AfterMove(before);
}

void Grid::FilterKey(const std::string& text) {
  uint64_t before = source_->Bookmark();
  // Saved for the refused case, so that the view comes back along with the row.
  long oldTop = topRow_;
  if (source_->IncrementalFilter(text)) {
    seekText_ = text;
    source_->GoToRow(1);
    topRow_ = 1;
    ShowSeekText();
    UpdateScrollBars(source_->RowCount());
    // Reported even if the bookmark is unchanged, because the set of rows around it is now
    // different.
    AfterMove(before, true);
    return;
  }
  // Refused: the previous text, its rows and the previous row come back.
  source_->IncrementalFilter(seekText_);
  source_->GoToBookmark(before);
  topRow_ = oldTop;
  EnsureVisible(source_->CurrentRow(), source_->RowCount());
  AfterMove(before);
}

void Grid::keyPressEvent(QKeyEvent* event) {
  bool ctrl = event->modifiers() & Qt::ControlModifier;
  bool moved = true;
  // Keys are tried in a fixed order: moves first, then Enter on an editable column, then the seek
  // or filter text. What none of them takes is ignored and so passed on to the parent widget.
  switch (event->key()) {
    case Qt::Key_Up:
      GoUp();
      break;
    case Qt::Key_Down:
      GoDown();
      break;
    case Qt::Key_PageUp:
      PageUp();
      break;
    case Qt::Key_PageDown:
      PageDown();
      break;
    case Qt::Key_Home:
      ctrl ? GoTop() : SetCurrentColumn(1);
      break;
    case Qt::Key_End:
      ctrl ? GoBottom() : SetCurrentColumn(ColumnCount());
      break;
    case Qt::Key_Left:
      // Going past the first or last column is harmless, as SetCurrentColumn clamps the number.
      SetCurrentColumn(currentColumn_ - 1);
      break;
    case Qt::Key_Right:
      SetCurrentColumn(currentColumn_ + 1);
      break;
    default:
      moved = false;
  }
  if (moved) {
    // AfterMove clears the text only when the row changes, so this covers sideways moves and an Up
    // or Down at the edge of the data.
    if (seekMode_ == SeekMode::SeekBar && !seekText_.empty()) SetSeekText({});
    return;
  }

  int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && currentColumn_ >= 1 &&
      currentColumn_ <= ColumnCount() && Column(currentColumn_).editable) {
    EditCurrentCell();
    return;
  }
  if (seekMode_ == SeekMode::None || !source_) {
    event->ignore();
    return;
  }
  if (key == Qt::Key_Escape) {
    // The first Escape only clears the seek text; with nothing left to clear, the key goes to the
    // parent.
    if (seekMode_ == SeekMode::SeekBar && !seekText_.empty()) {
      SetSeekText({});
      return;
    }
    event->ignore();
    return;
  }
  if (key == Qt::Key_Backspace) {
    // Backspace with no text is swallowed, not passed on.
    if (seekText_.empty()) return;
    std::string shorter = seekText_.substr(0, seekText_.size() - 1);
    // A filter is applied again even when its text has become empty, since its rows must follow
    // the text. A seek text that becomes empty is just cleared, and the row stays.
    if (seekMode_ == SeekMode::Filter) {
      FilterKey(shorter);
    } else if (shorter.empty()) {
      SetSeekText({});
    } else {
      SeekKey(shorter);
    }
    return;
  }
  std::string typed = ToCp1252(event->text());
  // Exactly one Windows-1252 byte is accepted, from 0x20 up and not 0x7F. The cast matters for
  // accented letters: "é" is 0xE9, which a signed char would hold as a negative number and fail
  // the test.
  bool printable = typed.size() == 1 && static_cast<unsigned char>(typed[0]) >= 0x20 &&
                   typed[0] != 0x7F && !ctrl && !(event->modifiers() & Qt::AltModifier);
  if (!printable) {
    event->ignore();
    return;
  }
  if (seekMode_ == SeekMode::Filter) {
    if (typed == "*" || typed == "?") return;
    FilterKey(seekText_ + typed);
  } else {
    SeekKey(seekText_ + typed);
  }
}

// ---- mouse ----

void Grid::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  // Taking the focus normally ends an open edit already, through the editor's FocusOut; this
  // catches an editor that did not have the focus. Either way postEdit runs before the click moves
  // the source.
  if (editor_) FinishEdit(false);
  Hit hit = HitAt(event->position().toPoint());
  bool left = event->button() == Qt::LeftButton;
  bool right = event->button() == Qt::RightButton;

  if (hit.area == Hit::Header && left && hit.column >= 1) {
    GridColumn& column = Column(hit.column);
    if (autoSort_ && source_ && !column.sortTag.empty()) {
      uint64_t before = source_->Bookmark();
      if (source_->SetOrderTag(column.sortTag)) {
        // Text typed for the old order does not carry over to the new one.
        if (seekMode_ == SeekMode::SeekBar) seekText_.clear();
        EnsureVisible(source_->CurrentRow(), source_->RowCount());
      }
      AfterMove(before);
    }
    viewport()->update();
    if (onHeaderClick_) onHeaderClick_(hit.column);
    return;
  }
  if (hit.area != Hit::Data || (!left && !right) || !source_) return;
  long count = source_->RowCount();
  // The space below the last record belongs to no row.
  if (hit.row < 1 || hit.row > count) return;

  uint64_t before = source_->Bookmark();
  // A click on the selector or right of the last column chooses the row and keeps the column.
  if (hit.column >= 1) currentColumn_ = hit.column;
  source_->GoToRow(hit.row);
  EnsureVisible(hit.row, count);
  // The row-change callback runs before the click callbacks, so those find the clicked row already
  // current.
  AfterMove(before);
  int column = hit.column >= 1 ? hit.column : currentColumn_;
  if (left && onLeftClick_) onLeftClick_(hit.row, column);
  if (right && onRightClick_) onRightClick_(hit.row, column);
}

void Grid::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
}

void Grid::mouseDoubleClickEvent(QMouseEvent* event) {
  Hit hit = HitAt(event->position().toPoint());
  // The first press of the pair has normally made this cell current. The comparison stops the edit
  // if a callback has since moved the source or the column elsewhere.
  if (event->button() == Qt::LeftButton && hit.area == Hit::Data && hit.column >= 1 &&
      hit.column == currentColumn_ && source_ && hit.row == source_->CurrentRow())
    EditCurrentCell();
}

bool Grid::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    Hit hit = HitAt(help->pos());
    // Tooltips appear over the current row only, and the cell's rectangle is passed so that Qt
    // hides the tip when the mouse leaves that cell.
    if (hit.area == Hit::Data && hit.column >= 1 && source_ &&
        !Column(hit.column).tooltip.empty() && hit.row == source_->CurrentRow()) {
      QToolTip::showText(help->globalPos(), FromCp1252(Column(hit.column).tooltip), viewport(),
                         CellRect(hit.row, hit.column));
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void Grid::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void Grid::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

// ---- editing ----

void Grid::EditCurrentCell() {
  if (editor_ || !source_ || currentColumn_ < 1 || currentColumn_ > ColumnCount()) return;
  GridColumn& column = Column(currentColumn_);
  long row = source_->CurrentRow();
  if (!column.editable || row == 0) return;
  // Must come before the geometry is set, since scrolling changes where CellRect places the row.
  EnsureVisible(row, source_->RowCount());
  // A column takes its text from its own callback if it has one, else from its field number, and a
  // field of 0 means the column's own position.
  std::string text = column.data ? column.data().text
                                 : source_->Cell(column.field ? column.field : currentColumn_);

  // Kept apart from currentColumn_, so that the text goes to the column it was opened on even if
  // the current one changes.
  editColumn_ = currentColumn_;
  editor_ = new QLineEdit(viewport());
  editor_->setFrame(false);
  QPalette palette = editor_->palette();
  palette.setColor(QPalette::Text, FromColorRef(editColors_.text));
  palette.setColor(QPalette::Base, FromColorRef(editColors_.back));
  editor_->setPalette(palette);
  editor_->setFont(font());
  editor_->setText(FromCp1252(TrimRight(text)));
  editor_->setGeometry(CellRect(row, currentColumn_));
  editor_->installEventFilter(this);
  editor_->show();
  editor_->setFocus(Qt::OtherFocusReason);
}

bool Grid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_) {
    // One key press can arrive first as a ShortcutOverride and then as a KeyPress. Accepting the
    // first keeps window shortcuts from taking the key; the edit ends on the second only.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
      int key = static_cast<QKeyEvent*>(event)->key();
      bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
      if (enter || key == Qt::Key_Escape) {
        // The editor takes these keys: the window must not close or default.
        event->accept();
        if (event->type() == QEvent::KeyPress) FinishEdit(enter);
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      // Losing the focus by any other route counts as a cancel.
      FinishEdit(false);
    }
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

void Grid::FinishEdit(bool enter) {
  // The flag stops a second call while postEdit runs, and keeps an editor opened from within it
  // from being ended by that same pass.
  if (!editor_ || finishing_) return;
  finishing_ = true;
  QLineEdit* editor = editor_;
  // Cleared, and the filter removed, before the editor is hidden: hiding it or moving the focus
  // can send a FocusOut, which would otherwise come back here.
  editor_ = nullptr;
  editor->removeEventFilter(this);
  std::string text = ToCp1252(editor->text());
  editor->hide();
  // This may be running inside one of the editor's own events, so it must outlive the call.
  editor->deleteLater();
  setFocus(Qt::OtherFocusReason);
  // postEdit is called for a cancel too, with `enter` false; the column's callback has to tell the
  // two apart.
  if (editColumn_ >= 1 && editColumn_ <= ColumnCount() && Column(editColumn_).postEdit)
    Column(editColumn_).postEdit(text, enter);
  finishing_ = false;
  viewport()->update();
}

// ---- painting ----

GridColors Grid::CellColors(const GridColumn& column, int number, bool currentRow) {
  // The column's own colours are the base, and the marquee replaces them on the current row only.
  // Marquee::Cell changes one cell, Marquee::Row the whole row, and Marquee::RowAndCell the cell
  // plus, if a callback is set, different colours for the rest of the row.
  GridColors colors = column.colors ? column.colors() : defaultColors_;
  if (!currentRow) return colors;
  bool currentCell = number == currentColumn_;
  auto selected = [&] {
    if (selectedColors_) return selectedColors_();
    return GridColors{static_cast<ColorRef>(ToColorRef(palette().color(QPalette::HighlightedText))),
                      static_cast<ColorRef>(ToColorRef(palette().color(QPalette::Highlight)))};
  };
  switch (marquee_) {
    case Marquee::Cell:
      if (currentCell) colors = selected();
      break;
    case Marquee::Row:
      colors = selected();
      break;
    case Marquee::RowAndCell:
      if (currentCell)
        colors = selected();
      else if (focusedRowColors_)
        colors = focusedRowColors_();
      break;
  }
  return colors;
}

void Grid::PaintCell(QPainter& p, const QRect& rect, const GridColumn& column, int number,
                     bool current) {
  GridColors colors = CellColors(column, number, current);
  p.fillRect(rect, FromColorRef(colors.back));
  if (column.painter) {
    p.save();
    // Intersecting keeps the clip that PaintRow set, so a custom painter cannot draw over the
    // frozen columns; save and restore undo whatever pen or clip it leaves behind.
    p.setClipRect(rect, Qt::IntersectClip);
    column.painter(p, rect, column);
    p.restore();
  } else {
    // The callback is given no row: it reads the one on which PaintRows has placed the source.
    GridCell cell = column.data ? column.data()
                                : GridCell{source_->Cell(column.field ? column.field : number), 0};
    QRect inner = rect.adjusted(3, 0, -3, 0);
    if (cell.picture > 0) {
      const QPixmap& pixmap = column.Picture(cell.picture);
      if (!pixmap.isNull()) {
        // Width and height are limited separately, and the pixmap is scaled to the result. A
        // picture of 32 by 16 in a cell of 20 by 20 is drawn at 20 by 16.
        QSize size = pixmap.size().boundedTo(rect.size());
        int x =
            column.picturesLeft ? inner.left() : rect.left() + (rect.width() - size.width()) / 2;
        int y = rect.top() + (rect.height() - size.height()) / 2;
        p.drawPixmap(QRect(QPoint(x, y), size), pixmap);
      }
    }
    if (!cell.text.empty()) {
      p.setPen(FromColorRef(colors.text));
      p.drawText(inner, static_cast<int>(column.align | Qt::AlignVCenter) | Qt::TextSingleLine,
                 FromCp1252(cell.text));
    }
  }
  // Drawn last and inside the cell, so text and pictures do not cover the grid lines.
  p.setPen(kLineColor);
  p.drawLine(rect.topRight(), rect.bottomRight());
  p.drawLine(rect.bottomLeft(), rect.bottomRight());
}

void Grid::PaintSelectorCell(QPainter& p, const QRect& rect, long row, bool current) {
  p.fillRect(rect, FromColorRef(selectorColor_));
  p.setPen(Qt::black);
  p.drawText(rect.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, QString::number(row));
  if (current) {
    // A small arrow marks the current row.
    int mid = rect.center().y();
    QPainterPath arrow;
    arrow.moveTo(rect.left() + 3, mid - 4);
    arrow.lineTo(rect.left() + 8, mid);
    arrow.lineTo(rect.left() + 3, mid + 4);
    arrow.closeSubpath();
    p.fillPath(arrow, Qt::black);
  }
  p.setPen(kLineColor);
  p.drawLine(rect.topRight(), rect.bottomRight());
  p.drawLine(rect.bottomLeft(), rect.bottomRight());
}

void Grid::PaintRow(QPainter& p, long row, bool current) {
  int unfrozenLeft = SelectorWidth() + FrozenWidth();
  // Holds sideways-scrolled columns to the area right of the frozen ones. Columns wholly outside
  // it are skipped, and their callbacks are not run.
  QRect unfrozenClip(unfrozenLeft, DataTop(), viewport()->width() - unfrozenLeft,
                     DataBottom() - DataTop());
  for (int i = 1; i <= ColumnCount(); ++i) {
    QRect rect = CellRect(row, i);
    if (i <= frozen_) {
      PaintCell(p, rect, Column(i), i, current);
    } else if (rect.right() >= unfrozenLeft && rect.left() < viewport()->width()) {
      p.save();
      p.setClipRect(unfrozenClip);
      PaintCell(p, rect, Column(i), i, current);
      p.restore();
    }
  }
  if (selector_) PaintSelectorCell(p, CellRect(row, 0), row, current);
}

void Grid::PaintRows(QPainter& p, long count) {
  if (count == 0 || !source_) return;
  // The current row is known by its bookmark: its position would cost a
  // count through the order on a filtered table.
  uint64_t keep = source_->Bookmark();
  // Rounds up where RowsShown rounds down, so a partly visible bottom row is drawn too: 205 pixels
  // at 20 a row give 11.
  long visible = (DataBottom() - DataTop() + rowHeight_ - 1) / rowHeight_;
  long last = std::min(count, topRow_ + visible - 1);

  // The source goes back on its row, and painting ends, also when a callback
  // or the source throws.
  try {
    source_->GoToRow(topRow_);
    for (long row = topRow_; row <= last; ++row) {
      paintRow_ = row;
      // With a bookmark of 0 no row is marked as current.
      PaintRow(p, row, keep != 0 && source_->Bookmark() == keep);
      // Stepping with NextRow spares a positioning for every row, and a source that runs out
      // before the count ends the loop early.
      if (row < last && !source_->NextRow()) break;
    }
  } catch (...) {
    paintRow_ = 0;
    source_->GoToBookmark(keep);
    throw;
  }
  paintRow_ = 0;
  source_->GoToBookmark(keep);
}

void Grid::PaintHeaders(QPainter& p, long) {
  int width = viewport()->width();
  int unfrozenLeft = SelectorWidth() + FrozenWidth();
  p.fillRect(QRect(0, 0, width, DataTop()), kHeaderBack);

  auto paintBox = [&](const QRect& rect, const QString& text, bool sortMark) {
    p.fillRect(rect, kHeaderBack);
    p.setPen(kLineColor);
    // drawRect puts its right and bottom lines one pixel outside the given size, hence the
    // rectangle reduced by 1.
    p.drawRect(rect.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    p.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextSingleLine, text);
    if (sortMark) {
      // Ascending mark: a small triangle pointing up at the right edge.
      int x = rect.right() - 9, y = rect.center().y();
      QPainterPath mark;
      mark.moveTo(x, y + 3);
      mark.lineTo(x + 6, y + 3);
      mark.lineTo(x + 3, y - 3);
      mark.closeSubpath();
      p.fillPath(mark, Qt::darkGray);
    }
  };

  for (int i = 1; i <= ColumnCount(); ++i) {
    QRect rect = HeaderRect(i);
    p.save();
    if (i > frozen_) p.setClipRect(QRect(unfrozenLeft, 0, width - unfrozenLeft, DataTop()));
    paintBox(rect, FromCp1252(Column(i).header), ShowsSortMark(i));
    p.restore();
  }

  if (groupFirst_ > 0 && groupFirst_ <= ColumnCount()) {
    // A group may name a last column that does not exist or lies before its first; it is then cut
    // to the columns there are, or to one.
    int last = std::clamp(groupLast_, groupFirst_, ColumnCount());
    QRect band(QPoint(ColumnLeft(groupFirst_), 0),
               QPoint(ColumnLeft(last) + Column(last).width - 1, BandHeight() - 1));
    p.save();
    p.setClipRect(QRect(SelectorWidth(), 0, width - SelectorWidth(), BandHeight()));
    paintBox(band, FromCp1252(groupText_), false);
    p.restore();
  }

  if (selector_) {
    // Covers both the band and the header row, and is painted after the columns to hide whatever
    // was scrolled beneath it.
    QRect rect(0, 0, SelectorWidth(), DataTop());
    p.fillRect(rect, FromColorRef(selectorColor_));
    p.setPen(kLineColor);
    p.drawRect(rect.adjusted(0, 0, -1, -1));
    QRect header = HeaderRect(0);
    int textLeft = header.left() + 2;
    if (!selectorPicture_.isNull()) {
      QSize size = selectorPicture_.size().boundedTo(header.size());
      p.drawPixmap(
          QRect(QPoint(header.left() + 2, header.top() + (header.height() - size.height()) / 2),
                size),
          selectorPicture_);
      textLeft += size.width() + 2;
    }
    p.setPen(Qt::black);
    p.drawText(QRect(textLeft, header.top(), header.right() - textLeft, header.height()),
               Qt::AlignCenter | Qt::TextSingleLine, FromCp1252(selectorText_));
  }

  // The seek bar: the typed text under the header of the sorted column.
  if (seekMode_ == SeekMode::SeekBar && !seekText_.empty()) {
    int column = SortedColumn();
    // The bar lies over the first shown row, under the sorted column or under column 1 when no
    // column carries the active order. It grows beyond the column's width if the text needs more
    // room.
    QRect bar = column > 0 ? CellRect(topRow_, column) : CellRect(topRow_, 1);
    bar.setWidth(
        std::max(bar.width(), p.fontMetrics().horizontalAdvance(FromCp1252(seekText_)) + 8));
    p.fillRect(bar, FromColorRef(editColors_.back));
    p.setPen(FromColorRef(editColors_.text));
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    p.drawText(bar.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, FromCp1252(seekText_));
  }
}

void Grid::PaintFooters(QPainter& p, long count) {
  if (!footer_) return;
  int width = viewport()->width();
  int unfrozenLeft = SelectorWidth() + FrozenWidth();
  // Painted after the rows, so it also covers the part of a cut-off bottom row that reaches below
  // the data area.
  QRect all(0, DataBottom(), width, FooterHeight());
  p.fillRect(all, kHeaderBack);
  for (int i = 1; i <= ColumnCount(); ++i) {
    QRect rect = FooterRect(i);
    p.save();
    if (i > frozen_)
      p.setClipRect(QRect(unfrozenLeft, all.top(), width - unfrozenLeft, all.height()));
    p.setPen(kLineColor);
    p.drawRect(rect.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    p.drawText(rect.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               FromCp1252(Column(i).footer));
    p.restore();
  }
  if (selector_) {
    QRect rect = FooterRect(0);
    p.fillRect(rect, FromColorRef(selectorColor_));
    p.setPen(kLineColor);
    p.drawRect(rect.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    p.drawText(rect.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(count));
  }
}

void Grid::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  // Read once per paint and handed on, so the scroll range, the rows and the footer agree on one
  // count.
  long count = KeyCount();
  // The source may have changed under the grid (another table, a filter,
  // another copy's records): keep the first shown row within it.
  long maxTop = std::max(1L, count - RowsShown() + 1);
  // Bars that already fit are left alone. Otherwise they are set during the paint itself, with
  // syncingBars_ keeping that from acting as a scroll.
  if (topRow_ > maxTop || verticalScrollBar()->maximum() != maxTop - 1) UpdateScrollBars(count);
  // The order matters: headers, the seek bar and footers are laid over the rows.
  PaintRows(p, count);
  PaintHeaders(p, count);
  PaintFooters(p, count);
}

}  // namespace kit
