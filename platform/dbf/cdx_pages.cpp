// The page store of a compound index file: the file and its mappings, the
// index lock, the change counter and the cache that trusts it, loading the
// headers, pages read and decoded, pages taken and given up (the free list),
// and the writes of a session in the order that keeps a crash harmless.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/dbf/cdx_impl.h"
#include "platform/dbf/key_expr.h"

namespace dbf {

CdxFile::Impl::~Impl() {
  DropMapping();
  if (head) ::munmap(const_cast<uint8_t*>(head), headLen);
  if (fd >= 0) ::close(fd);
}

// Reads on the cache alone need the file system to show every writer's
// bytes to every reader at once, as local ones do; on a network file
// system a read without the lock may see old bytes for a while, so there
// every read takes the lock.
void CdxFile::Impl::MapHead() {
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

void CdxFile::Impl::DropMapping() {
  if (wmap) ::munmap(wmap, wmapLen);
  wmap = nullptr;
  wmapLen = 0;
  wmapValid = 0;
}

bool CdxFile::Impl::Mapped(uint64_t end) {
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

void CdxFile::Impl::Damaged(const std::string& why) const {
  throw DbError(path + ": damaged index (" + why + ")");
}

void CdxFile::Impl::ReadAt(uint64_t off, void* buf, size_t len) const {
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

void CdxFile::Impl::WriteAt(uint64_t off, const void* buf, size_t len) {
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

void CdxFile::Impl::OsLock(short type) {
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

void CdxFile::Impl::OsUnlock() {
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
void CdxFile::Impl::Acquire(bool write, bool trustCache) {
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
bool CdxFile::Impl::StampUnchanged() const {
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
void CdxFile::Impl::Escalate() {
  OsLock(F_RDLCK);
  cachedRead = false;
  if (!StampUnchanged()) throw StaleCachedRead{};
}

// Drops the cache when another copy changed the file since we last looked.
void CdxFile::Impl::Refresh() {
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
void CdxFile::Impl::Release() {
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
void CdxFile::Impl::ReleaseAfterError() {
  if (--lockDepth > 0) return;
  if (cachedRead) {
    cachedRead = false;
    return;
  }
  queueing = false;
  if (shared) OsUnlock();
}

void CdxFile::Impl::WriteStamp() {
  uint8_t b[8];
  PutU32(b, freeHead);
  PutU32BE(b + 4, counter);
  WriteAt(4, b, 8);
  std::memcpy(stamp, b, 8);
  std::memcpy(dir.raw.data() + 4, b, 8);
}

void CdxFile::Impl::DropCache() {
  cache.clear();
  UnindexAll();
  for (auto& t : tags) t->countsValid = false;
  dir.countsValid = false;
}

// Forgets what the write session changed: after its pages were written, or
// when they are thrown away.
void CdxFile::Impl::ForgetSession() {
  dirty.clear();
  fresh.clear();
  released.clear();
  built.clear();
  builtStore.clear();
  headMoved = false;
}

void CdxFile::Impl::Discard() {
  planned = false;
  plan.clear();
  cache.clear();
  UnindexAll();
  queued.clear();
  ForgetSession();
  tags.clear();
  loaded = false;
}

Tag CdxFile::Impl::ParseHeader(uint32_t header, const std::vector<uint8_t>& raw, std::string name,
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

void CdxFile::Impl::Reload() {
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
      if (header % kPage != 0 || header < kHeaderSize || header + uint64_t{kHeaderSize} > fileSize)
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
void CdxFile::Impl::CheckFreeList() {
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

std::unique_ptr<Node> CdxFile::Impl::Decode(const Tag& t, uint32_t off, const uint8_t* page) const {
  try {
    return DecodeNode(page, off, t.def.keyLen, t.fill);
  } catch (const PageDamage& d) {
    Damaged(d.why);
  }
}

Node* CdxFile::Impl::Load(const Tag& t, uint32_t off) {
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
  const auto b = built.find(off);
  if (b != built.end())
    std::memcpy(page, b->second, kPage);
  else
    ReadAt(off, page, kPage);
  auto decoded = Decode(t, off, page);
  Node* raw = decoded.get();
  cache.emplace(off, std::move(decoded));
  Index(off, raw);
  return raw;
}

const uint8_t* CdxFile::Impl::PageBytes(uint32_t off, uint8_t* buf) {
  const auto b = built.find(off);
  if (b != built.end()) return b->second;
  if (lockDepth > 0 && lockWrite && Mapped(uint64_t{off} + kPage))
    return reinterpret_cast<const uint8_t*>(wmap) + off;
  ReadAt(off, buf, kPage);
  return buf;
}

Node* CdxFile::Impl::NewNode(const Tag& t, uint16_t attr) {
  ++shape;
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
uint32_t CdxFile::Impl::AllocPage() {
  uint32_t page;
  if (freeHead != 0 && freeHead != kNone) {
    if (freeListBroken) Damaged("free page list");
    page = freeHead;
    if (lockDepth > 0 && lockWrite && Mapped(uint64_t{page} + 4)) {
      freeHead = GetU32(reinterpret_cast<const uint8_t*>(wmap) + page);
    } else {
      uint8_t b[4];
      ReadAt(page, b, 4);
      freeHead = GetU32(b);
    }
    headMoved = true;
  } else {
    page = static_cast<uint32_t>(fileSize);
    fileSize += kPage;
  }
  fresh.insert(page);
  return page;
}

void CdxFile::Impl::FreePage(uint32_t page) {
  ++shape;
  cache.erase(page);
  Unindex(page);
  dirty.erase(page);
  fresh.erase(page);
  built.erase(page);
  released.push_back(page);
}

bool CdxFile::Impl::SessionChanged() const {
  return !dirty.empty() || !built.empty() || !released.empty() || headMoved || dir.headerDirty ||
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
void CdxFile::Impl::Plan() {
  plan.clear();
  auto add = [&](uint64_t off, const uint8_t* bytes, size_t len) {
    if (!plan.empty() && !plan.back().from && plan.back().off + plan.back().bytes.size() == off)
      plan.back().bytes.insert(plan.back().bytes.end(), bytes, bytes + len);
    else
      plan.push_back({off, std::vector<uint8_t>(bytes, bytes + len)});
  };
  auto addBuilt = [&](uint64_t off, const uint8_t* bytes) {
    PlannedWrite* last = plan.empty() ? nullptr : &plan.back();
    if (last && last->from && last->off + last->length == off && last->from + last->length == bytes)
      last->length += kPage;
    else
      plan.push_back({off, {}, bytes, kPage});
  };
  uint8_t page[kPage];
  uint32_t head = freeHead;
  if (headMoved) {
    PutU32(page, head);
    add(4, page, 4);
  }
  std::vector<uint32_t> newPages, changed;
  for (uint32_t off : dirty) (fresh.count(off) ? newPages : changed).push_back(off);
  if (!built.empty()) {  // a built page that a change has loaded is written from the cache
    for (const auto& [off, bytes] : built)
      if (!dirty.count(off)) newPages.push_back(off);
    std::sort(newPages.begin(), newPages.end());
  }
  for (uint32_t off : newPages) {
    const auto b = built.find(off);
    if (b != built.end() && !dirty.count(off)) {
      addBuilt(off, b->second);
      continue;
    }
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
  std::stable_sort(changed.begin(), changed.end(),
                   [&](uint32_t x, uint32_t y) { return cache.at(x)->depth > cache.at(y)->depth; });
  for (uint32_t off : changed) {
    EncodeNode(*cache.at(off), page);
    add(off, page, kPage);
  }
  for (auto& t : tags)
    if (t->headerDirty && !t->headerNew) addHeader(*t);
  // The lowest page given up heads the list, each links to the next higher
  // and the highest to the list as it was; written from the lowest up, so
  // that neighbours go in one write.
  std::vector<uint32_t> given(released);
  std::sort(given.begin(), given.end());
  std::memset(page, 0, kPage);
  for (size_t k = 0; k < given.size(); ++k) {
    PutU32(page, k + 1 < given.size() ? given[k + 1] : head);
    add(given[k], page, kPage);
  }
  if (!given.empty()) head = given[0];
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
void CdxFile::Impl::FlushOp() {
  if (!SessionChanged()) return;
  if (!planned) Plan();
  sessionChanged = true;
  for (const PlannedWrite& w : plan) WriteAt(w.off, w.data(), w.size());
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
  for (uint32_t off : dirty) {
    const auto it = cache.find(off);
    if (it != cache.end()) it->second->marked = false;
  }
  ForgetSession();
}

}  // namespace dbf
