// Replacing a table's files as a whole (pack, zap, a table made anew) so
// that a crash at any moment leaves either every old file or every new one.
//
// The new files are made beside the old ones, under the old name + "~new",
// the table's own first, each marked exclusive before anything can reach it.
// The caller writes them; Commit flushes them, writes and flushes a commit
// record (the table's name + "~commit") that lists the renames, renames the
// new files over the old ones (the table's last) and removes the record. An
// open that finds the record finishes the renames; one that finds new files
// without it removes them (FinishSwap). The crash points are listed in
// platform/dbf/README.md, "Replacing files".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dbf/file_io.h"

namespace dbf::internal {

class FileSwap {
 public:
  explicit FileSwap(std::string table);  // the table's real path
  ~FileSwap();                           // before the record is written: removes the new files
  FileSwap(const FileSwap&) = delete;
  FileSwap& operator=(const FileSwap&) = delete;

  // The new file that is to replace `target` (a real path beside the table):
  // made empty, open for reading and writing, marked exclusive, and named
  // `target` in error messages. The table's own file must come first.
  File& Add(const std::string& target);
  // `target` is removed with the swap (an index the new table does not have).
  void Remove(const std::string& target);
  // Where the new file for `target` lies until the swap.
  static std::string NewPath(const std::string& target);

  // Flushes the new files and swaps them in; afterwards they stay open under
  // their final names. Once the commit record is written (Decided) the swap
  // is settled: should a later step fail, the next open finishes it.
  void Commit();
  bool Decided() const { return recordWritten_; }

 private:
  struct Entry {
    std::string target;
    File file;  // invalid for a removal
  };
  std::string table_;
  std::vector<std::unique_ptr<Entry>> entries_;
  bool recordWritten_ = false;
  bool done_ = false;
};

// A test seam: when set, called with the name of each step that a swap of
// this process reaches ("new file made", "written", "flushed", "decided",
// "renamed " and the final name, "record removed"), so that a test can stop
// a copy there and kill it.
using SwapStepHook = void (*)(const std::string& step);
void SetSwapStepHook(SwapStepHook hook);

// Whether a swap of `table` was left unfinished (a few stat calls).
bool SwapLeftBehind(const std::string& table);

// Finishes (the commit record is there) or undoes (it is not) a swap left
// unfinished. The caller holds the table's exclusive open mark, or there is
// no table file; the new table file is marked exclusive here as well, and
// while another copy still holds that mark nothing is done and the result is
// false. DbError when a file cannot be renamed or removed.
bool FinishSwap(const std::string& table);

}  // namespace dbf::internal
