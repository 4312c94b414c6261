#include "platform/dbf/cdx_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/dbf/key_codec.h"
#include "platform/dbf/key_expr.h"

namespace dbf {

namespace {

constexpr uint32_t kPage = 512;
constexpr uint32_t kHeaderSize = 1024;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr off_t kLockOffset = 0x7FFFFFFE;
constexpr int kLeafHeader = 24;
constexpr int kLeafRoom = kPage - kLeafHeader;  // 488 bytes for entries and keys
constexpr int kInteriorHeader = 12;
constexpr int kMaxKeyLen = 240;
constexpr int kMaxDepth = 32;
constexpr uint16_t kAttrRoot = 1;
constexpr uint16_t kAttrLeaf = 2;
constexpr uint8_t kOptUnique = 0x01;
constexpr uint8_t kOptFor = 0x08;
constexpr uint8_t kOptCompact = 0x20;
constexpr uint8_t kOptCompound = 0x40;
constexpr uint8_t kOptStructure = 0x80;
constexpr size_t kCacheLimit = 65536;  // decoded pages kept between locks

uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t GetU32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t GetU32BE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU32BE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

int BitsFor(uint64_t v) {
  int bits = 0;
  while (v) {
    ++bits;
    v >>= 1;
  }
  return bits;
}

// One decoded page of a tag's tree.
struct Node {
  uint32_t off = 0;
  uint16_t attr = 0;
  uint32_t left = kNone, right = kNone;
  int keyLen = 0;
  char fill = ' ';   // trailing byte of short keys in this tag
  std::string keys;  // n keys of keyLen bytes
  std::vector<uint32_t> recs;
  std::vector<uint32_t> kids;  // interior only
  // Leaf bookkeeping as found on the page (for Check).
  int storedFree = 0, actualFree = 0;
  // A leaf's entry bytes with `usedEb` bytes an entry, as last counted and
  // kept up to date by single inserts and removals; -1 when not known.
  mutable int used = -1, usedEb = 0;
  // Distance from the root as last walked: changed pages are written deepest
  // first, so that a page reaches the file before the page pointing at it.
  int depth = 0;

  bool leaf() const { return attr & kAttrLeaf; }
  bool root() const { return attr & kAttrRoot; }
  int n() const { return static_cast<int>(recs.size()); }
  const char* key(int i) const { return keys.data() + static_cast<size_t>(i) * keyLen; }
  std::string_view keyView(int i) const { return {key(i), static_cast<size_t>(keyLen)}; }
};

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
};

struct Pos {
  Node* leaf = nullptr;  // nullptr: past the end
  int idx = 0;
};

struct Step {
  Node* node;
  int idx;
};

char FillFor(char type) {
  return type == 'C' ? ' ' : '\0';
}

// Trailing fill bytes of a key.
int Trailing(const char* key, int len, char fill) {
  int t = 0;
  while (t < len && key[len - 1 - t] == fill) ++t;
  return t;
}

int Common(const char* a, const char* b, int len) {
  int i = 0;
  while (i < len && a[i] == b[i]) ++i;
  return i;
}

// Bytes per leaf entry for the largest record number of a leaf.
int EntryBytes(int keyLen, uint32_t maxRec) {
  int b = BitsFor(static_cast<uint64_t>(keyLen));
  int need = BitsFor(maxRec);
  int n = 3;
  while (8 * n - 2 * b < need) ++n;
  return n;
}

// Space the entries [begin, end) of a leaf take with `entryBytes` each.
int LeafBytes(const Node& node, int begin, int end, int entryBytes) {
  const char fill = node.fill;
  int total = 0;
  for (int i = begin; i < end; ++i) {
    int trl = Trailing(node.key(i), node.keyLen, fill);
    int dup = i > begin
                  ? std::min(Common(node.key(i - 1), node.key(i), node.keyLen), node.keyLen - trl)
                  : 0;
    total += entryBytes + node.keyLen - dup - trl;
  }
  return total;
}

// The bytes entry i of a leaf takes after entry i - 1.
int EntryCost(const Node& node, int i, int entryBytes) {
  const int trl = Trailing(node.key(i), node.keyLen, node.fill);
  const int dup =
      i > 0 ? std::min(Common(node.key(i - 1), node.key(i), node.keyLen), node.keyLen - trl) : 0;
  return entryBytes + node.keyLen - dup - trl;
}

// The cost of entries i and i + 1 (those a change at i touches), where there.
int CostAround(const Node& node, int i, int entryBytes) {
  int c = 0;
  for (int k = i; k <= i + 1 && k < node.n(); ++k) c += EntryCost(node, k, entryBytes);
  return c;
}

uint32_t MaxRec(const Node& node, int begin, int end) {
  uint32_t m = 0;
  for (int i = begin; i < end; ++i) m = std::max(m, node.recs[static_cast<size_t>(i)]);
  return m;
}

int InteriorCapacity(int keyLen) {
  return (kPage - kInteriorHeader) / (keyLen + 8);
}

void EncodeNode(const Node& node, uint8_t* page) {
  const char fill = node.fill;
  std::memset(page, 0, kPage);
  PutU16(page, node.attr);
  PutU16(page + 2, static_cast<uint32_t>(node.n()));
  PutU32(page + 4, node.left);
  PutU32(page + 8, node.right);
  const int len = node.keyLen;
  if (!node.leaf()) {
    uint8_t* p = page + kInteriorHeader;
    for (int i = 0; i < node.n(); ++i) {
      std::memcpy(p, node.key(i), static_cast<size_t>(len));
      PutU32BE(p + len, node.recs[static_cast<size_t>(i)]);
      PutU32BE(p + len + 4, node.kids[static_cast<size_t>(i)]);
      p += len + 8;
    }
    return;
  }
  const int b = BitsFor(static_cast<uint64_t>(len));
  const int n = EntryBytes(len, MaxRec(node, 0, node.n()));
  const int recBits = 8 * n - 2 * b;
  PutU32(page + 14, recBits >= 32 ? 0xFFFFFFFFu : (1u << recBits) - 1);
  page[18] = static_cast<uint8_t>((1u << b) - 1);
  page[19] = static_cast<uint8_t>((1u << b) - 1);
  page[20] = static_cast<uint8_t>(recBits);
  page[21] = static_cast<uint8_t>(b);
  page[22] = static_cast<uint8_t>(b);
  page[23] = static_cast<uint8_t>(n);
  int cursor = kPage;
  for (int i = 0; i < node.n(); ++i) {
    int trl = Trailing(node.key(i), len, fill);
    int dup = i > 0 ? std::min(Common(node.key(i - 1), node.key(i), len), len - trl) : 0;
    int stored = len - dup - trl;
    cursor -= stored;
    std::memcpy(page + cursor, node.key(i) + dup, static_cast<size_t>(stored));
    uint64_t v = node.recs[static_cast<size_t>(i)] | static_cast<uint64_t>(dup) << recBits |
                 static_cast<uint64_t>(trl) << (recBits + b);
    uint8_t* e = page + kLeafHeader + i * n;
    for (int k = 0; k < n; ++k) e[k] = static_cast<uint8_t>(v >> (8 * k));
  }
  if (cursor < kLeafHeader + node.n() * n) throw DbError("index leaf overfull (an engine fault)");
  PutU16(page + 12, static_cast<uint32_t>(cursor - (kLeafHeader + node.n() * n)));
}

}  // namespace

char* CdxKeys::Append(uint32_t recno) {
  recnos.push_back(recno);
  bytes.resize(bytes.size() + static_cast<size_t>(keyLen));
  return bytes.data() + bytes.size() - static_cast<size_t>(keyLen);
}

