// A grid source over rows held in memory (the preview browse, lists).
#pragma once

#include <string>
#include <vector>

#include "platform/kit/grid_source.h"

namespace kit {

class ArraySource : public GridSource {
 public:
  using Row = std::vector<std::string>;

  explicit ArraySource(std::vector<Row> rows = {});

  // Replaces the rows; the filter is dropped and the first row becomes current.
  void SetRows(std::vector<Row> rows);
  const std::vector<Row>& Rows() const { return rows_; }

  long RowCount() override { return static_cast<long>(shown_.size()); }
  long CurrentRow() override { return current_; }
  void GoToRow(long n) override;
  bool NextRow() override;
  uint64_t Bookmark() override;
  void GoToBookmark(uint64_t bookmark) override;
  std::string Cell(int n) override;
  bool Deleted() override { return false; }
  // Arrays keep their own order: no tags, no seek.
  std::string OrderTag() override { return {}; }
  bool SetOrderTag(const std::string&) override { return false; }
  bool Seek(const std::string&, bool) override { return false; }
  // Keeps the rows of which some value contains `text` (ASCII letters in
  // any case); an empty text keeps every row.
  bool IncrementalFilter(const std::string& text) override;

 private:
  std::vector<Row> rows_;
  std::vector<size_t> shown_;  // indexes into rows_ passing the filter
  long current_ = 0;           // 1-based position in shown_, 0 = none
};

}  // namespace kit
