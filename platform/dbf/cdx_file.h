// The FoxPro compound index file (.CDX): several tags, each a B+tree of
// 512-byte pages with compressed leaves, in one file shared between copies.
//
// The class works on key bytes; key expressions are the caller's business
// (see key_expr.h), except that an open with the table structure checks every
// tag's expression against its key length, as other engines do. Keys are
// ordered by their bytes, then by record number. Descending tags are stored
// ascending and read backwards, so every call below works in the tag's own
// (logical) order.
//
// Sharing: every call runs under the index lock, either one the caller holds
// (LockRead/LockWrite ... Unlock, so that a table updates all tags of one
// record change under one write lock) or one taken for the call alone.
// Decoded pages are cached and kept across locks until the change counter at
// offset 8 (or the free list head at 4) shows that another copy wrote the
// file. Changes are written when the outermost write lock is released, in an
// order that a crash part way cannot turn into pointers to unwritten pages
// (new pages before the pages pointing at them, tag headers last), and the
// counter is bumped then. A call that fails drops the changes of its lock,
// so the file stays as the last released write lock left it.
//
// Reads on the cache alone: a read (a call, or a series under
// LockReadCached) whose file still shows the counter its cached pages were
// read under is answered from them without the lock; one that needs a page
// not cached takes the read lock first, and when the file has changed by
// then it starts again under the lock. platform/dbf/README.md says why this
// is safe against other copies and other engines.
//
// A damaged file (bad root, page outside the file, impossible key length,
// expressions outside their pool, cycles in the page chains) throws DbError
// naming the file; no input makes a call loop forever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/dbf.h"

namespace dbf {

// Thrown inside a LockReadCached series that met a changed file.
struct StaleCachedRead {};

// One index entry.
struct CdxEntry {
  std::string key;  // exactly the tag's key length
  uint32_t recno = 0;
  friend bool operator==(const CdxEntry&, const CdxEntry&) = default;
};

// What a tag is. `keyType` decides the fill of short keys (blanks for C,
// zero bytes for N, D and L).
struct CdxTagDef {
  std::string name;     // at most 10 characters, kept upper-case
  std::string keyExpr;  // stored as given, e.g. "UPPER(AUTHOR)"
  std::string forExpr;  // "" when the tag has no condition
  char keyType = 'C';
  int keyLen = 0;  // 1 .. 240
  bool descending = false;
  bool unique = false;
};

// A tag's tree laid out from its sorted keys, its pages not yet placed.
struct CdxLayout;

// Keys for building a tag in one go: `keyLen` bytes per entry back to back.
struct CdxKeys {
  explicit CdxKeys(int keyLen) : keyLen(keyLen) {}
  int keyLen;
  std::string bytes;
  std::vector<uint32_t> recnos;
  // The keys in tag order, for CreateTag. Sort() may run on any thread, so
  // that several tags are sorted at once; CreateTag sorts keys not sorted.
  struct Sorted {
    uint64_t chunk;  // the first eight key bytes (the next eight, while sorting)
    uint32_t rec;
    uint32_t idx;  // of the key in `bytes`
  };
  std::vector<Sorted> sorted;
  bool sortedUnique = false, isSorted = false;
  void Sort(bool unique);
  // Sorts as Sort does and lays out the tree of a tag of `keyType` over the
  // keys, pages encoded, so that CreateTag has only to place and write them.
  // Like Sort it may run on any thread; CreateTag lays out keys not laid out
  // for its tag in the same way.
  void LayOut(char keyType, bool unique);
  std::shared_ptr<const CdxLayout> layout;
  // Room for one more key of `recno`; the caller writes keyLen bytes there.
  char* Append(uint32_t recno);
  void Add(std::string_view key, uint32_t recno);  // cut or zero-padded to keyLen
  size_t size() const { return recnos.size(); }
};

class CdxFile {
 public:
  struct Options {
    // Shared: byte-range locks and the change counter are used. Not shared
    // (the table is open exclusively): neither, and the cache is never dropped.
    bool shared = true;
    bool readOnly = false;
    // The table structure. With it, each tag's expression is parsed and must
    // yield its key length, and the key type comes from it. Without it the
    // type is guessed from the expression text (tools that see only the file).
    const std::vector<FieldDef>* fields = nullptr;
    // Called before each write to the file with what is to be written; a
    // test stops a change part way, as a crash would, by throwing from it.
    std::function<void(uint64_t offset, const void* data, size_t length)> beforeWrite;
  };

  // Writes a new, empty index (an existing file is replaced) and opens it.
  static std::unique_ptr<CdxFile> Create(const std::string& path, const Options& options);
  // Opens an index; a missing or damaged file throws DbError.
  static std::unique_ptr<CdxFile> Open(const std::string& path, const Options& options);
  ~CdxFile();
  CdxFile(const CdxFile&) = delete;
  CdxFile& operator=(const CdxFile&) = delete;