void CdxKeys::Add(std::string_view key, uint32_t recno) {
  char* out = Append(recno);
  size_t n = std::min(key.size(), static_cast<size_t>(keyLen));
  std::memcpy(out, key.data(), n);
  std::memset(out + n, 0, static_cast<size_t>(keyLen) - n);
}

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

  int lockDepth = 0;
  bool lockWrite = false;
  bool cachedRead = false;  // held without the OS lock, on the cache alone

  // In a walk that holds the write lock from record to record (QueueChanges)
  // the entry changes wait here and are made in key order, each tag's when
  // the tag is next looked at: the pages they touch are then visited once,
  // one after the other, instead of all over the tree.
  struct QueuedChange {
    bool insert;
    std::string key;
    uint32_t recno;
  };
  struct QueuedTag {
    struct Tag* tag;
    std::vector<QueuedChange> changes;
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

  ~Impl() {
    DropMapping();
    if (head) ::munmap(const_cast<uint8_t*>(head), headLen);
    if (fd >= 0) ::close(fd);
  }

  // Reads on the cache alone need the file system to show every writer's
  // bytes to every reader at once, as local ones do; on a network file
  // system a read without the lock may see old bytes for a while, so there
  // every read takes the lock.
  void MapHead() {
    struct statfs fs {};
    if (!shared || ::fstatfs(fd, &fs) != 0) return;
    static const long kLocal[] = {
        0xEF53,      // ext2, ext3, ext4
        0x58465342,  // xfs
        0x9123683E,  // btrfs
        0x01021994,  // tmpfs
        0x794C7630,  // overlayfs
        0xF2F52010,  // f2fs
        0x2FC12FC1,  // zfs
    };
    if (std::find(std::begin(kLocal), std::end(kLocal), static_cast<long>(fs.f_type)) ==
        std::end(kLocal))
      return;
    trustsCache = true;
    const long page = ::sysconf(_SC_PAGESIZE);
    headLen = page > 0 ? static_cast<size_t>(page) : 4096;
    void* m = ::mmap(nullptr, headLen, PROT_READ, MAP_SHARED, fd, 0);
    head = m == MAP_FAILED ? nullptr : static_cast<const volatile uint8_t*>(m);
  }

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

  void DropMapping() {
    if (wmap) ::munmap(wmap, wmapLen);
    wmap = nullptr;
    wmapLen = 0;
    wmapValid = 0;
  }

  bool Mapped(uint64_t end) {
    if (end <= wmapValid) return true;
    if (readOnly || wmapOff) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) < end) return false;
    if (uint64_t(st.st_size) > wmapLen) {
      DropMapping();
      const size_t want = size_t(st.st_size) * 2 + (16u << 20);
      void* m = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (m == MAP_FAILED) {
        wmapOff = true;  // file systems that cannot: plain writes
        return false;
      }
      wmap = static_cast<char*>(m);
      wmapLen = want;
    }
    wmapValid = uint64_t(st.st_size);
    return true;
  }

  // ---- errors and raw I/O ----

  [[noreturn]] void Damaged(const std::string& why) const {
    throw DbError(path + ": damaged index (" + why + ")");
  }

  void ReadAt(uint64_t off, void* buf, size_t len) const {
    size_t done = 0;
    while (done < len) {
      ssize_t r =
          ::pread(fd, static_cast<char*>(buf) + done, len - done, static_cast<off_t>(off + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw DbError(path + ": cannot read the index: " + std::strerror(errno));
      if (r == 0) Damaged("file ends at " + std::to_string(off + done));
      done += static_cast<size_t>(r);
    }
  }

  void WriteAt(uint64_t off, const void* buf, size_t len) {
    if (beforeWrite) beforeWrite(off, buf, len);
    if (Mapped(off + len)) {
      std::memcpy(wmap + off, buf, len);
      return;
    }
    size_t done = 0;
    while (done < len) {
      ssize_t r = ::pwrite(fd, static_cast<const char*>(buf) + done, len - done,
                           static_cast<off_t>(off + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw DbError(path + ": cannot write the index: " + std::strerror(errno));
      done += static_cast<size_t>(r);
    }
  }

  uint64_t PageCount() const { return fileSize / kPage; }

  bool ValidPage(uint32_t off) const {
    return off % kPage == 0 && off >= kHeaderSize && off + uint64_t{kPage} <= fileSize &&
           !headerPages.count(off);
  }

  // ---- locks ----

  void OsLock(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockOffset;
    fl.l_len = 1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int tries = 0;; ++tries) {
      if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return;
      if (errno != EAGAIN && errno != EACCES && errno != EINTR)
        throw DbError(path + ": cannot lock the index: " + std::strerror(errno));
      if (std::chrono::steady_clock::now() > deadline)
        throw DbError(path + ": the index stays locked by another copy");
      if (tries < 20)
        sched_yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(std::min(2000, 20 * tries)));
    }
  }

  void OsUnlock() {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockOffset;
    fl.l_len = 1;
    ::fcntl(fd, F_OFD_SETLK, &fl);
  }

  // `trustCache`: a read at the outermost level may go without the lock
  // while the change counter shows that the cached pages are still the
  // file's (see the header); anything that must read the file then takes
  // the lock first (Escalate).
  void Acquire(bool write, bool trustCache = false) {
    if (write && readOnly) throw DbError(path + ": the index is open read-only");
    if (lockDepth > 0) {
      if (write && !lockWrite)
        throw DbError(path + ": index change under the read lock (take the write lock first)");
      if (!trustCache && cachedRead) Escalate();
      ++lockDepth;
      if (!loaded) Reload();
      return;
    }
    if (!write && trustCache && trustsCache && loaded && StampUnchanged()) {
      lockDepth = 1;
      lockWrite = false;
      cachedRead = true;
      return;
    }
    if (shared) OsLock(write ? F_WRLCK : F_RDLCK);
    lockDepth = 1;
    lockWrite = write;
    try {
      Refresh();
    } catch (...) {
      lockDepth = 0;
      if (shared) OsUnlock();
      throw;
    }
  }

  // The bytes 4..11 (free list head and change counter) still as cached.
  bool StampUnchanged() const {
    uint8_t now[8];
    if (head) {
      for (int i = 0; i < 8; ++i) now[i] = head[4 + i];
    } else {
      ReadAt(4, now, 8);
    }
    return std::memcmp(now, stamp, 8) == 0;
  }

  // A read without the lock that must read the file takes the read lock.
  // When the file changed meanwhile, what the read found so far belongs to
  // the older state: it starts again (StaleCachedRead) under the lock.
  void Escalate() {
    OsLock(F_RDLCK);
    cachedRead = false;
    if (!StampUnchanged()) throw StaleCachedRead{};
  }

  // Drops the cache when another copy changed the file since we last looked.
  void Refresh() {
    if (loaded && !shared) return;
    uint8_t now[8];
    if (lockWrite && Mapped(12))
      std::memcpy(now, wmap + 4, 8);  // a writer's look costs no system call
    else
      ReadAt(4, now, 8);
    if (!loaded || std::memcmp(now, stamp, 8) != 0) Reload();
    if (cache.size() > kCacheLimit && dirty.empty()) DropCache();
  }

  // Ends one level of locking; the outermost release of a write lock writes
  // what its session changed and bumps the change counter.
  void Release() {
    if (--lockDepth > 0) return;
    if (cachedRead) {
      cachedRead = false;
      return;
    }
    try {
      if (lockWrite) {
        queueing = false;
        if (!queued.empty()) ApplyQueued(nullptr);
        FlushOp();
        if (sessionChanged) {
          sessionChanged = false;
          ++counter;
          WriteStamp();
        }
      }
    } catch (...) {
      // Part of the session may be in the file: the other copies must look.
      Discard();
      if (sessionChanged) {
        sessionChanged = false;
        try {
          uint8_t b[4];
          PutU32BE(b, ++counter);
          WriteAt(8, b, 4);
        } catch (...) {
        }
      }
      if (shared) OsUnlock();
      throw;
    }
    if (shared) OsUnlock();
  }

  // After a failed call: its session's changes are dropped, nothing of them
  // was written.
  void ReleaseAfterError() {
    if (--lockDepth > 0) return;
    if (cachedRead) {
      cachedRead = false;
      return;
    }
    queueing = false;
    if (shared) OsUnlock();
  }

  void WriteStamp() {
    uint8_t b[8];
    PutU32(b, freeHead);
    PutU32BE(b + 4, counter);
    WriteAt(4, b, 8);
    std::memcpy(stamp, b, 8);
    std::memcpy(dir.raw.data() + 4, b, 8);
  }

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

  // ---- loading ----

  void DropCache() {
    cache.clear();
    UnindexAll();
    for (auto& t : tags) t->countsValid = false;
    dir.countsValid = false;
  }

  void Discard() {
    planned = false;
    plan.clear();
    cache.clear();
    UnindexAll();
    queued.clear();
    dirty.clear();
    fresh.clear();
    released.clear();
    headMoved = false;
    tags.clear();
    loaded = false;
  }

  Tag ParseHeader(uint32_t header, const std::vector<uint8_t>& raw, std::string name,
                  bool directory) const {
    Tag t;
    t.header = header;
    t.raw = raw;
    t.root = GetU32(raw.data());
    t.def.name = std::move(name);
    t.def.keyLen = GetU16(raw.data() + 12);
    uint8_t options = raw[14];
    std::string what = directory ? "tag directory" : "tag " + t.def.name;
    if (t.root == 0 || t.root % kPage != 0 || t.root + uint64_t{kPage} > fileSize)
      Damaged(what + ": root page " + std::to_string(t.root) + " is not in the file");
    if (t.def.keyLen < 1 || t.def.keyLen > kMaxKeyLen)
      Damaged(what + ": key length " + std::to_string(t.def.keyLen));
    if (directory) {
      t.def.keyType = 'C';
      t.fill = ' ';
      return t;
    }
    t.def.unique = options & kOptUnique;
    t.def.descending = GetU16(raw.data() + 502) != 0;
    const uint8_t* pool = raw.data() + 512;
    auto text = [&](int startAt, int lenAt) {
      uint32_t start = GetU16(raw.data() + startAt), len = GetU16(raw.data() + lenAt);
      if (start + len > 512) Damaged(what + ": expression outside its pool");
      const char* p = reinterpret_cast<const char*>(pool + start);
      return std::string(p, strnlen(p, len));
    };
    t.def.keyExpr = text(508, 510);
    if (t.def.keyExpr.empty()) Damaged(what + ": no key expression");
    if (options & kOptFor) t.def.forExpr = text(504, 506);
    if (fields) {
      try {
        KeyExpr expr(t.def.keyExpr, *fields);
        if (expr.length() != t.def.keyLen)
          Damaged(what + ": key length " + std::to_string(t.def.keyLen) + " does not fit \"" +
                  t.def.keyExpr + "\" (" + std::to_string(expr.length()) + ")");
        t.def.keyType = expr.type();
      } catch (const DbError& e) {
        if (std::string_view(e.what()).starts_with(path)) throw;
        throw DbError(path + ": tag " + t.def.name + ": " + e.what());
      }
    } else {
      std::string upper = UpperAscii(t.def.keyExpr);
      if (upper.starts_with("UPPER(") || t.def.keyLen != 8)
        t.def.keyType = 'C';
      else
        t.def.keyType = 'N';
      if (upper == "DELETED()") t.def.keyType = 'L';
    }
    t.fill = FillFor(t.def.keyType);
    return t;
  }

  void Reload() {
    Discard();
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw DbError(path + ": " + std::strerror(errno));
    fileSize = static_cast<uint64_t>(st.st_size);
    if (fileSize < kHeaderSize + kPage) Damaged("file too short");
    headerPages = {0, kPage};
    std::vector<uint8_t> raw(kHeaderSize);
    ReadAt(0, raw.data(), kHeaderSize);
    std::memcpy(stamp, raw.data() + 4, 8);
    freeHead = GetU32(raw.data() + 4);
    counter = GetU32BE(raw.data() + 8);
    dir = ParseHeader(0, raw, "", true);
    loaded = true;  // the directory can be walked from here on
    try {
      std::vector<std::pair<uint32_t, std::string>> found;
      std::unordered_set<uint32_t> seen;
      for (Pos p = PhysFirst(dir); p.leaf; p = Forward(dir, p)) {
        uint32_t header = p.leaf->recs[static_cast<size_t>(p.idx)];
        std::string name(p.leaf->keyView(p.idx));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        if (header % kPage != 0 || header < kHeaderSize ||
            header + uint64_t{kHeaderSize} > fileSize)
          Damaged("tag " + name + ": header " + std::to_string(header) + " is not in the file");
        if (!seen.insert(header).second)
          Damaged("two tags share the header " + std::to_string(header));
        if (found.size() > PageCount()) Damaged("endless tag directory");
        found.emplace_back(header, name);
      }
      std::sort(found.begin(), found.end());
      for (auto& [header, name] : found) {
        headerPages.insert(header);
        headerPages.insert(header + kPage);
      }
      if (headerPages.count(dir.root)) Damaged("tag directory root is a header");
      for (auto& [header, name] : found) {
        ReadAt(header, raw.data(), kHeaderSize);
        auto tag = std::make_unique<Tag>(ParseHeader(header, raw, name, false));
        tag->version = ++versions;
        if (headerPages.count(tag->root)) Damaged("tag " + name + ": root page is a header");
        tags.push_back(std::move(tag));
      }
      CheckFreeList();
    } catch (...) {
      loaded = false;
      throw;
    }
  }

  // Walks the free list once per generation so that allocation can trust it.
  void CheckFreeList() {
    freeListBroken = false;
    std::unordered_set<uint32_t> seen;
    for (uint32_t p = freeHead; p != 0 && p != kNone;) {
      if (!ValidPage(p) || !seen.insert(p).second) {
        freeListBroken = true;
        return;
      }
      uint8_t b[4];
      ReadAt(p, b, 4);
      p = GetU32(b);
    }
  }

  // ---- pages ----

  std::unique_ptr<Node> Decode(const Tag& t, uint32_t off, const uint8_t* page) const {
    auto node = std::make_unique<Node>();
    node->off = off;
    node->keyLen = t.def.keyLen;
    node->fill = t.fill;
    node->attr = GetU16(page);
    int n = GetU16(page + 2);
    node->left = GetU32(page + 4);
    node->right = GetU32(page + 8);
    const int len = t.def.keyLen;
    std::string where = "page " + std::to_string(off);
    if (node->attr > 3) Damaged(where + ": attributes " + std::to_string(node->attr));
    node->keys.resize(static_cast<size_t>(n) * len);
    node->recs.resize(static_cast<size_t>(n));
    if (!node->leaf()) {
      if (n == 0 || kInteriorHeader + n * (len + 8) > static_cast<int>(kPage))
        Damaged(where + ": " + std::to_string(n) + " keys in an interior page");
      node->kids.resize(static_cast<size_t>(n));
      const uint8_t* p = page + kInteriorHeader;
      for (int i = 0; i < n; ++i) {
        std::memcpy(node->keys.data() + static_cast<size_t>(i) * len, p, static_cast<size_t>(len));
        node->recs[static_cast<size_t>(i)] = GetU32BE(p + len);
        node->kids[static_cast<size_t>(i)] = GetU32BE(p + len + 4);
        p += len + 8;
      }
      return node;
    }
    int recBits = page[20], dupBits = page[21], trlBits = page[22], bytes = page[23];
    if (bytes < 1 || bytes > 8 || recBits + dupBits + trlBits > 8 * bytes || recBits < 1 ||
        recBits > 32 || dupBits > 8 || trlBits > 8 || n * bytes > kLeafRoom)
      Damaged(where + ": leaf layout");
    node->storedFree = GetU16(page + 12);
    const uint64_t recMask = (uint64_t{1} << recBits) - 1;
    int cursor = kPage;
    const int floor = kLeafHeader + n * bytes;
    char* keys = node->keys.data();
    for (int i = 0; i < n; ++i) {
      const uint8_t* e = page + kLeafHeader + i * bytes;
      uint64_t v = 0;
      for (int k = 0; k < bytes; ++k) v |= static_cast<uint64_t>(e[k]) << (8 * k);
      uint32_t rec = static_cast<uint32_t>(v & recMask);
      int dup = static_cast<int>((v >> recBits) & ((1u << dupBits) - 1));
      int trl = static_cast<int>((v >> (recBits + dupBits)) & ((1u << trlBits) - 1));
      if (rec == 0 || dup + trl > len || (i == 0 && dup > 0))
        Damaged(where + ": entry " + std::to_string(i));
      int stored = len - dup - trl;
      cursor -= stored;
      if (cursor < floor) Damaged(where + ": keys overlap the entries");
      char* key = keys + static_cast<size_t>(i) * len;
      if (dup) std::memcpy(key, key - len, static_cast<size_t>(dup));
      std::memcpy(key + dup, page + cursor, static_cast<size_t>(stored));
      std::memset(key + dup + stored, t.fill, static_cast<size_t>(trl));
      node->recs[static_cast<size_t>(i)] = rec;
    }
    node->actualFree = cursor - floor;
    return node;
  }

  Node* Load(const Tag& t, uint32_t off) {
    Node* node = Indexed(off);
    if (!node) {
      auto it = cache.find(off);
      if (it != cache.end()) {
        node = it->second.get();
        Index(off, node);
      }
    }
    if (node) {
      if (node->keyLen != t.def.keyLen || node->fill != t.fill)
        Damaged("page " + std::to_string(off) + " in two tags");
      return node;
    }
    if (cachedRead) Escalate();
    if (!ValidPage(off)) Damaged("page " + std::to_string(off) + " is not in the file");
    uint8_t page[kPage];
    ReadAt(off, page, kPage);
    auto decoded = Decode(t, off, page);
    Node* raw = decoded.get();
    cache.emplace(off, std::move(decoded));
    Index(off, raw);
    return raw;
  }

  void MarkDirty(Node* node) { dirty.insert(node->off); }

  Node* NewNode(const Tag& t, uint16_t attr) {
    auto node = std::make_unique<Node>();
    node->off = AllocPage();
    node->attr = attr;
    node->keyLen = t.def.keyLen;
    node->fill = t.fill;
    Node* raw = node.get();
    cache[raw->off] = std::move(node);
    Index(raw->off, raw);
    MarkDirty(raw);
    return raw;
  }

  // A page for a new node: from the free list as it stood before this
  // session (pages given up in the session are not reused before it is
  // written, so that no page that the file still points at is overwritten),
  // else at the end of the file.
  uint32_t AllocPage() {
    uint32_t page;
    if (freeHead != 0 && freeHead != kNone) {
      if (freeListBroken) Damaged("free page list");
      page = freeHead;
      uint8_t b[4];
      ReadAt(page, b, 4);
      freeHead = GetU32(b);
      headMoved = true;
    } else {
      page = static_cast<uint32_t>(fileSize);
      fileSize += kPage;
    }
    fresh.insert(page);
    return page;
  }

  void FreePage(uint32_t page) {
    cache.erase(page);
    Unindex(page);
    dirty.erase(page);
    fresh.erase(page);
    released.push_back(page);
  }

  // The writes that carry a session's changes into the file, in the order
  // they are made (Plan), kept until the write lock is released. Planning
  // ahead lets a caller do the work before the moment its table and index
  // are out of step.
  struct PlannedWrite {
    uint64_t off;
    std::vector<uint8_t> bytes;
  };
  std::vector<PlannedWrite> plan;
  bool planned = false;
  uint32_t plannedHead = 0;  // the free list head once the plan is written

  bool SessionChanged() const {
    return !dirty.empty() || !released.empty() || headMoved || dir.headerDirty ||
           std::any_of(tags.begin(), tags.end(),
                       [](auto& t) { return t->headerDirty || t->headerNew; });
  }

  // Plans the writes, in an order a crash cannot turn into a file that points
  // at pages not yet written: the free list without the pages taken from it;
  // new pages and new tag headers; changed pages, the deepest first; tag
  // headers whose root moved; the pages given up, linked into the free list;
  // the directory's header. A crash part way leaves a tag out of step with
  // its records, or pages that nothing uses, never a pointer to a page that
  // holds something else.
  void Plan() {
    plan.clear();
    auto add = [&](uint64_t off, const uint8_t* bytes, size_t len) {
      if (!plan.empty() && plan.back().off + plan.back().bytes.size() == off)
        plan.back().bytes.insert(plan.back().bytes.end(), bytes, bytes + len);
      else
        plan.push_back({off, std::vector<uint8_t>(bytes, bytes + len)});
    };
    uint8_t page[kPage];
    uint32_t head = freeHead;
    if (headMoved) {
      PutU32(page, head);
      add(4, page, 4);
    }
    std::vector<uint32_t> newPages, changed;
    for (uint32_t off : dirty) (fresh.count(off) ? newPages : changed).push_back(off);
    for (uint32_t off : newPages) {
      EncodeNode(*cache.at(off), page);
      add(off, page, kPage);
    }
    auto addHeader = [&](const Tag& t) {
      std::vector<uint8_t> raw = t.raw;
      PutU32(raw.data(), t.root);
      add(t.header, raw.data(), raw.size());
    };
    for (auto& t : tags)
      if (t->headerNew) addHeader(*t);
    std::stable_sort(changed.begin(), changed.end(), [&](uint32_t x, uint32_t y) {
      return cache.at(x)->depth > cache.at(y)->depth;
    });
    for (uint32_t off : changed) {
      EncodeNode(*cache.at(off), page);
      add(off, page, kPage);
    }
    for (auto& t : tags)
      if (t->headerDirty && !t->headerNew) addHeader(*t);
    std::vector<uint32_t> given(released);
    std::sort(given.begin(), given.end());
    for (auto it = given.rbegin(); it != given.rend(); ++it) {  // the lowest ends up first
      std::memset(page, 0, kPage);
      PutU32(page, head);
      head = *it;
      plan.push_back({*it, std::vector<uint8_t>(page, page + kPage)});
    }
    // The free list head and the counter follow with the stamp (Release).
    if (dir.headerDirty) {
      std::vector<uint8_t> raw = dir.raw;
      PutU32(raw.data(), dir.root);
      PutU32(raw.data() + 4, head);
      add(0, raw.data(), raw.size());
    }
    plannedHead = head;
    planned = true;
  }

  // Writes what the session changed (planned first where it was not).
  void FlushOp() {
    if (!SessionChanged()) return;
    if (!planned) Plan();
    sessionChanged = true;
    for (const PlannedWrite& w : plan) WriteAt(w.off, w.bytes.data(), w.bytes.size());
    freeHead = plannedHead;
    for (auto& t : tags) {
      PutU32(t->raw.data(), t->root);
      t->headerDirty = t->headerNew = false;
    }
    if (dir.headerDirty) {
      PutU32(dir.raw.data(), dir.root);
      PutU32(dir.raw.data() + 4, freeHead);
      dir.headerDirty = false;
    }
    plan.clear();
    planned = false;
    dirty.clear();
    fresh.clear();
    released.clear();
    headMoved = false;
  }

  // ---- tags ----

  Tag& FindTag(std::string_view name) {
    for (auto& t : tags)
      if (SameNoCase(t->def.name, name)) return *t;
    throw DbError(path + ": no tag " + std::string(name));
  }

  // A tag, with its queued changes made first.
  Tag& Find(std::string_view name) {
    Tag& t = FindTag(name);
    for (const auto& q : queued)
      if (q.tag == &t) {
        ApplyQueued(&t);
        break;
      }
    return t;
  }

  // Makes the queued changes of tag `only` (all when nullptr), in key order;
  // a change of one entry keeps its place among those of the same entry.
  void ApplyQueued(const Tag* only) {
    for (size_t i = queued.size(); i-- > 0;) {
      if (only && queued[i].tag != only) continue;
      Tag& t = *queued[i].tag;
      std::vector<QueuedChange> changes = std::move(queued[i].changes);
      queued.erase(queued.begin() + long(i));
      std::vector<uint32_t> order(changes.size());
      for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
      std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        const QueuedChange &a = changes[x], &b = changes[y];
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : a.recno < b.recno;
      });
      for (uint32_t k : order) {
        const QueuedChange& c = changes[k];
        if (c.insert)
          InsertEntry(t, c.key, c.recno);
        else
          RemoveEntry(t, c.key, c.recno);
      }
    }
  }

  // An entry change: queued in a walk's session, else made now.
  bool Change(bool insert, std::string_view tag, std::string_view key, uint32_t recno) {
    return Run(true, [&] {
      Tag& t = queueing ? FindTag(tag) : Find(tag);
      NeedKeyLen(t, key);
      if (queueing && !t.def.unique) {  // a unique tag's inserts answer at once
        if (recno == 0) throw DbError(path + ": record number 0 cannot be indexed");
        for (auto& q : queued)
          if (q.tag == &t) {
            q.changes.push_back({insert, std::string(key), recno});
            return true;
          }
        queued.push_back({&t, {{insert, std::string(key), recno}}});
        return true;
      }
      return insert ? InsertEntry(t, std::string(key), recno)
                    : RemoveEntry(t, std::string(key), recno);
    });
  }

  Tag* FindOrNull(std::string_view name) {
    for (auto& t : tags)
      if (SameNoCase(t->def.name, name)) return t.get();
    return nullptr;
  }

  // ---- positioning (physical, ascending order) ----

  // The root of a tag; it is alone on its level.
  Node* Root(Tag& t) {
    Node* node = Load(t, t.root);
    if (node->left != kNone || node->right != kNone)
      Damaged("tag " + t.def.name + ": root page " + std::to_string(t.root) + " has siblings");
    return node;
  }

  // Child i of an interior page. It must end with the entry its parent shows
  // for it and be chained to its neighbours under the same parent: a stray
  // pointer would otherwise lead to wrong answers.
  Node* Child(Tag& t, const Node* parent, int i) {
    const size_t k = static_cast<size_t>(i);
    Node* child = Load(t, parent->kids[k]);
    if (child->n() == 0 || child->recs.back() != parent->recs[k] ||
        std::memcmp(child->key(child->n() - 1), parent->key(i), static_cast<size_t>(t.def.keyLen)))
      Damaged("tag " + t.def.name + ": page " + std::to_string(child->off) +
              " does not end with the key its parent gives");
    if ((i > 0 && child->left != parent->kids[k - 1]) ||
        (k + 1 < parent->kids.size() && child->right != parent->kids[k + 1]))
      Damaged("tag " + t.def.name + ": page " + std::to_string(child->off) +
              " is chained to the wrong pages");
    return child;
  }

  // A sibling about to be relinked must point back and be of the same kind.
  Node* Neighbour(Tag& t, const Node* node, bool right) {
    Node* other = Load(t, right ? node->right : node->left);
    if ((right ? other->left : other->right) != node->off || other->leaf() != node->leaf())
      Damaged("tag " + t.def.name + ": page chain broken at " + std::to_string(node->off));
    return other;
  }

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

  // Moves a position that is past the end of its leaf to the next entry.
  // Entries met along the chain must keep ascending: a chain that turns back
  // would otherwise give wrong answers.
  Pos Settle(Tag& t, Pos p) {
    uint64_t steps = 0;
    const Node* last = p.leaf && p.leaf->n() > 0 ? p.leaf : nullptr;
    while (p.leaf && p.idx >= p.leaf->n()) {
      if (p.leaf->right == kNone) return {};
      if (++steps > PageCount()) Damaged("tag " + t.def.name + ": endless page chain");
      p = {LoadLeaf(t, p.leaf->right), 0};
      if (p.leaf->n() == 0) continue;
      if (last && !Before(*last, last->n() - 1, *p.leaf, 0))
        Damaged("tag " + t.def.name + ": page chain out of order");
      last = p.leaf;
    }
    return p;
  }

  // Whether entry i of a comes before entry j of b.
  static bool Before(const Node& a, int i, const Node& b, int j) {
    int c = std::memcmp(a.key(i), b.key(j), static_cast<size_t>(a.keyLen));
    return c < 0 || (c == 0 && a.recs[static_cast<size_t>(i)] < b.recs[static_cast<size_t>(j)]);
  }

  Node* LoadLeaf(Tag& t, uint32_t off) {
    Node* node = Load(t, off);
    if (!node->leaf()) Damaged("tag " + t.def.name + ": chain leaves the leaf level");
    return node;
  }

  Pos Forward(Tag& t, Pos p) { return Settle(t, {p.leaf, p.idx + 1}); }

  Pos Backward(Tag& t, Pos p) {
    if (!p.leaf) return PhysLast(t);
    if (p.idx > 0) return {p.leaf, p.idx - 1};
    uint64_t steps = 0;
    Node* node = p.leaf;
    do {
      if (node->left == kNone) return {};
      if (++steps > PageCount()) Damaged("tag " + t.def.name + ": endless page chain");
      node = LoadLeaf(t, node->left);
    } while (node->n() == 0);
    if (p.leaf->n() > 0 && !Before(*node, node->n() - 1, *p.leaf, 0))
      Damaged("tag " + t.def.name + ": page chain out of order");
    return {node, node->n() - 1};
  }

  Node* Edge(Tag& t, bool rightmost) {
    Node* node = Root(t);
    for (int depth = 0; !node->leaf(); ++depth) {
      if (depth > kMaxDepth) Damaged("tag " + t.def.name + ": tree too deep (a cycle?)");
      node = Child(t, node, rightmost ? node->n() - 1 : 0);
    }
    return node;
  }

  Pos PhysFirst(Tag& t) { return Settle(t, {Edge(t, false), 0}); }

  Pos PhysLast(Tag& t) {
    Node* node = Edge(t, true);
    if (node->n() > 0) return {node, node->n() - 1};
    return Backward(t, {node, 0});
  }

  std::optional<CdxEntry> EntryAt(const Pos& p) const {
    if (!p.leaf) return std::nullopt;
    return CdxEntry{std::string(p.leaf->keyView(p.idx)), p.leaf->recs[static_cast<size_t>(p.idx)]};
  }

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

  void NeedKeyLen(const Tag& t, std::string_view key) const {
    if (key.size() != static_cast<size_t>(t.def.keyLen))
      throw DbError(path + ": a key of " + std::to_string(key.size()) + " bytes for tag " +
                    t.def.name + " of key length " + std::to_string(t.def.keyLen));
  }

  // Seek text: cut to the key length, and without prefix matching filled up.
  std::string SeekKey(const Tag& t, std::string_view key, bool prefix) const {
    std::string k(key.substr(0, static_cast<size_t>(t.def.keyLen)));
    if (!prefix) k.resize(static_cast<size_t>(t.def.keyLen), t.fill);
    return k;
  }

  // ---- changes ----

  void Changed(Tag& t) {
    t.countsValid = false;
    t.version = ++versions;
  }

  // Walks down to the leaf where (key, rec) is or belongs, recording the
  // path; `slot` is its place there, `found` whether it is there. For an
  // insert a new largest entry goes down the last children; otherwise the
  // walk stops (no leaf) when every entry is smaller.
  Node* FindSlot(Tag& t, const std::string& key, uint32_t rec, bool forInsert,
                 std::vector<Step>& path, int& slot, bool& found) {
    Node* node = Root(t);
    node->depth = 0;
    auto less = EntryLess(key, rec, t.def.keyLen);
    while (!node->leaf()) {
      if (path.size() > kMaxDepth) Damaged("tag " + t.def.name + ": tree too deep (a cycle?)");
      int lo = FirstNotLess(*node, less);
      if (lo == node->n()) {
        if (!forInsert) return nullptr;
        lo = node->n() - 1;
      }
      path.push_back({node, lo});
      node = Child(t, node, lo);
      node->depth = static_cast<int>(path.size());
    }
    slot = FirstNotLess(*node, less);
    found = slot < node->n() && node->recs[static_cast<size_t>(slot)] == rec &&
            std::memcmp(node->key(slot), key.data(), key.size()) == 0;
    return node;
  }

  bool InsertEntry(Tag& t, const std::string& key, uint32_t rec) {
    if (rec == 0) throw DbError(path + ": record number 0 cannot be indexed");
    if (t.def.unique) {
      Pos p = LowerBound(t, PrefixLess(key));
      if (p.leaf && std::memcmp(p.leaf->key(p.idx), key.data(), key.size()) == 0) return false;
    }
    std::vector<Step> steps;
    int slot = 0;
    bool found = false;
    Node* leaf = FindSlot(t, key, rec, true, steps, slot, found);
    if (found) return false;
    const int before = leaf->used, eb = leaf->usedEb;
    const int around = before >= 0 && slot < leaf->n() ? EntryCost(*leaf, slot, eb) : 0;
    leaf->keys.insert(static_cast<size_t>(slot) * static_cast<size_t>(t.def.keyLen), key);
    leaf->recs.insert(leaf->recs.begin() + slot, rec);
    leaf->used = before >= 0 && EntryBytes(leaf->keyLen, MaxRec(*leaf, 0, leaf->n())) == eb
                     ? before - around + CostAround(*leaf, slot, eb)
                     : -1;
    MarkDirty(leaf);
    Changed(t);
    Rebalance(t, steps, leaf);
    return true;
  }

  bool RemoveEntry(Tag& t, const std::string& key, uint32_t rec) {
    std::vector<Step> steps;
    int slot = 0;
    bool found = false;
    Node* leaf = FindSlot(t, key, rec, false, steps, slot, found);
    if (!leaf || !found) return false;
    const size_t len = static_cast<size_t>(t.def.keyLen);
    const int before = leaf->used, eb = leaf->usedEb;
    const int around = before >= 0 ? CostAround(*leaf, slot, eb) : 0;
    leaf->keys.erase(static_cast<size_t>(slot) * len, len);
    leaf->recs.erase(leaf->recs.begin() + slot);
    leaf->used = before >= 0 && EntryBytes(leaf->keyLen, MaxRec(*leaf, 0, leaf->n())) == eb
                     ? before - around + (slot < leaf->n() ? EntryCost(*leaf, slot, eb) : 0)
                     : -1;
    MarkDirty(leaf);
    Changed(t);
    Rebalance(t, steps, leaf);
    return true;
  }

  bool Overflows(const Node& node) const {
    if (!node.leaf()) return node.n() > InteriorCapacity(node.keyLen);
    const int eb = EntryBytes(node.keyLen, MaxRec(node, 0, node.n()));
    if (node.used < 0 || node.usedEb != eb) {
      node.used = LeafBytes(node, 0, node.n(), eb);
      node.usedEb = eb;
    }
    return node.used > kLeafRoom;
  }

  // Where an overfull node is cut: piece boundaries (exclusive ends).
  std::vector<int> Cuts(const Node& node) const {
    const int n = node.n();
    std::vector<int> cuts;
    if (!node.leaf()) {
      int cap = InteriorCapacity(node.keyLen);
      int pieces = (n + cap - 1) / cap;
      for (int k = 1; k <= pieces; ++k) cuts.push_back(n * k / pieces);
      return cuts;
    }
    // Leaves: the cut that balances the bytes of the two halves, or, should
    // neither half fit (long keys), as many full pieces as needed.
    const int eb = EntryBytes(node.keyLen, MaxRec(node, 0, n));
    std::vector<int> cost(static_cast<size_t>(n)), alone(static_cast<size_t>(n));
    int total = 0;
    for (int i = 0; i < n; ++i) {
      int trl = Trailing(node.key(i), node.keyLen, node.fill);
      int dup =
          i ? std::min(Common(node.key(i - 1), node.key(i), node.keyLen), node.keyLen - trl) : 0;
      cost[static_cast<size_t>(i)] = eb + node.keyLen - dup - trl;
      alone[static_cast<size_t>(i)] = eb + node.keyLen - trl;
      total += cost[static_cast<size_t>(i)];
    }
    int best = -1, bestSize = 0, left = 0;
    for (int m = 1; m < n; ++m) {
      left += cost[static_cast<size_t>(m - 1)];
      int right = total - left - cost[static_cast<size_t>(m)] + alone[static_cast<size_t>(m)];
      int worst = std::max(left, right);
      if (best < 0 || worst < bestSize) {
        best = m;
        bestSize = worst;
      }
    }
    if (best > 0 && bestSize <= kLeafRoom) return {best, n};
    int size = 0;
    for (int i = 0; i < n; ++i) {
      int c = size == 0 ? alone[static_cast<size_t>(i)] : cost[static_cast<size_t>(i)];
      if (size > 0 && size + c > kLeafRoom) {
        cuts.push_back(i);
        size = 0;
        c = alone[static_cast<size_t>(i)];
      }
      size += c;
    }
    cuts.push_back(n);
    return cuts;
  }

  // Splits an overfull node; the first piece keeps the page, the others are
  // new pages chained in after it.
  std::vector<Node*> Split(Tag& t, Node* node) {
    std::vector<int> cuts = Cuts(*node);
    std::vector<Node*> pieces{node};
    const size_t len = static_cast<size_t>(node->keyLen);
    uint16_t attr = node->attr & kAttrLeaf;
    for (size_t k = 1; k < cuts.size(); ++k) {
      Node* piece = NewNode(t, attr);
      int from = cuts[k - 1], to = cuts[k];
      piece->keys.assign(node->keys, static_cast<size_t>(from) * len,
                         static_cast<size_t>(to - from) * len);
      piece->recs.assign(node->recs.begin() + from, node->recs.begin() + to);
      if (!node->leaf()) piece->kids.assign(node->kids.begin() + from, node->kids.begin() + to);
      pieces.push_back(piece);
    }
    int keep = cuts[0];
    node->keys.resize(static_cast<size_t>(keep) * len);
    node->recs.resize(static_cast<size_t>(keep));
    node->used = -1;
    if (!node->leaf()) node->kids.resize(static_cast<size_t>(keep));
    uint32_t oldRight = node->right;
    Node* right = oldRight != kNone ? Neighbour(t, node, true) : nullptr;
    for (size_t k = 1; k < pieces.size(); ++k) {
      pieces[k - 1]->right = pieces[k]->off;
      pieces[k]->left = pieces[k - 1]->off;
    }
    pieces.back()->right = oldRight;
    if (right) {
      right->left = pieces.back()->off;
      right->depth = node->depth;
      MarkDirty(right);
    }
    MarkDirty(node);
    return pieces;
  }

  void Unlink(Tag& t, Node* node) {
    if (node->left != kNone) {
      Node* left = Neighbour(t, node, false);
      left->right = node->right;
      left->depth = node->depth;
      MarkDirty(left);
    }
    if (node->right != kNone) {
      Node* right = Neighbour(t, node, true);
      right->left = node->left;
      right->depth = node->depth;
      MarkDirty(right);
    }
  }

  // After `node` (reached through `path`) changed: splits what overflows,
  // drops what became empty, keeps each interior entry equal to the last
  // entry of its child, up to the root.
  void Rebalance(Tag& t, std::vector<Step>& path, Node* node) {
    const size_t len = static_cast<size_t>(t.def.keyLen);
    while (true) {
      std::vector<Node*> pieces;
      if (path.empty()) {  // the root
        if (Overflows(*node)) {
          pieces = Split(t, node);
          Node* root = NewNode(t, kAttrRoot);
          for (Node* p : pieces) {
            p->attr &= static_cast<uint16_t>(~kAttrRoot);
            root->keys.append(p->key(p->n() - 1), len);
            root->recs.push_back(p->recs.back());
            root->kids.push_back(p->off);
          }
          t.root = root->off;
          t.headerDirty = true;
          node = root;
          continue;
        }
        if (!node->leaf() && node->n() == 0) {
          node->attr = kAttrRoot | kAttrLeaf;
          node->kids.clear();
          node->used = -1;
          MarkDirty(node);
        } else if (!node->leaf() && node->n() == 1) {
          Node* child = Load(t, node->kids[0]);
          child->attr |= kAttrRoot;
          child->left = child->right = kNone;
          child->depth = node->depth + 1;
          MarkDirty(child);
          t.root = child->off;
          t.headerDirty = true;
          FreePage(node->off);
          node = child;
          continue;
        }
        return;
      }
      if (node->n() == 0) {
        Unlink(t, node);
        FreePage(node->off);
      } else if (Overflows(*node)) {
        pieces = Split(t, node);
      } else {
        pieces = {node};
      }
      Step s = path.back();
      path.pop_back();
      Node* parent = s.node;
      const size_t i = static_cast<size_t>(s.idx);
      if (pieces.size() == 1 && parent->recs[i] == node->recs.back() &&
          std::memcmp(parent->key(s.idx), node->key(node->n() - 1), len) == 0)
        return;  // nothing the parent shows has changed
      std::string lastKey(parent->keyView(parent->n() - 1));
      uint32_t lastRec = parent->recs.back();
      parent->keys.erase(i * len, len);
      parent->recs.erase(parent->recs.begin() + s.idx);
      parent->kids.erase(parent->kids.begin() + s.idx);
      std::string keys;
      std::vector<uint32_t> recs, kids;
      for (Node* p : pieces) {
        keys.append(p->key(p->n() - 1), len);
        recs.push_back(p->recs.back());
        kids.push_back(p->off);
      }
      parent->keys.insert(i * len, keys);
      parent->recs.insert(parent->recs.begin() + s.idx, recs.begin(), recs.end());
      parent->kids.insert(parent->kids.begin() + s.idx, kids.begin(), kids.end());
      MarkDirty(parent);
      bool lastSame = parent->n() > 0 && parent->recs.back() == lastRec &&
                      std::memcmp(parent->key(parent->n() - 1), lastKey.data(), len) == 0;
      bool rootToShrink = path.empty() && parent->n() <= 1;
      if (lastSame && !Overflows(*parent) && !rootToShrink) return;
      node = parent;
    }
  }

  // ---- bulk build ----

  // Sorts the keys (then record numbers) and drops repeats (and, for a
  // unique tag, every later entry of a key). The sort goes eight key bytes at
  // a time, as integers, into the runs that are still equal: tags like
  // "UPPER(AUTHOR)" hold few distinct keys with long common heads, where
  // comparing whole keys again and again would dominate.
  using SortItem = CdxKeys::Sorted;

  // Stable sort by chunk: a least-significant-digit radix sort over the
  // bytes that differ (number keys of whole values leave most bytes alike).
  static void RadixByChunk(SortItem* begin, SortItem* end, std::vector<SortItem>& tmp) {
    const size_t n = static_cast<size_t>(end - begin);
    auto byChunk = [](const SortItem& a, const SortItem& b) { return a.chunk < b.chunk; };
    if (n < 256) {
      std::stable_sort(begin, end, byChunk);
      return;
    }
    std::vector<std::array<uint32_t, 256>> counts(8);
    for (auto& c : counts) c.fill(0);
    for (SortItem* it = begin; it != end; ++it)
      for (int k = 0; k < 8; ++k) ++counts[static_cast<size_t>(k)][(it->chunk >> (8 * k)) & 0xFF];
    tmp.resize(n);
    SortItem* src = begin;
    SortItem* dst = tmp.data();
    for (int k = 0; k < 8; ++k) {
      auto& c = counts[static_cast<size_t>(k)];
      if (std::find(c.begin(), c.end(), n) != c.end()) continue;  // all alike
      uint32_t sum = 0;
      for (uint32_t& v : c) {
        uint32_t here = v;
        v = sum;
        sum += here;
      }
      for (SortItem* it = src; it != src + n; ++it) dst[c[(it->chunk >> (8 * k)) & 0xFF]++] = *it;
      std::swap(src, dst);
    }
    if (src != begin) std::copy(src, src + n, begin);
  }

  // `inRecOrder`: the items of every run are in record-number order, so a
  // stable sort by chunk alone keeps ties in record order.
  static void SortRange(SortItem* begin, SortItem* end, const char* bytes, size_t len,
                        size_t offset, bool inRecOrder, std::vector<SortItem>& tmp) {
    if (end - begin < 2) return;
    for (SortItem* it = begin; it != end; ++it) {
      const unsigned char* k = reinterpret_cast<const unsigned char*>(bytes + it->idx * len);
      uint64_t chunk = 0;
      for (size_t b = offset; b < offset + 8; ++b) chunk = chunk << 8 | (b < len ? k[b] : 0);
      it->chunk = chunk;
    }
    auto byChunk = [](const SortItem& a, const SortItem& b) {
      return a.chunk < b.chunk || (a.chunk == b.chunk && a.rec < b.rec);
    };
    bool last = offset + 8 >= len;
    bool allSame =
        std::all_of(begin, end, [&](const SortItem& x) { return x.chunk == begin->chunk; });
    if (inRecOrder) {
      if (!allSame) RadixByChunk(begin, end, tmp);
    } else if (!allSame || last) {
      if (!std::is_sorted(begin, end, byChunk)) std::sort(begin, end, byChunk);
    }
    if (last) return;
    for (SortItem* run = begin; run != end;) {
      SortItem* runEnd = run + 1;
      while (runEnd != end && runEnd->chunk == run->chunk) ++runEnd;
      SortRange(run, runEnd, bytes, len, offset + 8, inRecOrder, tmp);
      run = runEnd;
    }
  }

  // Keys of up to 8 bytes end up whole in `chunk`, so that the build need not
  // touch the key buffer again in sorted (random) order.
  static std::vector<SortItem> SortedOrder(const CdxKeys& keys, bool unique) {
    const size_t n = keys.size(), len = static_cast<size_t>(keys.keyLen);
    const char* bytes = keys.bytes.data();
    std::vector<SortItem> items(n);
    for (size_t i = 0; i < n; ++i) items[i] = {0, keys.recnos[i], static_cast<uint32_t>(i)};
    bool inRecOrder = std::is_sorted(keys.recnos.begin(), keys.recnos.end());
    std::vector<SortItem> tmp;
    SortRange(items.data(), items.data() + n, bytes, len, 0, inRecOrder, tmp);
    if (n == 1) {  // a single key is not sorted, so its chunk is filled here
      const unsigned char* k = reinterpret_cast<const unsigned char*>(bytes);
      uint64_t chunk = 0;
      for (size_t b = 0; b < 8; ++b) chunk = chunk << 8 | (b < len ? k[b] : 0);
      items[0].chunk = chunk;
    }
    auto sameKey = [&](const SortItem& a, const SortItem& b) {
      return len <= 8 ? a.chunk == b.chunk
                      : std::memcmp(bytes + a.idx * len, bytes + b.idx * len, len) == 0;
    };
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
      if (out > 0 && sameKey(items[out - 1], items[i]) &&
          (unique || items[out - 1].rec == items[i].rec))
        continue;
      items[out++] = items[i];
    }
    items.resize(out);
    return items;
  }

  // Builds a tree bottom-up: leaves packed full, then each interior level.
  uint32_t BuildTree(Tag& t, const CdxKeys& keys) {
    for (uint32_t r : keys.recnos)
      if (r == 0) throw DbError(path + ": record number 0 cannot be indexed");
    std::vector<SortItem> own;
    if (!keys.isSorted || keys.sortedUnique != t.def.unique) own = SortedOrder(keys, t.def.unique);
    const std::vector<SortItem>& order = own.empty() ? keys.sorted : own;
    const int len = t.def.keyLen;
    const size_t ulen = static_cast<size_t>(len);
    uint32_t maxRec = 0;
    for (uint32_t r : keys.recnos) maxRec = std::max(maxRec, r);
    const int eb = EntryBytes(len, maxRec);
    std::vector<Node*> level;
    Node* leaf = nullptr;
    int used = 0;
    const char* prev = nullptr;
    char shortKey[8];
    for (size_t i = 0; i < order.size(); ++i) {
      const char* key;
      if (len <= 8) {
        for (size_t b = 0; b < 8; ++b)
          shortKey[b] = static_cast<char>(order[i].chunk >> (56 - 8 * b));
        key = shortKey;
      } else {
        if (i + 16 < order.size()) __builtin_prefetch(keys.bytes.data() + order[i + 16].idx * ulen);
        key = keys.bytes.data() + order[i].idx * ulen;
      }
      int trl = Trailing(key, len, t.fill);
      int dup = prev ? std::min(Common(prev, key, len), len - trl) : 0;
      int cost = eb + len - dup - trl;
      if (!leaf || used + cost > kLeafRoom) {
        leaf = NewNode(t, kAttrLeaf);
        level.push_back(leaf);
        leaf->keys.reserve(static_cast<size_t>(kLeafRoom / eb) * ulen);
        cost = eb + len - trl;
        used = 0;
      }
      used += cost;
      leaf->keys.append(key, ulen);
      leaf->recs.push_back(order[i].rec);
      prev = leaf->keys.data() + leaf->keys.size() - ulen;
    }
    if (level.empty()) level.push_back(NewNode(t, kAttrLeaf));
    const int cap = InteriorCapacity(len);
    while (true) {
      for (size_t k = 1; k < level.size(); ++k) {
        level[k - 1]->right = level[k]->off;
        level[k]->left = level[k - 1]->off;
      }
      if (level.size() == 1) break;
      std::vector<Node*> upper;
      // Spread the children evenly so that no interior page is left nearly empty.
      size_t groups = (level.size() + static_cast<size_t>(cap) - 1) / static_cast<size_t>(cap);
      for (size_t g = 0; g < groups; ++g) {
        size_t from = level.size() * g / groups, to = level.size() * (g + 1) / groups;
        Node* node = NewNode(t, 0);
        for (size_t k = from; k < to; ++k) {
          Node* child = level[k];
          node->keys.append(child->key(child->n() - 1), ulen);
          node->recs.push_back(child->recs.back());
          node->kids.push_back(child->off);
        }
        upper.push_back(node);
      }
      level = std::move(upper);
    }
    level[0]->attr |= kAttrRoot;
    return level[0]->off;
  }

  // Every page of a tag's tree, each once, in key order (leaves left to right).
  std::vector<uint32_t> TreePages(Tag& t) {
    std::vector<uint32_t> pages;
    std::unordered_set<uint32_t> seen;
    std::vector<std::pair<Node*, int>> todo{{Root(t), 0}};
    while (!todo.empty()) {
      auto [node, depth] = todo.back();
      todo.pop_back();
      if (depth > kMaxDepth) Damaged("tag " + t.def.name + ": tree too deep (a cycle?)");
      if (!seen.insert(node->off).second) Damaged("tag " + t.def.name + ": page used twice");
      pages.push_back(node->off);
      if (!node->leaf())
        for (int k = node->n(); k-- > 0;) todo.push_back({Child(t, node, k), depth + 1});
    }
    return pages;
  }

  // Frees a tree's pages. A damaged tree's pages are left unused instead, so
  // that a damaged tag can still be rebuilt or dropped.
  void FreeTree(Tag& t) {
    std::vector<uint32_t> pages;
    try {
      pages = TreePages(t);
    } catch (const DbError&) {
      return;
    }
    for (uint32_t page : pages) FreePage(page);
  }

  std::vector<uint8_t> NewHeader(const CdxTagDef& def) const {
    std::vector<uint8_t> raw(kHeaderSize, 0);
    PutU16(raw.data() + 12, static_cast<uint32_t>(def.keyLen));
    raw[14] = kOptCompact | kOptCompound | (def.unique ? kOptUnique : 0) |
              (def.forExpr.empty() ? 0 : kOptFor);
    raw[15] = 0x01;
    PutU16(raw.data() + 502, def.descending ? 1 : 0);
    size_t keyText = def.keyExpr.size() + 1, forText = def.forExpr.size() + 1;
    std::memcpy(raw.data() + 512, def.keyExpr.data(), def.keyExpr.size());
    std::memcpy(raw.data() + 512 + keyText, def.forExpr.data(), def.forExpr.size());
    PutU16(raw.data() + 504, static_cast<uint32_t>(keyText));
    PutU16(raw.data() + 506, static_cast<uint32_t>(forText));
    PutU16(raw.data() + 508, 0);
    PutU16(raw.data() + 510, static_cast<uint32_t>(keyText));
    return raw;
  }

  static std::string DirKey(std::string_view name) {
    std::string key = UpperAscii(name);
    key.resize(10, ' ');
    return key;
  }

  void AddTag(const CdxTagDef& given, const CdxKeys& keys) {
    if (!queued.empty()) ApplyQueued(nullptr);
    CdxTagDef def = given;
    def.name = UpperAscii(def.name);
    if (def.name.empty() || def.name.size() > 10 || def.name.find(' ') != std::string::npos)
      throw DbError(path + ": bad tag name \"" + given.name + "\"");
    if (def.keyLen < 1 || def.keyLen > kMaxKeyLen)
      throw DbError(path + ": tag " + def.name + ": key length " + std::to_string(def.keyLen));
    if (keys.keyLen != def.keyLen)
      throw DbError(path + ": tag " + def.name + ": keys of the wrong length");
    if (def.keyExpr.empty() || def.keyExpr.size() + def.forExpr.size() + 2 > 512)
      throw DbError(path + ": tag " + def.name + ": expression too long or missing");
    if (std::string("CNDL").find(def.keyType) == std::string::npos)
      throw DbError(path + ": tag " + def.name + ": key type " + def.keyType);
    // A free list that cannot be followed is given up; its pages come back
    // with the lost ones (ReclaimLost).
    if (freeListBroken) {
      freeHead = 0;
      headMoved = true;
      freeListBroken = false;
    }
    Tag* tag = FindOrNull(def.name);
    if (tag) {
      FreeTree(*tag);  // rebuilt in place: the header keeps its offset and order
    } else {
      auto fresh = std::make_unique<Tag>();
      fresh->header = static_cast<uint32_t>(fileSize);  // headers only grow the file,
      fileSize += kHeaderSize;                          // keeping creation order
      headerPages.insert(fresh->header);
      headerPages.insert(fresh->header + kPage);
      fresh->headerNew = true;
      tag = fresh.get();
      tags.push_back(std::move(fresh));
      InsertEntry(dir, DirKey(def.name), tag->header);
    }
    tag->def = def;
    tag->fill = FillFor(def.keyType);
    tag->raw = NewHeader(def);
    tag->root = BuildTree(*tag, keys);
    tag->headerDirty = true;
    Changed(*tag);
    if (!shared) ReclaimLost();
  }

  // Pages that no tree, header or free list holds (a copy ended between
  // writing a new page and the page pointing at it, or a damaged tree was
  // rebuilt) go back to the free list. Only with the table open exclusively,
  // where no other copy holds pages this one does not see; nothing happens
  // when a tree or the free list cannot be followed.
  void ReclaimLost() {
    const uint64_t pages = fileSize / kPage;
    std::vector<char> used(pages, 0);
    auto take = [&](uint32_t off) {
      if (off % kPage || off / kPage >= pages || used[off / kPage]) return false;
      used[off / kPage] = 1;
      return true;
    };
    for (uint32_t off : headerPages) take(off);
    if (!TakeTree(dir, take)) return;
    for (auto& t : tags)
      if (!TakeTree(*t, take)) return;
    for (uint32_t off : released)
      if (!take(off)) return;
    uint64_t steps = 0;
    for (uint32_t p = freeHead; p != 0 && p != kNone;) {
      if (!ValidPage(p) || !take(p) || ++steps > pages) return;
      uint8_t b[4];
      ReadAt(p, b, 4);
      p = GetU32(b);
    }
    for (uint64_t i = kHeaderSize / kPage; i < pages; ++i)
      if (!used[i]) released.push_back(static_cast<uint32_t>(i * kPage));
  }

  // Takes every page of a tag's tree: interior pages are read, leaves are
  // known from their parents. False when the tree cannot be followed.
  template <class Take>
  bool TakeTree(Tag& t, Take& take) {
    try {
      std::vector<Node*> level{Root(t)};
      if (!take(level[0]->off)) return false;
      for (int depth = 0; !level[0]->leaf(); ++depth) {
        if (depth > kMaxDepth) return false;
        std::vector<uint32_t> kids;
        for (Node* node : level) {
          if (node->leaf()) return false;
          for (uint32_t kid : node->kids) {
            if (!ValidPage(kid) || !take(kid)) return false;
            kids.push_back(kid);
          }
        }
        if (kids.empty()) return false;
        if (Load(t, kids[0])->leaf()) break;
        level.clear();
        for (uint32_t kid : kids) level.push_back(Load(t, kid));
      }
      return true;
    } catch (const DbError&) {
      return false;
    }
  }

  bool DropTagNamed(std::string_view name) {
    if (!queued.empty()) ApplyQueued(nullptr);
    Tag* tag = FindOrNull(name);
    if (!tag) return false;
    FreeTree(*tag);
    if (!RemoveEntry(dir, DirKey(tag->def.name), tag->header))
      Damaged("tag " + tag->def.name + " is missing from the directory");
    headerPages.erase(tag->header);
    headerPages.erase(tag->header + kPage);
    FreePage(tag->header + kPage);
    FreePage(tag->header);
    tags.erase(std::find_if(tags.begin(), tags.end(), [&](auto& t) { return t.get() == tag; }));
    return true;
  }

  void ClearAll() {
    queued.clear();
    std::vector<std::pair<CdxTagDef, std::vector<uint8_t>>> keep;
    for (auto& t : tags) keep.emplace_back(t->def, t->raw);
    cache.clear();
    UnindexAll();
    dirty.clear();
    fresh.clear();
    released.clear();
    headMoved = false;
    tags.clear();
    headerPages = {0, kPage};
    fileSize = kHeaderSize;
    freeHead = 0;
    freeListBroken = false;
    dir.countsValid = false;
    Node* dirRoot = NewNode(dir, kAttrRoot | kAttrLeaf);
    dir.root = dirRoot->off;
    dir.headerDirty = true;
    for (auto& [def, raw] : keep) {
      auto tag = std::make_unique<Tag>();
      tag->header = static_cast<uint32_t>(fileSize);
      fileSize += kHeaderSize;
      headerPages.insert(tag->header);
      headerPages.insert(tag->header + kPage);
      tag->def = def;
      tag->fill = FillFor(def.keyType);
      tag->raw = raw;
      tag->root = NewNode(*tag, kAttrRoot | kAttrLeaf)->off;
      tag->headerNew = true;
      InsertEntry(dir, DirKey(def.name), tag->header);
      tags.push_back(std::move(tag));
    }
    DropMapping();
    if (::ftruncate(fd, 0) != 0)
      throw DbError(path + ": cannot empty the index: " + std::strerror(errno));
  }

  // ---- counting ----

  // Leaf counts from a walk of the tree (not of the leaf chain, so that a
  // damaged chain cannot make a count wrong).
  void EnsureCounts(Tag& t) {
    if (t.countsValid) return;
    t.leafOffs.clear();
    t.leafStart.clear();
    t.leafIndex.clear();
    t.total = 0;
    for (uint32_t off : TreePages(t)) {
      Node* node = Load(t, off);
      if (!node->leaf()) continue;
      t.leafIndex.emplace(off, static_cast<uint32_t>(t.leafOffs.size()));
      t.leafOffs.push_back(off);
      t.leafStart.push_back(t.total);
      t.total += static_cast<uint32_t>(node->n());
    }
    t.countsValid = true;
  }

  // Number of entries before a position (physical order).
  uint32_t Rank(Tag& t, const Pos& p) {
    EnsureCounts(t);
    if (!p.leaf) return t.total;
    auto it = t.leafIndex.find(p.leaf->off);
    if (it == t.leafIndex.end()) Damaged("tag " + t.def.name + ": leaf outside the chain");
    return t.leafStart[it->second] + static_cast<uint32_t>(p.idx);
  }

  std::optional<CdxEntry> AtPhys(Tag& t, uint32_t rank) {  // 0-based
    EnsureCounts(t);
    if (rank >= t.total) return std::nullopt;
    size_t k = static_cast<size_t>(std::upper_bound(t.leafStart.begin(), t.leafStart.end(), rank) -
                                   t.leafStart.begin() - 1);
    Node* leaf = LoadLeaf(t, t.leafOffs[k]);
    int idx = static_cast<int>(rank - t.leafStart[k]);
    if (idx >= leaf->n()) Damaged("tag " + t.def.name + ": leaf counts changed");
    return EntryAt({leaf, idx});
  }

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

  // ---- checking ----

  struct Walk {
    std::vector<std::vector<uint32_t>> levels;
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> links;
    int leafDepth = -1;
    bool havePrev = false;
    std::string prevKey;
    uint32_t prevRec = 0;
  };

  // Checks the subtree at `off`; gives its last entry (false when the page
  // could not be used at all).
  bool CheckNode(Tag& t, uint32_t off, int depth, bool isRoot, Walk& w,
                 std::unordered_set<uint32_t>& used, std::vector<std::string>& out,
                 std::string& lastKey, uint32_t& lastRec) {
    const std::string where = path + ": " + (t.header ? "tag " + t.def.name : "tag directory") +
                              ": page " + std::to_string(off) + ": ";
    if (depth > kMaxDepth) {
      out.push_back(where + "tree too deep");
      return false;
    }
    if (!ValidPage(off)) {
      out.push_back(where + "not a page of the file");
      return false;
    }
    if (!used.insert(off).second) {
      out.push_back(where + "used twice");
      return false;
    }
    std::unique_ptr<Node> node;
    try {
      uint8_t page[kPage];
      ReadAt(off, page, kPage);
      node = Decode(t, off, page);
    } catch (const DbError& e) {
      out.push_back(e.what());
      return false;
    }
    if (static_cast<int>(w.levels.size()) <= depth) w.levels.resize(static_cast<size_t>(depth) + 1);
    w.levels[static_cast<size_t>(depth)].push_back(off);
    w.links[off] = {node->left, node->right};
    if (node->root() != isRoot) out.push_back(where + "root flag wrong");
    if (node->n() == 0 && !isRoot) out.push_back(where + "empty page");
    const size_t len = static_cast<size_t>(t.def.keyLen);
    if (node->leaf()) {
      if (w.leafDepth < 0) w.leafDepth = depth;
      if (w.leafDepth != depth) out.push_back(where + "leaves at different depths");
      if (node->storedFree != node->actualFree)
        out.push_back(where + "free space " + std::to_string(node->storedFree) + ", really " +
                      std::to_string(node->actualFree));
      for (int i = 0; i < node->n(); ++i) {
        std::string key(node->keyView(i));
        uint32_t rec = node->recs[static_cast<size_t>(i)];
        if (w.havePrev) {
          int c = std::memcmp(w.prevKey.data(), key.data(), len);
          if (c > 0 || (c == 0 && w.prevRec >= rec))
            out.push_back(where + "entry " + std::to_string(i) + " out of order");
          else if (c == 0 && t.def.unique)
            out.push_back(where + "entry " + std::to_string(i) + " repeats a unique key");
        }
        w.havePrev = true;
        w.prevKey = std::move(key);
        w.prevRec = rec;
      }
      if (node->n() == 0) return false;
      lastKey = std::string(node->keyView(node->n() - 1));
      lastRec = node->recs.back();
      return true;
    }
    if (depth == w.leafDepth) out.push_back(where + "interior page at the leaf level");
    for (int i = 0; i < node->n(); ++i) {
      std::string childKey;
      uint32_t childRec = 0;
      if (!CheckNode(t, node->kids[static_cast<size_t>(i)], depth + 1, false, w, used, out,
                     childKey, childRec))
        continue;
      if (childRec != node->recs[static_cast<size_t>(i)] ||
          std::memcmp(childKey.data(), node->key(i), len) != 0)
        out.push_back(where + "entry " + std::to_string(i) +
                      " differs from the last entry of its child");
    }
    lastKey = std::string(node->keyView(node->n() - 1));
    lastRec = node->recs.back();
    return true;
  }

  void CheckTag(Tag& t, std::unordered_set<uint32_t>& used, std::vector<std::string>& out) {
    Walk w;
    std::string key;
    uint32_t rec = 0;
    CheckNode(t, t.root, 0, true, w, used, out, key, rec);
    for (size_t d = 0; d < w.levels.size(); ++d) {
      const auto& level = w.levels[d];
      for (size_t j = 0; j < level.size(); ++j) {
        auto [left, right] = w.links[level[j]];
        uint32_t wantLeft = j ? level[j - 1] : kNone;
        uint32_t wantRight = j + 1 < level.size() ? level[j + 1] : kNone;
        if (left != wantLeft || right != wantRight)
          out.push_back(path + ": tag " + t.def.name + ": page " + std::to_string(level[j]) +
                        ": sibling links wrong on level " + std::to_string(d));
      }
    }
  }

  std::vector<std::string> CheckAll() {
    if (!queued.empty()) ApplyQueued(nullptr);
    std::vector<std::string> out;
    std::unordered_set<uint32_t> used(headerPages.begin(), headerPages.end());
    CheckTag(dir, used, out);
    for (auto& t : tags) CheckTag(*t, used, out);
    uint64_t steps = 0;
    for (uint32_t p = freeHead; p != 0 && p != kNone;) {
      if (!ValidPage(p) || ++steps > PageCount()) {
        out.push_back(path + ": free list: bad page " + std::to_string(p));
        break;
      }
      if (!used.insert(p).second) {
        out.push_back(path + ": free list: page " + std::to_string(p) + " is in use");
        break;
      }
      uint8_t b[4];
      ReadAt(p, b, 4);
      p = GetU32(b);
    }
    uint64_t lost = 0;
    for (uint64_t p = kHeaderSize; p + kPage <= fileSize; p += kPage)
      if (!used.count(static_cast<uint32_t>(p))) ++lost;
    if (lost) out.push_back(path + ": " + std::to_string(lost) + " pages neither used nor free");
    if (fileSize % kPage) out.push_back(path + ": file size is not a multiple of 512");
    return out;
  }
};

