// Inside of an open work area. The index layer hooks in here: it sees every
// record write, append, pack and zap through IndexHooks, and it takes over
// navigation by handing out the controlling order as a RecordOrder.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dbf/cdx_file.h"
#include "platform/dbf/dbf.h"
#include "platform/dbf/file_io.h"
#include "platform/dbf/memo_file.h"
#include "platform/dbf/table_header.h"

namespace dbf {

namespace internal {
class FileSwap;
}

// A way through the record numbers. Natural order is one; each index tag is
// another. 0 means "none" (before the first or past the last record).
class RecordOrder {
 public:
  virtual ~RecordOrder() = default;
  virtual uint32_t First() = 0;
  virtual uint32_t Last() = 0;
  // The record after / before `from`, the record the area stands on; its
  // bytes are the area's record buffer when these are called.
  virtual uint32_t Next(uint32_t from) = 0;
  virtual uint32_t Prev(uint32_t from) = 0;
};

// What the index layer does when the table changes.
class IndexHooks {
 public:
  virtual ~IndexHooks() = default;
  // A record change reaches the indexes in three steps, so that the table
  // and its indexes are out of step only while the record and the pages are
  // written. Stage takes every index's write lock and makes the key changes
  // of record `recno` in memory: `before` is its bytes as last read from the
  // file, or null when the record has no keys yet (just appended); `after`
  // what is to stand. The area then writes the record; Commit writes the
  // index pages and releases the locks, Abandon (the record write failed)
  // drops the changes. A Stage that throws has released its locks.
  virtual void Stage(uint32_t recno, const std::string_view* before, std::string_view after) = 0;
  virtual void Commit() = 0;
  virtual void Abandon() noexcept = 0;
  // A pack or zap is replacing the table's files through `swap`, and the
  // area already reads the new table file: the structural index's tags are
  // built for its records into a new index file of the swap.
  virtual void BuildInto(internal::FileSwap& swap) = 0;
  // The swap is done: the structural index is the new file, and the tags of
  // temporary bags are built anew for the new records.
  virtual void Swapped() = 0;
  // The controlling order, nullptr for natural order.
  virtual RecordOrder* Controlling() = 0;
  // With a filter: the first record of the controlling order that passes
  // it (0 when none), from the list of passing records that the key count
  // and positions then use.
  virtual uint32_t FirstPassing() = 0;
  // The record numbers of the controlling order as it stands, in that
  // order, into `out`; false for natural order.
  virtual bool OrderRecords(std::vector<uint32_t>& out) = 0;
  // Hold the controlling order's index read lock across one move and its
  // record reads, so that the move sees one state of the index. Calls nest;
  // nothing may write the index while it is held. With `trustCache` the
  // lock is taken on the cache alone while the index is unchanged
  // (CdxFile::LockReadCached): a move under it may throw StaleCachedRead.
  virtual void HoldRead(bool trustCache = false) = 0;
  virtual void ReleaseRead() = 0;
  // Ends the index write locks a walk that defers its flush keeps from one
  // record to the next (their changes are written); with `onlyOld` only
  // those held long enough.
  virtual void EndHeldWrites(bool onlyOld = false) = 0;
};

// Natural order: record numbers ascending, the count re-read from the file
// whenever a step reaches past the count last seen.
class NaturalOrder final : public RecordOrder {
 public:
  explicit NaturalOrder(Area::Impl& area) : area_(area) {}
  uint32_t First() override;
  uint32_t Last() override;
  uint32_t Next(uint32_t from) override;
  uint32_t Prev(uint32_t from) override;

 private:
  Area::Impl& area_;
};

struct Area::Impl {
  WorkAreas* owner = nullptr;
  std::string alias;
  std::string path;  // the table file's real path
  bool shared = true;
  bool readOnly = false;

  internal::File dbf;
  internal::MemoFile memo;  // valid when the table has memo fields
  internal::TableLayout layout;
  std::unordered_map<std::string_view, int> fieldIndex;  // upper-case name -> 0-based

  // The current record: its number, its bytes as last read from the file
  // (`stored`) and with this copy's changes (`record`).
  uint32_t recno = 0;
  uint32_t knownCount = 0;  // record count as last read
  uint64_t moves = 0;       // counts every positioning (Load, LoadEof)
  bool eof = true;
  bool bof = true;
  bool found = false;
  bool dirty = false;
  bool fresh = false;         // the buffer was just read and no memo read from it yet
  bool unindexed = false;     // the current record was appended and has no keys yet
  bool deferFlush = false;    // DbCommit leaves the flush to the disk for later
  bool flushPending = false;  // a commit was deferred
  std::string record;
  std::string stored;
  std::string blank;                                // a blank record
  std::vector<std::unique_ptr<std::string>> memos;  // pending memo texts by field
  std::vector<std::string> memoSpare;               // memo views where no mapping serves
  std::vector<std::string_view> infoParts;          // DbRecordInfoParts' answer

