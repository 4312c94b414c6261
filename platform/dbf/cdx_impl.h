// Inside the compound index file: one object per open file, its parts
// defined in
//   cdx_pages.cpp  the page store: the file, its mappings, the index lock, the
//                  change counter, the cache of decoded pages, the free list
//                  and the ordered writes of a session;
//   cdx_tree.cpp   the tree operations: positioning, entry changes with their
//                  splits and merges, queued changes, counting;
//   cdx_build.cpp  tags as a whole: the bulk build from sorted keys, drop, zap;
//   cdx_check.cpp  the checker;
// and the node codec of its pages in cdx_node.*. Private to those files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/dbf/cdx_file.h"
#include "platform/dbf/cdx_node.h"
#include "platform/dbf/key_codec.h"

namespace dbf {

namespace cdx {

constexpr uint32_t kHeaderSize = 1024;
constexpr off_t kLockOffset = 0x7FFFFFFE;
constexpr int kMaxDepth = 32;
constexpr uint8_t kOptUnique = 0x01;
constexpr uint8_t kOptFor = 0x08;
constexpr uint8_t kOptCompact = 0x20;
constexpr uint8_t kOptCompound = 0x40;
constexpr uint8_t kOptStructure = 0x80;
constexpr size_t kCacheLimit = 65536;  // decoded pages kept between locks

struct Tag {
  uint32_t header = 0;
  CdxTagDef def;
  uint32_t root = 0;
  char fill = ' ';
  std::vector<uint8_t> raw;  // the 1024 header bytes
  bool headerDirty = false;
  bool headerNew = false;  // at a place nothing points to yet
  // Cumulative leaf counts, valid until the tag changes or the cache goes.
  bool countsValid = false;
  uint64_t version = 0;  // new whenever the tag changes or is read anew
  std::vector<uint32_t> leafOffs, leafStart;
  std::unordered_map<uint32_t, uint32_t> leafIndex;
  uint32_t total = 0;
  // The pages of the tree as walked ahead of a rebuild (PrepareRebuild), for
  // as long as the version is the tag's; none when the tree was damaged.
  struct OldPages {
    bool walked = false, damaged = false;
    uint64_t version = 0;
    std::vector<uint32_t> pages;
  } oldPages;
};

struct Pos {
  Node* leaf = nullptr;  // nullptr: past the end
  int idx = 0;
};

struct Step {
  Node* node;
  int idx;
};

}  // namespace cdx

// A tag's tree from its sorted keys (cdx_build.cpp), every page encoded in
// the order the pages are taken: the leaves left to right, then each
// interior level, the root last. Until the pages are placed, their sibling
// links and an interior page's children are indexes into `pages`.
struct CdxLayout {
  int keyLen = 0;
  char fill = ' ';
  bool unique = false;
  bool zeroRecord = false;     // a key of record 0 was given
  size_t keys = 0;             // how many keys it was laid out from
  std::vector<uint8_t> pages;  // kPage bytes a page
  size_t count() const { return pages.size() / cdx::kPage; }
};

// The parts below and their files use the codec's names unqualified.
using namespace cdx;

struct CdxFile::Impl {
  std::string path;
  bool shared = true;
  bool readOnly = false;
  std::optional<std::vector<FieldDef>> fields;
  std::function<void(uint64_t, const void*, size_t)> beforeWrite;
  int fd = -1;

  uint64_t fileSize = 0;
  uint32_t freeHead = 0;
  uint32_t counter = 0;
  uint8_t stamp[8] = {};  // bytes 4..11 as last seen
  bool loaded = false;
  bool freeListBroken = false;

  Tag dir;
  std::vector<std::unique_ptr<Tag>> tags;  // ascending header offset
  std::unordered_set<uint32_t> headerPages;

  std::unordered_map<uint32_t, std::unique_ptr<Node>> cache;
  // What the write lock's session changed, written when it is released.
  std::set<uint32_t> dirty;            // pages to write
  std::unordered_set<uint32_t> fresh;  // pages taken this session (nothing points at them yet)
  std::vector<uint32_t> released;      // pages given up, linked into the free list last
  bool headMoved = false;              // pages were taken from the free list
  // Pages of trees built whole in this session, encoded and placed, written
  // with the new pages unless a change has put them in the cache as dirty.
  std::unordered_map<uint32_t, const uint8_t*> built;
  std::vector<std::vector<uint8_t>> builtStore;  // what `built` points into

  int lockDepth = 0;
  bool lockWrite = false;
  bool cachedRead = false;  // held without the OS lock, on the cache alone

