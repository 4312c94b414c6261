/*
 * Serves rows through an index list: a filter pass fills shown_ with the ascending indexes of
 * matching rows, and current_ is a 1-based place in that list, 0 for none. A bookmark is the index
 * into rows_ plus one, so it outlasts a change of filter but not a change of rows.
 * IncrementalFilter rebuilds shown_ and uses the bookmark to carry the current row across.
 */
#include "platform/kit/grid_array_source.h"

#include <algorithm>

namespace kit {
namespace {

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ContainsNoCase(const std::string& hay, const std::string& needle) {
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); });
  return it != hay.end();
}

}  // namespace

ArraySource::ArraySource(std::vector<Row> rows) {
  SetRows(std::move(rows));
}

void ArraySource::SetRows(std::vector<Row> rows) {
  rows_ = std::move(rows);
  IncrementalFilter("");
  current_ = shown_.empty() ? 0 : 1;
}

void ArraySource::GoToRow(long n) {
  current_ = (n >= 1 && n <= RowCount()) ? n : 0;
}

bool ArraySource::NextRow() {
  current_ = (current_ != 0 && current_ < RowCount()) ? current_ + 1 : 0;
  return current_ != 0;
}

uint64_t ArraySource::Bookmark() {
  return current_ == 0 ? 0 : shown_[current_ - 1] + 1;
}

void ArraySource::GoToBookmark(uint64_t bookmark) {
  if (shown_.size() == rows_.size()) {  // unfiltered: positions are the bookmarks
    current_ = bookmark <= rows_.size() ? static_cast<long>(bookmark) : 0;
    return;
  }
  auto it = std::find(shown_.begin(), shown_.end(), bookmark - 1);
  current_ = (bookmark == 0 || it == shown_.end()) ? 0 : static_cast<long>(it - shown_.begin()) + 1;
}

std::string ArraySource::Cell(int n) {
  if (current_ == 0) return {};
  const Row& row = rows_[shown_[current_ - 1]];
  return (n >= 1 && n <= static_cast<int>(row.size())) ? row[n - 1] : std::string();
}

bool ArraySource::IncrementalFilter(const std::string& text) {
  // Taken before shown_ is cleared, since Bookmark reads it. With shown_ {1, 4} and current_ 2 the
  // bookmark is 5; if only index 4 passes the new filter, GoToBookmark finds it at position 1.
  uint64_t keep = Bookmark();
  shown_.clear();
  for (size_t i = 0; i < rows_.size(); ++i) {
    // The empty text needs its own test, as any_of would reject a row without cells.
    if (text.empty() || std::any_of(rows_[i].begin(), rows_[i].end(), [&](const std::string& cell) {
          return ContainsNoCase(cell, text);
        }))
      shown_.push_back(i);
  }
  GoToBookmark(keep);
  return !shown_.empty();
}

}  // namespace kit