  std::set<uint32_t> locks;  // record locks held by this area

  std::function<bool(Area&)> filter;
  std::string filterText;
  uint64_t filterGen = 0;   // names the filter in force: new whenever it is set or cleared
  uint64_t filterGens = 0;  // the last name handed out
  // The filter in force before the current one. Setting its text again
  // right after another filter (the grid's way back from a keystroke that
  // left no row) takes up its name, and with it its list of passing records.
  struct FilterBefore {
    bool set = false;
    uint64_t gen = 0;
    std::string text;
  } filterBefore;

  NaturalOrder natural{*this};
  std::unique_ptr<IndexHooks> indexes;  // nullptr until the index layer opens one

  Area* self = nullptr;

  // Order used for navigation.
  RecordOrder& Order() {
    RecordOrder* o = indexes ? indexes->Controlling() : nullptr;
    return o ? *o : natural;
  }

  // Field lookup by name, any case; -1 when none.
  int FindField(std::string_view name) const;
  int FieldOrThrow(std::string_view name) const;

  uint32_t RefreshCount();
  // Reads record `n` (1 .. count) from the file into the buffer.
  void Load(uint32_t n);
  // Reads the current record again, under a lock just taken; not a move.
  void Reread();
  // Asks the memory for record `n` (or, with `memos`, for the beginning of
  // its memo texts) ahead of a Load, without waiting for it.
  void Prefetch(uint32_t n, bool memos);
  void LoadEof();
  // Re-reads the current record unless this copy holds changes to it.
  void Reload();
  // Writes the buffer (memos first) when changed, with its keys.
  void Flush();
  void WriteMemos();
  uint32_t OldMemoBlock(int field) const;  // the stored record's block, 0 when none
  // Sets a header count left behind by another copy right (shared opens).
  void RepairSharedCount();
  void NeedWrite(const char* what);

  // Where a move started, to start it again (UnderIndexRead).
  struct MoveStart {
    uint32_t recno = 0;
    bool eof = true, bof = true, found = false, fresh = false;
    std::string record;
  } moveStart;
  int movesUnderway = 0;
  void SaveMoveStart();
  void BackToMoveStart();

  // Positions on `n` (0 = end of file) and steps on in the order while the
  // filter rejects; forward true steps with Next, else with Prev.
  bool Settle(uint32_t n, bool forward);
  bool Passes();

  void ReleaseLocks();
  void Close() noexcept;
};

// Holds the index read lock for the scope of one move (see IndexHooks).
class IndexReadHold {
 public:
  explicit IndexReadHold(Area::Impl& area, bool trustCache = false) : hooks_(area.indexes.get()) {
    if (hooks_) hooks_->HoldRead(trustCache);
  }
  ~IndexReadHold() {
    if (hooks_) hooks_->ReleaseRead();
  }
  IndexReadHold(const IndexReadHold&) = delete;
  IndexReadHold& operator=(const IndexReadHold&) = delete;

 private:
  IndexHooks* hooks_;
};

// Runs one move (which must not write) under the index read lock. The lock
// is first taken on the cache alone; a move that then meets a changed index
// starts again from where it stood, under the full lock, so that it sees
// one state of the index either way.
template <class Move>
void UnderIndexRead(Area::Impl& a, Move&& move) {
  if (!a.indexes) return move();
  if (a.movesUnderway > 0) {  // a filter that moves: the outermost move starts again
    IndexReadHold hold(a, true);
    return move();
  }
  struct Underway {
    int& depth;
    explicit Underway(int& d) : depth(d) { ++depth; }
    ~Underway() { --depth; }
  };
  a.SaveMoveStart();
  try {
    Underway underway(a.movesUnderway);
    IndexReadHold hold(a, true);
    move();
    return;
  } catch (const StaleCachedRead&) {
    a.BackToMoveStart();
  }
  Underway underway(a.movesUnderway);
  IndexReadHold hold(a);
  move();
}

// The index layer's entry points, defined with the order methods: called
// when a table opens (to open its structural index) and when it closes.
void OpenIndexes(Area::Impl& area);

}  // namespace dbf