  // In a walk that holds the write lock from record to record (QueueChanges)
  // the entry changes wait here and are made in key order, each tag's when
  // the tag is next looked at: the pages they touch are then visited once,
  // one after the other, instead of all over the tree.
  struct QueuedChange {
    uint32_t recno;
    bool insert;
  };
  struct QueuedTag {
    struct Tag* tag;
    std::vector<QueuedChange> changes;
    std::string keys;  // the key of change i at i * keyLen (one length a tag)
  };
  bool queueing = false;
  std::vector<QueuedTag> queued;  // by tag, each tag once
  uint64_t versions = 0;          // the last tag version handed out

  // The file's first page, mapped read-only where reads may trust the
  // cache: the change counter is then looked at without a system call.
  const volatile uint8_t* head = nullptr;
  size_t headLen = 0;
  bool trustsCache = false;  // a local file system: see MapHead

  // The cached pages by page number, so that a page is found without a
  // look into `cache` (the walks down the trees do little else).
  std::vector<struct Node*> byPage;
  static constexpr size_t kMaxIndexedPages = size_t{1} << 24;
  bool sessionChanged = false;

  // Writes go through a shared mapping of the file where it holds them: a
  // page then reaches the page cache as a memory copy, so that a record and
  // its keys are out of step for as short a time as can be. The mapping
  // reaches past the end of the file, so that a growing file is seldom
  // mapped anew; only bytes inside the file as last measured are touched.
  char* wmap = nullptr;
  size_t wmapLen = 0;
  uint64_t wmapValid = 0;
  bool wmapOff = false;

  ~Impl();
  void MapHead();

  Node* Indexed(uint32_t off) const {
    const size_t i = off / kPage;
    return i < byPage.size() ? byPage[i] : nullptr;
  }
  void Index(uint32_t off, Node* node) {
    const size_t i = off / kPage;
    if (i >= kMaxIndexedPages) return;
    if (i >= byPage.size()) byPage.resize(std::max(i + 1, byPage.size() * 2), nullptr);
    byPage[i] = node;
  }
  void Unindex(uint32_t off) {
    const size_t i = off / kPage;
    if (i < byPage.size()) byPage[i] = nullptr;
  }
  void UnindexAll() { byPage.clear(); }

  void DropMapping();
  bool Mapped(uint64_t end);

  // ---- errors and raw I/O (cdx_pages.cpp) ----

  [[noreturn]] void Damaged(const std::string& why) const;
  void ReadAt(uint64_t off, void* buf, size_t len) const;
  void WriteAt(uint64_t off, const void* buf, size_t len);

  uint64_t PageCount() const { return fileSize / kPage; }

  bool ValidPage(uint32_t off) const {
    return off % kPage == 0 && off >= kHeaderSize && off + uint64_t{kPage} <= fileSize &&
           !headerPages.count(off);
  }

  // ---- locks (cdx_pages.cpp) ----

  void OsLock(short type);
  void OsUnlock();
  void Acquire(bool write, bool trustCache = false);
  bool StampUnchanged() const;
  void Escalate();
  void Refresh();
  void Release();
  void ReleaseAfterError();
  void WriteStamp();

  // Runs one call under the lock. Changes are written when the outermost
  // write lock is released; a failed change drops its session's changes, so
  // the file stays as the last completed session left it.
  template <class F>
  auto Run(bool write, F&& f, bool trustCache = true) {
    if (write || lockDepth > 0 || !trustCache) return RunOnce(write, f, trustCache);
    try {
      return RunOnce(false, f, true);
    } catch (const StaleCachedRead&) {
      return RunOnce(false, f, false);
    }
  }

  template <class F>
  auto RunOnce(bool write, F& f, bool trustCache) {
    Acquire(write, trustCache);
    if (write) planned = false;  // the change makes any plan stale
    auto failed = [&] {
      if (write) Discard();
      ReleaseAfterError();
    };
    if constexpr (std::is_void_v<decltype(f())>) {
      try {
        f();
      } catch (...) {
        failed();
        throw;
      }
      Release();
    } else {
      auto result = [&] {
        try {
          return f();
        } catch (...) {
          failed();
          throw;
        }
      }();
      Release();
      return result;
    }
  }

  // ---- loading (cdx_pages.cpp) ----

  void DropCache();
  void ForgetSession();
  void Discard();
  Tag ParseHeader(uint32_t header, const std::vector<uint8_t>& raw, std::string name,
                  bool directory) const;
  void Reload();
  void CheckFreeList();

  // ---- pages (cdx_pages.cpp) ----

