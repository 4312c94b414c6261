// The table engine: dBASE III tables (.DBF) with FoxPro memo files (.FPT) and
// FoxPro compound indexes (.CDX), in numbered work areas with aliases, opened
// shared or exclusive between processes with the FoxPro lock scheme.
//
// Names follow the xBase functions the rest of the system is written against.
// Text is 8-bit (Windows-1252) bytes throughout; the engine never converts it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/value.h"

namespace dbf {

// One field of a table structure. Types: 'C' text, 'N' number (with `dec`
// decimals), 'D' date (8), 'L' logical (1), 'M' memo (10).
struct FieldDef {
  std::string name;  // stored upper-cased, at most 10 characters
  char type = 'C';
  int len = 0;
  int dec = 0;
};

// An index tag as the engine sees it.
struct TagInfo {
  std::string name;     // upper-case
  std::string key;      // key expression text as stored, e.g. "UPPER(AUTHOR)"
  std::string forExpr;  // condition text, "" when none
  char keyType = 'C';   // 'C', 'N', 'D' or 'L'
  int keyLen = 0;
  bool descending = false;
  bool unique = false;
};

class Area;

// The work areas of one process (one program copy).
class WorkAreas {
 public:
  WorkAreas();
  ~WorkAreas();  // closes every area (DbCloseAll)
  WorkAreas(const WorkAreas&) = delete;
  WorkAreas& operator=(const WorkAreas&) = delete;

  // Writes a new table (and its .FPT when a field is M); with keepOpen it is
  // left open exclusively under `alias` in the lowest free area, which becomes
  // current. An existing file is replaced (refused with DbError while another
  // copy has it open). Only the driver "DBFCDX" exists.
  void DbCreate(const std::string& path, const std::vector<FieldDef>& fields,
                const std::string& driver = "DBFCDX", bool keepOpen = true,
                const std::string& alias = "DB");

  // Opens a table in the lowest free area (newArea true) or in the current
  // one, which becomes current; the structural index (same stem, ".cdx", any
  // case) opens with it; no controlling order. A refusal because another copy
  // holds the table (or access is denied) sets NetErr and leaves the area
  // empty; other failures (missing memo file, damaged header, alias in use)
  // throw DbError.
  void DbUseArea(bool newArea, const std::string& driver, const std::string& path,
                 const std::string& alias, bool shared, bool readOnly = false);

  // True after an open refused by another copy or by access rights, and after
  // a failed append; cleared when an open or append starts.
  bool NetErr() const { return netErr_; }
  void SetNetErr(bool v) { netErr_ = v; }

  void DbCloseArea();  // closes the current area (it stays selected, empty)
  void DbCloseAll();   // closes every area; area 1 becomes current

  // Selects the area of an alias (any case); false when no area has it.
  bool DbSelectArea(std::string_view alias);
  // Selects an area by number (1-based).
  void DbSelectArea(int area);
  int Select() const { return current_; }  // the current area's number
  std::string Dbf() const;                 // alias of the current area, "" when empty

  // The current area's table; throws DbError when the area is empty.
  Area& Current();
  // The area of an alias (any case), nullptr when none.
  Area* Find(std::string_view alias);
  // The area of an alias; throws DbError when none.
  Area& Get(std::string_view alias);
  bool Used() const;  // the current area holds a table

 private:
  std::vector<std::unique_ptr<Area>> areas_;  // index = area number - 1
  int current_ = 1;
  bool netErr_ = false;
};

// One open table with its record pointer, locks, orders and filter.
//
// Records are read afresh from the file on every positioning and lock, so
// other copies' changes are seen. Field writes are buffered in the record and
// written (with every index tag and the memo file updated) at DbCommit,
// DbUnlock, any movement, a new lock, an append and the close.
class Area {
 public:
  struct Impl;  // the engine's inside (area_impl.h)
  ~Area();

  const std::string& alias() const;
  const std::string& path() const;
  bool shared() const;

  // Structure.
  int FCount() const;
  std::string FieldName(int pos) const;       // 1-based; "" out of range
  int FieldPos(std::string_view name) const;  // 0 when no such field (any case)
  const FieldDef& Field(int pos) const;       // 1-based
  const std::vector<FieldDef>& Fields() const;

  // Field values of the current record. Text comes back padded to the field
  // width (memo texts whole); an unknown name throws DbError. At the end of
  // file every field reads blank.
  Value FieldGet(std::string_view name);
  std::string GetC(std::string_view name);  // C and M
  // The same text without a copy: a view of the record buffer, or of the
  // memo where the file's mapping holds it, valid until the next call on
  // this area.
  std::string_view FieldView(std::string_view name);
  double GetN(std::string_view name);
  bool GetL(std::string_view name);
  Date GetD(std::string_view name);
  // Writes a value: needs the record lock (or exclusive use), else DbError.
  // Text longer than the field is cut; a number too wide for its field
  // stores the largest value of that sign that fits.
  void FieldPut(std::string_view name, const Value& value);

  // Navigation in the controlling order (natural order when none), skipping
  // records the filter rejects; deleted records are never hidden.
  void DbGoTop();
  void DbGoBottom();
  void DbGoto(uint32_t recno);  // past the end: end of file, blank fields
  void DbSkip(long n = 1);
  bool Eof() const;
  bool Bof() const;
  uint32_t RecNo() const;  // LastRec() + 1 at the end of file
  uint32_t LastRec();      // record count as the file holds it now
  bool Deleted();