void CdxKeys::Sort(bool unique) {
  sorted = CdxFile::Impl::SortedOrder(*this, unique);
  sortedUnique = unique;
  isSorted = true;
}

// ---- the public face ----

CdxFile::CdxFile(std::unique_ptr<Impl> impl, std::string path)
    : impl_(std::move(impl)), path_(std::move(path)) {}

CdxFile::~CdxFile() {
  if (impl_ && impl_->lockDepth > 0) {
    impl_->lockDepth = 1;
    try {
      impl_->Release();
    } catch (const DbError&) {
      // The file stays as the last successful call left it.
    }
  }
}

std::unique_ptr<CdxFile> CdxFile::Create(const std::string& path, const Options& options) {
  if (options.readOnly) throw DbError(path + ": cannot create a read-only index");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw DbError(path + ": cannot create the index: " + std::strerror(errno));
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  impl->path = path;
  impl->shared = options.shared;
  if (options.fields) impl->fields = *options.fields;
  impl->beforeWrite = options.beforeWrite;
  // The empty file: the tag directory's header and its empty root leaf.
  std::vector<uint8_t> file(kHeaderSize + kPage, 0);
  PutU32(file.data(), kHeaderSize);
  PutU16(file.data() + 12, 10);
  file[14] = kOptCompact | kOptCompound | kOptStructure;
  file[15] = 0x01;
  Node root;
  root.attr = kAttrRoot | kAttrLeaf;
  root.keyLen = 10;
  EncodeNode(root, file.data() + kHeaderSize);
  impl->WriteAt(0, file.data(), file.size());
  impl->MapHead();
  return std::unique_ptr<CdxFile>(new CdxFile(std::move(impl), path));
}

