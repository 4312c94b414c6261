// The public face of the compound index file (cdx_file.h): opening and
// creating the file, and each call run under the index lock on the parts in
// cdx_impl.h.
#include "platform/dbf/cdx_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/dbf/cdx_impl.h"

namespace dbf {

CdxFile::CdxFile(std::unique_ptr<Impl> impl, std::string path)
    : impl_(std::move(impl)), path_(std::move(path)) {}

CdxFile::~CdxFile() {
  if (impl_ && impl_->lockDepth > 0) {
    // However deeply the locks are nested, a depth of 1 makes this one Release the outermost. An
    // error must not leave the destructor, as that would end the program.
    impl_->lockDepth = 1;
    try {
      impl_->Release();
    } catch (const DbError&) {
      // The file stays as the last successful call left it.
    }
  }
}

std::unique_ptr<CdxFile> CdxFile::Create(const std::string& path, const Options& options) {
  // Refused before the open, because O_TRUNC would already have emptied an existing file.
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
  // The header's first field points at the root page right behind it. Bytes 4 to 11 stay zero: no
  // free list and a change counter of 0.
  PutU32(file.data(), kHeaderSize);
  // The directory's keys are tag names, so their length is the 10 characters a name may have; the
  // root leaf below must use the same length.
  PutU16(file.data() + 12, 10);
  file[14] = kOptCompact | kOptCompound | kOptStructure;
  file[15] = 0x01;
  Node root;
  // A tree of one page is root and leaf at once, and only a root may be empty.
  root.attr = kAttrRoot | kAttrLeaf;
  root.keyLen = 10;
  EncodeNode(root, file.data() + kHeaderSize);
  impl->WriteAt(0, file.data(), file.size());
  // The mapping covers the file's first page, which exists only after the write above.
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
  // The table structure is copied, so the caller's vector need not outlive this call. It has to be
  // in place before the headers are checked below.
  if (options.fields) impl->fields = *options.fields;
  impl->beforeWrite = options.beforeWrite;
  impl->MapHead();
  // The empty call is there for what taking the lock does; a damaged file throws here, so no
  // CdxFile is made for it.
  impl->Run(false, [] {});  // reads and checks the headers
  return std::unique_ptr<CdxFile>(new CdxFile(std::move(impl), path));
}

std::vector<CdxTagDef> CdxFile::Tags() {
  return impl_->Run(false, [&] {
    // The list is made inside the call, because Run may do the call a second time under the lock
    // after StaleCachedRead, and it must then start empty.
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
  // Waiting changes are made at the latest when the write lock is released, so without that lock
  // nothing would carry them into the file.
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
  // Best called after the last change, since each write call through Run clears `planned` and the
  // work would be done again.
  if (impl_->SessionChanged()) impl_->Plan();
}
void CdxFile::DropChanges() {
  if (impl_->lockDepth == 0 || !impl_->lockWrite)
    throw DbError(path_ + ": changes dropped without the write lock");
  // Only the changes go; the lock stays held and the caller still owes its Unlock.
  impl_->Discard();
}

void CdxFile::PrepareRebuild(const std::vector<std::string>& tags) {
  impl_->Run(true, [&] {
    // A name without a tag is passed over, as it has no old tree. The walked pages count only
    // while the tag keeps its version, so a change to the tag before its rebuild makes them
    // useless.
    for (const std::string& name : tags)
      if (Tag* t = impl_->FindOrNull(name)) impl_->WalkOldTree(*t);
  });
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
    // The comparisons below hold a reference to k, so it must live until the search is over.
    std::string k = impl_->SeekKey(t, key, prefix);
    if (!t.def.descending) return impl_->EntryAt(impl_->LowerBound(t, Impl::PrefixLess(k)));
    // Read backwards, the first entry not before the key is the last stored one not greater than
    // it: one step back from the first greater entry. With A, C and E stored, seeking D gives E in
    // an ascending tag and C in a descending one.
    return impl_->EntryAt(impl_->Backward(t, impl_->LowerBound(t, Impl::PrefixLessEq(k))));
  });
}

std::optional<CdxEntry> CdxFile::SeekLast(std::string_view tag, std::string_view key, bool prefix) {
  return impl_->Run(false, [&] {
    Tag& t = impl_->Find(tag);
    std::string k = impl_->SeekKey(t, key, prefix);
    // The mirror of Seek: for D among A, C and E a descending tag gives E and an ascending one C.
    // When several entries match, Seek and SeekLast give the two ends of their run; when none
    // does, they give the neighbours on either side.
    if (t.def.descending) return impl_->EntryAt(impl_->LowerBound(t, Impl::PrefixLess(k)));
    return impl_->EntryAt(impl_->Backward(t, impl_->LowerBound(t, Impl::PrefixLessEq(k))));
  });
}

std::optional<CdxEntry> CdxFile::First(std::string_view tag) {
  return impl_->Run(false, [&] {
    Tag& t = impl_->Find(tag);
    // A descending tag starts at the physical end of its tree.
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
    // The comparisons read keyLen bytes of from.key, so a shorter key would be read past its end.
    impl_->NeedKeyLen(t, from.key);
    const int len = t.def.keyLen;
    // The place is searched anew by key and record number, which is why `from` may be gone by now.
    // With B/4, B/7 and C/2 stored, the entry after B/7 is C/2 here and B/4 in a descending tag.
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
    // The start is found as in Next; from there the loop steps from entry to entry without a new
    // search from the root.
    Pos p = !down ? impl_->LowerBound(t, Impl::EntryLessEq(from.key, from.recno, len))
                  : impl_->Backward(
                        t, impl_->LowerBound(t, Impl::EntryLess(from.key, from.recno, len)));
    // A null leaf marks the end of the tag, so fewer than n entries may come back. It also guards
    // the dereference of EntryAt.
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
    // Prev is Next with the two directions exchanged.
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
    // LowerBound gives the place where the entry would stand, so the entry found there must still
    // be compared. The null test comes first, for a place past the end.
    if (!p.leaf || p.leaf->recs[static_cast<size_t>(p.idx)] != entry.recno ||
        std::memcmp(p.leaf->key(p.idx), entry.key.data(), entry.key.size()) != 0)
      return 0;
    // Rank counts from 0 in stored order and is called before t.total is read. Of 10 entries, the
    // one of rank 3 is number 4 ascending and number 7 descending.
    uint32_t rank = impl_->Rank(t, p);
    return t.def.descending ? t.total - rank : rank + 1;
  });
}

std::optional<CdxEntry> CdxFile::AtKeyNo(std::string_view tag, uint32_t n) {
  return impl_->Run(false, [&]() -> std::optional<CdxEntry> {
    Tag& t = impl_->Find(tag);
    impl_->EnsureCounts(t);
    // The range test also keeps the unsigned subtractions below from wrapping.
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
    // With one entry the division below would be by zero, and with none total - 1 would wrap.
    if (t.total <= 1) return 0.0;
    // A descending tag must not count the entry itself among those before it. Of 5 entries, one of
    // rank 1 has 5 - 1 - 1 = 3 before it, which gives 3 / 4 = 0.75.
    bool present = p.leaf && p.leaf->recs[static_cast<size_t>(p.idx)] == entry.recno &&
                   std::memcmp(p.leaf->key(p.idx), entry.key.data(), entry.key.size()) == 0;
    // Entries before it in the tag's order; an absent entry counts where it would go.
    uint32_t before = !t.def.descending ? rank : t.total - rank - (present ? 1 : 0);
    // An absent entry that would go behind all 5 others has 5 before it, and 5 / 4 is cut to 1.0.
    return std::min(1.0, static_cast<double>(before) / (t.total - 1));
  });
}

std::optional<CdxEntry> CdxFile::AtRelPos(std::string_view tag, double pos) {
  return impl_->Run(false, [&]() -> std::optional<CdxEntry> {
    Tag& t = impl_->Find(tag);
    impl_->EnsureCounts(t);
    if (t.total == 0) return std::nullopt;
    // NaN is caught first, as std::clamp would let it through to the conversion to an integer.
    double clamped = std::isnan(pos) ? 0.0 : std::clamp(pos, 0.0, 1.0);
    // Rounding to the nearest entry undoes RelPos: 0.75 of 5 entries gives n = 3, which in a
    // descending tag is stored rank 5 - 1 - 3 = 1 again.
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
  // Reversing the whole list also turns equal keys round, so their record numbers fall, just as
  // Next steps through a descending tag.
  if (descending) std::reverse(out.begin(), out.end());
  return out;
}

std::vector<uint32_t> CdxFile::RecordNumbers(std::string_view tag) {
  std::vector<uint32_t> out;
  // Only the record numbers are copied and no key string is made; the order is that of Entries.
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
  // The last argument makes Run take the real read lock: the checker reads the file itself, which
  // another copy could otherwise be writing at that moment.
  return impl_->Run(
      false, [&] { return impl_->CheckAll(); }, false);
}

}  // namespace dbf
