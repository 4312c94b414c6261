// What the data grid needs of the rows it shows: a cursor over a list of rows
// in the order the source keeps (for a table, the keys of its controlling
// order that pass its filter). The grid holds no rows itself; it asks the
// source at every paint and every move, so whatever the source holds now is
// what the grid shows.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

class GridSource {
 public:
  virtual ~GridSource() = default;

  // Number of rows; 0 when the source has none (or nothing to read from).
  virtual long RowCount() = 0;
  // Position of the current row, 1 .. RowCount(); 0 when there is none
  // (end of file, or no rows).
  virtual long CurrentRow() = 0;
  // Makes row n current; outside 1 .. RowCount() no row is current.
  virtual void GoToRow(long n) = 0;
  // Moves to the next row; false (and no row current) past the last.
  virtual bool NextRow() = 0;

  // An identity of the current row that survives reordering and filtering
  // (a record number); 0 when no row is current. GoToBookmark returns to it.
  virtual uint64_t Bookmark() = 0;
  virtual void GoToBookmark(uint64_t bookmark) = 0;

  // The n-th value of the current row as text (1-based); "" out of range.
  virtual std::string Cell(int n) = 0;
  // The current row carries the table's deleted flag.
  virtual bool Deleted() = 0;

  // Tag name of the order rows are kept in ("" when none) and the change of
  // order; false when the source has no such tag (nothing changes then).
  // The current row stays the same record.
  virtual std::string OrderTag() = 0;
  virtual bool SetOrderTag(const std::string& tag) = 0;

  // Seeks `text` in the current order (a prefix for text keys); soft stays
  // on the next greater key. Returns whether a row matched; the current row
  // after a failed seek is the source's, callers restore it when they need to.
  virtual bool Seek(const std::string& text, bool soft) = 0;

  // The incremental filter: restricts the rows to those matching `text`
  // (what "matching" means is the source's or its owner's) and returns
  // whether at least one row remains. The current row afterwards is
  // unspecified; the grid moves it.
  virtual bool IncrementalFilter(const std::string& text) = 0;
};

}  // namespace kit