  // Locks. RLock/DbRLock release this area's record locks and lock the
  // current record; false at once when another copy holds it.
  bool RLock();
  bool DbRLock() { return RLock(); }
  bool IsLocked(uint32_t recno) const;
  void DbUnlock();  // releases all locks of the area (after writing the record)

  // Appends a blank record, makes it current and locked (other record locks
  // released). False, with NetErr set on the owning WorkAreas, when the
  // header lock cannot be had.
  bool DbAppend();
  void DbDelete();  // needs the lock
  void DbRecall();  // needs the lock
  void DbCommit();  // writes the record buffer and flushes the files
  // A walk that commits record after record may flush once at its end:
  // while deferred, DbCommit writes the record (other copies see it at once)
  // but leaves the flush to the disk to the end of the deferral, which
  // flushes when any commit was deferred. See FlushAtEnd.
  void DeferFlush(bool defer);

  // Exclusive use only (DbError otherwise), in place: the files keep their
  // identity. Pack removes deleted records (renumbering the rest, compacting
  // the memo file) and rebuilds every tag; zap empties table, memo and tags.
  void DbPack();
  void DbZap();

  // The current record's stored bytes (deletion flag, then the fields in file
  // form) followed by each memo field's text.
  std::string DbRecordInfo9();
  // The same bytes without the copies: the stored record, then each memo
  // field's text, as views valid until the next call on this area.
  std::span<const std::string_view> DbRecordInfoParts();

  // The walk from DbGoTop to the end of file for a test of memo field
  // `field`: `visit` runs on each record of the controlling order that the
  // filter passes and whose memo text `test` answers with a number other
  // than 0, given that number, with the area standing on the record; the
  // area ends at the end of file. The texts are tested first, in the
  // table's own order (the files read from front to back), on several
  // threads at once: `test` must be safe for that and must not use the
  // area. The order is taken as it stands before the first visit: `visit`
  // may lock, write, commit and unlock its record, but must neither move
  // the area nor change the order's key. A record that has another memo
  // when it is reached than when it was tested is tested again.
  void DbScanMemo(std::string_view field, const std::function<unsigned(std::string_view)>& test,
                  const std::function<void(unsigned)>& visit);

  // Filter: `test` runs with the area positioned on the candidate record.
  void DbSetFilter(std::function<bool(Area&)> test, std::string text);
  void DbClearFilter();
  std::string DbFilter() const;

  // Orders (tags of the structural index), numbered in creation order from 1.
  int OrdCount() const;
  int IndexOrd() const;                      // controlling order, 0 = natural
  void DbSetOrder(int order);                // 0 = natural; out of range: natural
  bool OrdSetFocus(std::string_view tag);    // by name; false when no such tag
  std::string OrdName(int order = 0) const;  // 0 = controlling order
  std::string OrdKey(int order = 0) const;
  int OrdNumber(std::string_view tag) const;  // 0 when none
  const TagInfo* Tag(int order) const;        // nullptr when none

  // Keys of the controlling order passing the filter; in natural order, the
  // records passing it.
  uint32_t OrdKeyCount();
  // Position of the current record among them (1-based), 0 at end of file.
  uint32_t OrdKeyNo();
  // Moves to the n-th of them (end of file when past the last).
  void OrdKeyGoto(uint32_t n);
  // Relative position 0.0 .. 1.0 for a scroll bar, and the move to one.
  double OrdKeyRelPos();
  void OrdKeyRelGoto(double pos);

  // Seeks a key in the controlling order: a text matches character keys as a
  // prefix, byte for byte as given (callers upper-case for UPPER tags);
  // numbers and dates match exactly. Soft seek stays on the next greater key
  // instead of going to the end of file; `last` finds the last match.
  // Returns Found().
  bool DbSeek(const Value& key, bool soft = false, bool last = false);
  bool Found() const;

  // Adds a tag to the structural index (created when missing) over every
  // record; the new order becomes controlling. Works on exclusive and shared
  // opens. `key` is the expression text ("UPPER(AUTHOR)"); a tag of the same
  // name is replaced.
  void OrdCreate(const std::string& tag, const std::string& key);
  // Several {tag, key} at once, the same as one OrdCreate after the other
  // (the last becomes controlling), from one read of the table with the
  // keys of the tags made on several threads.
  void OrdCreate(const std::vector<std::pair<std::string, std::string>>& tags);
  // The same into a temporary in-memory bag (`bag` names it, e.g. "TMP"),
  // additive to the open indexes, gone when the table closes.
  void OrdCreateTemp(const std::string& bag, const std::string& tag, const std::string& key);

 private:
  friend class WorkAreas;
  explicit Area(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Defers the flush of an area's commits for a scope; Done() ends it and
// flushes, reporting a failure (a scope left by an error flushes quietly).
class FlushAtEnd {
 public:
  explicit FlushAtEnd(Area& area) : area_(&area) { area.DeferFlush(true); }
  ~FlushAtEnd();
  FlushAtEnd(const FlushAtEnd&) = delete;
  FlushAtEnd& operator=(const FlushAtEnd&) = delete;
  void Done();

 private:
  Area* area_;
};

}  // namespace dbf