  const std::string& path() const { return path_; }

  // Tags in creation order (ascending header offset); order n is Tags()[n-1].
  std::vector<CdxTagDef> Tags();
  bool HasTag(std::string_view name);

  // The index lock. Calls nest; a write lock is released (and the counter
  // bumped) by the outermost Unlock. Asking for the write lock while holding
  // only the read lock is refused with DbError. Waits while another copy
  // holds a conflicting lock; gives up with DbError after a few seconds.
  void LockRead();
  void LockWrite();
  void Unlock();
  // The read lock for a series of reads that trust the cache while the file
  // is unchanged, as a single read does. When the series must read the file
  // and finds it changed, a call throws StaleCachedRead: the caller unlocks
  // and does the series again under LockRead.
  void LockReadCached();
  // Under the write lock: until its outermost Unlock, Insert and Remove of
  // tags that are not unique wait and answer true; a tag's waiting changes
  // are made, in key order, when a call next looks at that tag, and the
  // rest at the Unlock. For walks that change record after record.
  void QueueChanges();
  // Prepares the writes of what the held write lock changed, so that its
  // release has only to make them; a later change prepares them anew.
  void PrepareWrite();
  // Forgets what the held write lock changed; nothing of it is written.
  void DropChanges();

  // Adds a tag holding `keys` (any order), built bottom-up. A tag of the same
  // name is rebuilt in place and keeps its order number.
  void CreateTag(const CdxTagDef& def, const CdxKeys& keys);
  // Ahead of CreateTag of the named tags under the same write lock: walks
  // the trees of those there now, so that their rebuild has only to free
  // the pages. For the time in which other threads make the keys.
  void PrepareRebuild(const std::vector<std::string>& tags);
  // Removes a tag and frees its pages; false when there is none.
  bool DropTag(std::string_view name);
  // Empties every tag (zap) and shrinks the file to headers and empty roots.
  void Clear();

  // Entry changes; keys of another length than the tag's throw DbError.
  // Insert is false when the entry is there already or, for a unique tag, its
  // key is; Remove is false when the entry is not there.
  bool Insert(std::string_view tag, std::string_view key, uint32_t recno);
  bool Remove(std::string_view tag, std::string_view key, uint32_t recno);

  // Positioning in the tag's order. Seek: the first entry not before `key`;
  // with `prefix` only the first key.size() bytes are compared (character
  // keys), otherwise a short key is filled to the key length. SeekLast: the
  // last entry not after `key`.
  std::optional<CdxEntry> Seek(std::string_view tag, std::string_view key, bool prefix = false);
  std::optional<CdxEntry> SeekLast(std::string_view tag, std::string_view key, bool prefix = false);
  std::optional<CdxEntry> First(std::string_view tag);
  std::optional<CdxEntry> Last(std::string_view tag);
  // The neighbours of a position; `from` need not be in the tag any more.
  std::optional<CdxEntry> Next(std::string_view tag, const CdxEntry& from);
  std::optional<CdxEntry> Prev(std::string_view tag, const CdxEntry& from);
  // Up to n entries following `from`, in one call (a walk reads ahead).
  std::vector<CdxEntry> NextEntries(std::string_view tag, const CdxEntry& from, size_t n);

  // Counting, served from per-tag leaf counts cached until the tag changes.
  uint32_t KeyCount(std::string_view tag);
  // 1-based position of an entry in the tag's order; 0 when it is not there.
  uint32_t KeyNo(std::string_view tag, const CdxEntry& entry);
  // The entry at position n (1-based); none outside 1 .. KeyCount.
  std::optional<CdxEntry> AtKeyNo(std::string_view tag, uint32_t n);
  // Relative position 0.0 (first) .. 1.0 (last) of an entry for a scroll bar,
  // and the entry at a relative position.
  double RelPos(std::string_view tag, const CdxEntry& entry);
  std::optional<CdxEntry> AtRelPos(std::string_view tag, double pos);

  // Every entry, and the record numbers alone, in the tag's order: one walk
  // over the leaves for callers that need the whole order at once.
  std::vector<CdxEntry> Entries(std::string_view tag);
  std::vector<uint32_t> RecordNumbers(std::string_view tag);

  // The change counter as the file holds it now: it moves whenever a write
  // lock that changed something is released, by this copy or another.
  uint32_t ChangeCounter();
  // A number that is new whenever the tag has changed in this copy's view
  // (a change by this copy, or the file read anew after another's).
  uint64_t TagVersion(std::string_view tag);

  // Verifies every invariant of every tag (order, interior keys equal to the
  // last key of each child, sibling chains on every level, root and leaf
  // flags, exact leaf free space, one use per page, the free list). Returns
  // what is wrong, empty when nothing is.
  std::vector<std::string> Check();

 private:
  friend struct CdxKeys;
  struct Impl;
  explicit CdxFile(std::unique_ptr<Impl> impl, std::string path);
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

}  // namespace dbf