  std::unique_ptr<Node> Decode(const Tag& t, uint32_t off, const uint8_t* page) const;
  Node* Load(const Tag& t, uint32_t off);
  // The bytes of a page as this session sees them: built, else through the
  // write mapping, else read into `buf`.
  const uint8_t* PageBytes(uint32_t off, uint8_t* buf);

  // A change marks its leaf and the pages up its path again and again: the
  // set is asked only the first time in a session.
  void MarkDirty(Node* node) {
    if (node->marked) return;
    node->marked = true;
    dirty.insert(node->off);
  }

  Node* NewNode(const Tag& t, uint16_t attr);
  uint32_t AllocPage();
  void FreePage(uint32_t page);

  // The writes that carry a session's changes into the file, in the order
  // they are made (Plan), kept until the write lock is released. Planning
  // ahead lets a caller do the work before the moment its table and index
  // are out of step.
  struct PlannedWrite {
    uint64_t off;
    std::vector<uint8_t> bytes;
    // Pages built whole are written from where they are, `length` bytes.
    const uint8_t* from = nullptr;
    size_t length = 0;
    const uint8_t* data() const { return from ? from : bytes.data(); }
    size_t size() const { return from ? length : bytes.size(); }
  };
  std::vector<PlannedWrite> plan;
  bool planned = false;
  uint32_t plannedHead = 0;  // the free list head once the plan is written

  bool SessionChanged() const;
  void Plan();
  void FlushOp();

  // ---- tags (cdx_tree.cpp) ----

  Tag& FindTag(std::string_view name);
  Tag& Find(std::string_view name);
  void ApplyQueued(const Tag* only);
  void ApplyInKeyOrder(QueuedTag& q);
  bool Change(bool insert, std::string_view tag, std::string_view key, uint32_t recno);
  Tag* FindOrNull(std::string_view name);

  // ---- positioning (physical, ascending order) (cdx_tree.cpp) ----

  Node* Root(Tag& t);
  Node* Child(Tag& t, const Node* parent, int i);
  void CheckChild(Tag& t, const Node* parent, int i, const Node* child);
  Node* PeekChild(Tag& t, const Node* parent, int i, Node& scratch);
  Node* Neighbour(Tag& t, const Node* node, bool right);