std::unique_ptr<CdxFile> CdxFile::Open(const std::string& path, const Options& options) {
  int fd = ::open(path.c_str(), (options.readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) throw DbError(path + ": cannot open the index: " + std::strerror(errno));
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  impl->path = path;
  impl->shared = options.shared;
  impl->readOnly = options.readOnly;
  if (options.fields) impl->fields = *options.fields;
  impl->beforeWrite = options.beforeWrite;
  impl->MapHead();
  impl->Run(false, [] {});  // reads and checks the headers
  return std::unique_ptr<CdxFile>(new CdxFile(std::move(impl), path));
}

std::vector<CdxTagDef> CdxFile::Tags() {
  return impl_->Run(false, [&] {
    std::vector<CdxTagDef> defs;
    for (auto& t : impl_->tags) defs.push_back(t->def);
    return defs;
  });
}

bool CdxFile::HasTag(std::string_view name) {
  return impl_->Run(false, [&] { return impl_->FindOrNull(name) != nullptr; });
}

void CdxFile::LockRead() {
  impl_->Acquire(false);
}
void CdxFile::LockReadCached() {
  impl_->Acquire(false, true);
}
void CdxFile::QueueChanges() {
  if (impl_->lockDepth == 0 || !impl_->lockWrite)
    throw DbError(path_ + ": changes queued without the write lock");
  impl_->queueing = true;
}
void CdxFile::LockWrite() {
  impl_->Acquire(true);
}
void CdxFile::Unlock() {
  if (impl_->lockDepth == 0) throw DbError(path_ + ": index unlocked without a lock");
  impl_->Release();
}
void CdxFile::PrepareWrite() {
  if (impl_->lockDepth == 0 || !impl_->lockWrite)
    throw DbError(path_ + ": writes planned without the write lock");
  if (impl_->SessionChanged()) impl_->Plan();
}
void CdxFile::DropChanges() {
  if (impl_->lockDepth == 0 || !impl_->lockWrite)
    throw DbError(path_ + ": changes dropped without the write lock");
  impl_->Discard();
}

void CdxFile::CreateTag(const CdxTagDef& def, const CdxKeys& keys) {
  impl_->Run(true, [&] { impl_->AddTag(def, keys); });
}

bool CdxFile::DropTag(std::string_view name) {
  return impl_->Run(true, [&] { return impl_->DropTagNamed(name); });
}

void CdxFile::Clear() {
  impl_->Run(true, [&] { impl_->ClearAll(); });
}

bool CdxFile::Insert(std::string_view tag, std::string_view key, uint32_t recno) {
  return impl_->Change(true, tag, key, recno);
}

bool CdxFile::Remove(std::string_view tag, std::string_view key, uint32_t recno) {
  return impl_->Change(false, tag, key, recno);
}

std::optional<CdxEntry> CdxFile::Seek(std::string_view tag, std::string_view key, bool prefix) {
  return impl_->Run(false, [&] {
    Tag& t = impl_->Find(tag);
    std::string k = impl_->SeekKey(t, key, prefix);
    if (!t.def.descending) return impl_->EntryAt(impl_->LowerBound(t, Impl::PrefixLess(k)));
    return impl_->EntryAt(impl_->Backward(t, impl_->LowerBound(t, Impl::PrefixLessEq(k))));
  });
}

std::optional<CdxEntry> CdxFile::SeekLast(std::string_view tag, std::string_view key, bool prefix) {
  return impl_->Run(false, [&] {
    Tag& t = impl_->Find(tag);
    std::string k = impl_->SeekKey(t, key, prefix);
    if (t.def.descending) return impl_->EntryAt(impl_->LowerBound(t, Impl::PrefixLess(k)));
    return impl_->EntryAt(impl_->Backward(t, impl_->LowerBound(t, Impl::PrefixLessEq(k))));
  });
}

std::optional<CdxEntry> CdxFile::First(std::string_view tag) {
  return impl_->Run(false, [&] {
    Tag& t = impl_->Find(tag);
    return impl_->EntryAt(t.def.descending ? impl_->PhysLast(t) : impl_->PhysFirst(t));
  });
}

std::optional<CdxEntry> CdxFile::Last(std::string_view tag) {
  return impl_->Run(false, [&] {
    Tag& t = impl_->Find(tag);
    return impl_->EntryAt(t.def.descending ? impl_->PhysFirst(t) : impl_->PhysLast(t));
  });
}

std::optional<CdxEntry> CdxFile::Next(std::string_view tag, const CdxEntry& from) {
  return impl_->Run(false, [&] {
    Tag& t = impl_->Find(tag);
    impl_->NeedKeyLen(t, from.key);
    const int len = t.def.keyLen;
    if (!t.def.descending)
      return impl_->EntryAt(impl_->LowerBound(t, Impl::EntryLessEq(from.key, from.recno, len)));
    return impl_->EntryAt(
        impl_->Backward(t, impl_->LowerBound(t, Impl::EntryLess(from.key, from.recno, len))));
  });
}

std::vector<CdxEntry> CdxFile::NextEntries(std::string_view tag, const CdxEntry& from, size_t n) {
  return impl_->Run(false, [&] {
    Tag& t = impl_->Find(tag);
    impl_->NeedKeyLen(t, from.key);
    const int len = t.def.keyLen;
    std::vector<CdxEntry> out;
    const bool down = t.def.descending;
    Pos p = !down ? impl_->LowerBound(t, Impl::EntryLessEq(from.key, from.recno, len))
                  : impl_->Backward(
                        t, impl_->LowerBound(t, Impl::EntryLess(from.key, from.recno, len)));
    while (p.leaf && out.size() < n) {
      out.push_back(*impl_->EntryAt(p));
      p = !down ? impl_->Forward(t, p) : impl_->Backward(t, p);
    }
    return out;
  });
}

std::optional<CdxEntry> CdxFile::Prev(std::string_view tag, const CdxEntry& from) {
  return impl_->Run(false, [&] {
    Tag& t = impl_->Find(tag);
    impl_->NeedKeyLen(t, from.key);
    const int len = t.def.keyLen;
    if (t.def.descending)
      return impl_->EntryAt(impl_->LowerBound(t, Impl::EntryLessEq(from.key, from.recno, len)));
    return impl_->EntryAt(
        impl_->Backward(t, impl_->LowerBound(t, Impl::EntryLess(from.key, from.recno, len))));
  });
}

uint32_t CdxFile::KeyCount(std::string_view tag) {
  return impl_->Run(false, [&] {
    Tag& t = impl_->Find(tag);
    impl_->EnsureCounts(t);
    return t.total;
  });
}

uint32_t CdxFile::KeyNo(std::string_view tag, const CdxEntry& entry) {
  return impl_->Run(false, [&]() -> uint32_t {
    Tag& t = impl_->Find(tag);
    impl_->NeedKeyLen(t, entry.key);
    Pos p = impl_->LowerBound(t, Impl::EntryLess(entry.key, entry.recno, t.def.keyLen));
    if (!p.leaf || p.leaf->recs[static_cast<size_t>(p.idx)] != entry.recno ||
        std::memcmp(p.leaf->key(p.idx), entry.key.data(), entry.key.size()) != 0)
      return 0;
    uint32_t rank = impl_->Rank(t, p);
    return t.def.descending ? t.total - rank : rank + 1;
  });
}

std::optional<CdxEntry> CdxFile::AtKeyNo(std::string_view tag, uint32_t n) {
  return impl_->Run(false, [&]() -> std::optional<CdxEntry> {
    Tag& t = impl_->Find(tag);
    impl_->EnsureCounts(t);
    if (n < 1 || n > t.total) return std::nullopt;
    return impl_->AtPhys(t, t.def.descending ? t.total - n : n - 1);
  });
}

double CdxFile::RelPos(std::string_view tag, const CdxEntry& entry) {
  return impl_->Run(false, [&]() -> double {
    Tag& t = impl_->Find(tag);
    impl_->NeedKeyLen(t, entry.key);
    Pos p = impl_->LowerBound(t, Impl::EntryLess(entry.key, entry.recno, t.def.keyLen));
    uint32_t rank = impl_->Rank(t, p);
    if (t.total <= 1) return 0.0;
    bool present = p.leaf && p.leaf->recs[static_cast<size_t>(p.idx)] == entry.recno &&
                   std::memcmp(p.leaf->key(p.idx), entry.key.data(), entry.key.size()) == 0;
    // Entries before it in the tag's order; an absent entry counts where it would go.
    uint32_t before = !t.def.descending ? rank : t.total - rank - (present ? 1 : 0);
    return std::min(1.0, static_cast<double>(before) / (t.total - 1));
  });
}

std::optional<CdxEntry> CdxFile::AtRelPos(std::string_view tag, double pos) {
  return impl_->Run(false, [&]() -> std::optional<CdxEntry> {
    Tag& t = impl_->Find(tag);
    impl_->EnsureCounts(t);
    if (t.total == 0) return std::nullopt;
    double clamped = std::isnan(pos) ? 0.0 : std::clamp(pos, 0.0, 1.0);
    uint32_t n = static_cast<uint32_t>(std::llround(clamped * (t.total - 1)));
    return impl_->AtPhys(t, t.def.descending ? t.total - 1 - n : n);
  });
}

std::vector<CdxEntry> CdxFile::Entries(std::string_view tag) {
  std::vector<CdxEntry> out;
  const bool descending = impl_->EachLeaf(tag, [&](const Node& leaf) {
    for (int i = 0; i < leaf.n(); ++i)
      out.push_back({std::string(leaf.keyView(i)), leaf.recs[static_cast<size_t>(i)]});
  });
  if (descending) std::reverse(out.begin(), out.end());
  return out;
}

std::vector<uint32_t> CdxFile::RecordNumbers(std::string_view tag) {
  std::vector<uint32_t> out;
  const bool descending = impl_->EachLeaf(
      tag, [&](const Node& leaf) { out.insert(out.end(), leaf.recs.begin(), leaf.recs.end()); });
  if (descending) std::reverse(out.begin(), out.end());
  return out;
}

uint64_t CdxFile::TagVersion(std::string_view tag) {
  return impl_->Run(false, [&] { return impl_->Find(tag).version; });
}

uint32_t CdxFile::ChangeCounter() {
  return impl_->Run(false, [&] { return impl_->counter; });
}

std::vector<std::string> CdxFile::Check() {
  return impl_->Run(
      false, [&] { return impl_->CheckAll(); }, false);
}

}  // namespace dbf