  // Index of the first entry of a page for which `less` is false.
  template <class Less>
  static int FirstNotLess(const Node& node, Less less) {
    int lo = 0, hi = node.n();
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (less(node.key(mid), node.recs[static_cast<size_t>(mid)]))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  // The first entry for which `less` is false; `less` must hold for a leading
  // run of the order only.
  template <class Less>
  Pos LowerBound(Tag& t, Less less) {
    Node* node = Root(t);
    for (int depth = 0; !node->leaf(); ++depth) {
      if (depth > kMaxDepth) Damaged("tag " + t.def.name + ": tree too deep (a cycle?)");
      int lo = FirstNotLess(*node, less);
      if (lo == node->n()) return {};
      node = Child(t, node, lo);
    }
    int lo = FirstNotLess(*node, less);
    return Settle(t, {node, lo});
  }

  Pos Settle(Tag& t, Pos p);

  // Whether entry i of a comes before entry j of b.
  static bool Before(const Node& a, int i, const Node& b, int j) {
    int c = std::memcmp(a.key(i), b.key(j), static_cast<size_t>(a.keyLen));
    return c < 0 || (c == 0 && a.recs[static_cast<size_t>(i)] < b.recs[static_cast<size_t>(j)]);
  }

  Node* LoadLeaf(Tag& t, uint32_t off);

  Pos Forward(Tag& t, Pos p) { return Settle(t, {p.leaf, p.idx + 1}); }

  Pos Backward(Tag& t, Pos p);
  Node* Edge(Tag& t, bool rightmost);

  Pos PhysFirst(Tag& t) { return Settle(t, {Edge(t, false), 0}); }

  Pos PhysLast(Tag& t);
  std::optional<CdxEntry> EntryAt(const Pos& p) const;

  static auto EntryLess(const std::string& k, uint32_t r, int len) {
    return [&k, r, len](const char* key, uint32_t rec) {
      int c = std::memcmp(key, k.data(), static_cast<size_t>(len));
      return c < 0 || (c == 0 && rec < r);
    };
  }
  static auto EntryLessEq(const std::string& k, uint32_t r, int len) {
    return [&k, r, len](const char* key, uint32_t rec) {
      int c = std::memcmp(key, k.data(), static_cast<size_t>(len));
      return c < 0 || (c == 0 && rec <= r);
    };
  }
  static auto PrefixLess(const std::string& k) {
    return [&k](const char* key, uint32_t) { return std::memcmp(key, k.data(), k.size()) < 0; };
  }
  static auto PrefixLessEq(const std::string& k) {
    return [&k](const char* key, uint32_t) { return std::memcmp(key, k.data(), k.size()) <= 0; };
  }

  void NeedKeyLen(const Tag& t, std::string_view key) const;
  std::string SeekKey(const Tag& t, std::string_view key, bool prefix) const;

  // ---- changes (cdx_tree.cpp) ----

  void Changed(Tag& t);
  Node* FindSlot(Tag& t, const std::string& key, uint32_t rec, bool forInsert,
                 std::vector<Step>& path, int& slot, bool& found);
  bool InsertEntry(Tag& t, const std::string& key, uint32_t rec);
  bool RemoveEntry(Tag& t, const std::string& key, uint32_t rec);
  // The leaf change itself, at `slot` of `leaf` reached through `path`.
  void InsertAt(Tag& t, std::vector<Step>& path, Node* leaf, int slot, const char* key,
                uint32_t rec);
  void RemoveAt(Tag& t, std::vector<Step>& path, Node* leaf, int slot);
  // Moves whenever a page joins or leaves a tree: a path walked before
  // still leads where it led while it has not moved.
  uint64_t shape = 0;
  bool Overflows(const Node& node) const;
  std::vector<int> Cuts(const Node& node) const;
  std::vector<Node*> Split(Tag& t, Node* node);
  void Unlink(Tag& t, Node* node);
  void Rebalance(Tag& t, std::vector<Step>& path, Node* node);

  // ---- bulk build (cdx_build.cpp; TreePages in cdx_tree.cpp) ----

  // Sorts the keys (then record numbers) and drops repeats (and, for a
  // unique tag, every later entry of a key). The sort goes eight key bytes at
  // a time, as integers, into the runs that are still equal: tags like
  // "UPPER(AUTHOR)" hold few distinct keys with long common heads, where
  // comparing whole keys again and again would dominate.
  using SortItem = CdxKeys::Sorted;

  static void RadixByChunk(SortItem* begin, SortItem* end, std::vector<SortItem>& tmp);
  static void SortRange(SortItem* begin, SortItem* end, const char* bytes, size_t len,
                        size_t offset, bool inRecOrder, std::vector<SortItem>& tmp);
  static std::vector<SortItem> SortedOrder(const CdxKeys& keys, bool unique);
  static std::shared_ptr<CdxLayout> LayOutTree(const CdxKeys& keys,
                                               const std::vector<SortItem>& order, int keyLen,
                                               char fill, bool unique);
  uint32_t PlaceTree(const CdxLayout& layout);
  std::vector<uint32_t> TreePages(Tag& t, bool keepLeaves = true);
  void FreeTree(Tag& t);
  void WalkOldTree(Tag& t);
  std::vector<uint8_t> NewHeader(const CdxTagDef& def) const;
  static std::string DirKey(std::string_view name);
  void AddTag(const CdxTagDef& given, const CdxKeys& keys);
  void ReclaimLost();
  template <class Take>
  bool TakeTree(Tag& t, Take& take);
  bool DropTagNamed(std::string_view name);
  void ClearAll();

  // ---- counting (cdx_tree.cpp) ----

  void EnsureCounts(Tag& t);
  uint32_t Rank(Tag& t, const Pos& p);
  std::optional<CdxEntry> AtPhys(Tag& t, uint32_t rank);  // 0-based

  // Calls f(leaf) for every leaf of a tag in physical order. True when the
  // tag is descending: the caller then reverses what it gathered.
  template <class F>
  bool EachLeaf(std::string_view name, F&& f) {
    return Run(false, [&] {
      Tag& t = Find(name);
      EnsureCounts(t);
      for (uint32_t off : t.leafOffs) f(*LoadLeaf(t, off));
      return t.def.descending;
    });
  }

  // ---- checking (cdx_check.cpp) ----

  struct Walk {
    std::vector<std::vector<uint32_t>> levels;
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> links;
    int leafDepth = -1;
    bool havePrev = false;
    std::string prevKey;
    uint32_t prevRec = 0;
  };

  bool CheckNode(Tag& t, uint32_t off, int depth, bool isRoot, Walk& w,
                 std::unordered_set<uint32_t>& used, std::vector<std::string>& out,
                 std::string& lastKey, uint32_t& lastRec);
  void CheckTag(Tag& t, std::unordered_set<uint32_t>& used, std::vector<std::string>& out);
  std::vector<std::string> CheckAll();
};

}  // namespace dbf
