// Tags of a compound index made as a whole: the keys sorted, the tree built
// bottom-up from them (leaves packed full, then each interior level), the
// tag's header; rebuilding a tag in place, dropping it, emptying every tag,
// and giving pages nothing holds back to the free list.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/dbf/cdx_impl.h"

namespace dbf {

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

void CdxKeys::Sort(bool unique) {
  sorted = CdxFile::Impl::SortedOrder(*this, unique);
  sortedUnique = unique;
  isSorted = true;
}

void CdxKeys::LayOut(char keyType, bool unique) {
  if (!isSorted || sortedUnique != unique) Sort(unique);
  layout = CdxFile::Impl::LayOutTree(*this, sorted, keyLen, FillFor(keyType), unique);
}

// Stable sort by chunk: a least-significant-digit radix sort over the
// bytes that differ (number keys of whole values leave most bytes alike).
void CdxFile::Impl::RadixByChunk(SortItem* begin, SortItem* end, std::vector<SortItem>& tmp) {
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
void CdxFile::Impl::SortRange(SortItem* begin, SortItem* end, const char* bytes, size_t len,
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

namespace {

uint64_t HashKey(const char* key, size_t len) {
  uint64_t h = len;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t w;
    std::memcpy(&w, key + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  for (; i < len; ++i) h = (h ^ static_cast<unsigned char>(key[i])) * 0x100000001B3ull;
  return h ^ h >> 32;
}

// The rank of each key among the distinct keys in byte order, when there
// are at most `limit` distinct keys; the number of them, 0 when there are
// more. Tags like "UPPER(AUTHOR)" hold a few hundred long keys over many
// records: sorted as a dictionary, they are compared a few thousand times
// instead of chunk by chunk for every key.
size_t RankFewKeys(const char* bytes, size_t n, size_t len, size_t limit,
                   std::vector<uint32_t>& rank) {
  constexpr uint32_t kEmpty = 0xFFFFFFFF;
  size_t cap = 16;
  while (cap < 2 * limit) cap <<= 1;
  std::vector<uint32_t> slot(cap, kEmpty);  // distinct key by hash slot
  std::vector<uint32_t> first;              // of each distinct key, its first key
  rank.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const char* key = bytes + i * len;
    for (size_t s = HashKey(key, len) & (cap - 1);; s = (s + 1) & (cap - 1)) {
      const uint32_t d = slot[s];
      if (d == kEmpty) {
        if (first.size() == limit) return 0;
        slot[s] = rank[i] = static_cast<uint32_t>(first.size());
        first.push_back(static_cast<uint32_t>(i));
        break;
      }
      if (std::memcmp(bytes + size_t(first[d]) * len, key, len) == 0) {
        rank[i] = d;
        break;
      }
    }
  }
  std::vector<uint32_t> byKey(first.size());
  for (uint32_t d = 0; d < byKey.size(); ++d) byKey[d] = d;
  std::sort(byKey.begin(), byKey.end(), [&](uint32_t a, uint32_t b) {
    return std::memcmp(bytes + size_t(first[a]) * len, bytes + size_t(first[b]) * len, len) < 0;
  });
  std::vector<uint32_t> rankOf(first.size());
  for (uint32_t r = 0; r < byKey.size(); ++r) rankOf[byKey[r]] = r;
  for (uint32_t& r : rank) r = rankOf[r];
  return first.size();
}

}  // namespace

// Keys of up to 8 bytes end up whole in `chunk`, so that the build need not
// touch the key buffer again in sorted (random) order.
std::vector<CdxFile::Impl::SortItem> CdxFile::Impl::SortedOrder(const CdxKeys& keys, bool unique) {
  const size_t n = keys.size(), len = static_cast<size_t>(keys.keyLen);
  const char* bytes = keys.bytes.data();
  std::vector<SortItem> items(n);
  bool inRecOrder = std::is_sorted(keys.recnos.begin(), keys.recnos.end());
  std::vector<uint32_t> rank;
  const size_t distinct = len > 8 && inRecOrder && n >= 4096
                              ? RankFewKeys(bytes, n, len, std::min<size_t>(n / 16, 65536), rank)
                              : 0;
  if (distinct) {
    // A counting sort by rank keeps each key's records in their order.
    std::vector<uint32_t> at(distinct + 1, 0);
    for (uint32_t r : rank) ++at[r + 1];
    for (size_t d = 1; d <= distinct; ++d) at[d] += at[d - 1];
    for (size_t i = 0; i < n; ++i)
      items[at[rank[i]]++] = {0, keys.recnos[i], static_cast<uint32_t>(i)};
  } else {
    for (size_t i = 0; i < n; ++i) items[i] = {0, keys.recnos[i], static_cast<uint32_t>(i)};
    std::vector<SortItem> tmp;
    SortRange(items.data(), items.data() + n, bytes, len, 0, inRecOrder, tmp);
  }
  if (n == 1) {  // a single key is not sorted, so its chunk is filled here
    const unsigned char* k = reinterpret_cast<const unsigned char*>(bytes);
    uint64_t chunk = 0;
    for (size_t b = 0; b < 8; ++b) chunk = chunk << 8 | (b < len ? k[b] : 0);
    items[0].chunk = chunk;
  }
  auto sameKey = [&](const SortItem& a, const SortItem& b) {
    if (distinct) return rank[a.idx] == rank[b.idx];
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

// Lays out a tree bottom-up: leaves packed full, then each interior level.
// The pages come in the order a build taking one page at a time takes them,
// so that placing them (PlaceTree) gives the same file.
std::shared_ptr<CdxLayout> CdxFile::Impl::LayOutTree(const CdxKeys& keys,
                                                     const std::vector<SortItem>& order, int len,
                                                     char fill, bool unique) {
  auto out = std::make_shared<CdxLayout>();
  out->keyLen = len;
  out->fill = fill;
  out->unique = unique;
  out->keys = keys.size();
  uint32_t maxRec = 0;
  for (uint32_t r : keys.recnos) {
    maxRec = std::max(maxRec, r);
    out->zeroRecord = out->zeroRecord || r == 0;
  }
  if (out->zeroRecord) return out;  // CreateTag refuses it
  const size_t ulen = static_cast<size_t>(len);
  const int eb = EntryBytes(len, maxRec);
  std::vector<uint8_t>& pages = out->pages;
  uint32_t count = 0;
  // The page being made; its links are indexes of pages until placed.
  Node node;
  node.keyLen = len;
  node.fill = fill;
  auto emit = [&](bool firstOfLevel) {
    node.left = firstOfLevel ? kNone : count - 1;
    node.right = count + 1;  // the last of a level is cut off when the level ends
    pages.resize(pages.size() + kPage);
    EncodeNode(node, pages.data() + pages.size() - kPage);
    ++count;
  };
  auto endLevel = [&] { PutU32(pages.data() + pages.size() - kPage + 8, kNone); };
  // The last entry of each page of the level made last, for the level above.
  std::string lastKeys;
  std::vector<uint32_t> lastRecs;
  // The leaf being filled: its entries as they will be stored, encoded as
  // EncodeNode encodes a leaf but from what the packing found already.
  struct Entry {
    const char* key;
    uint32_t rec;
    uint8_t dup, trl;
  };
  const size_t most = static_cast<size_t>(kLeafRoom / eb) + 1;
  std::vector<Entry> leaf;
  leaf.reserve(most);
  std::vector<char> shortKeys(most * 8);  // keys of up to 8 bytes, out of their chunks
  const int b = BitsFor(static_cast<uint64_t>(len));
  auto leafDone = [&] {
    pages.resize(pages.size() + kPage);
    uint8_t* page = pages.data() + pages.size() - kPage;
    const int n = static_cast<int>(leaf.size());
    PutU16(page, kAttrLeaf);
    PutU16(page + 2, static_cast<uint32_t>(n));
    PutU32(page + 4, count == 0 ? kNone : count - 1);
    PutU32(page + 8, count + 1);
    uint32_t top = 0;
    for (const Entry& e : leaf) top = std::max(top, e.rec);
    const int nb = EntryBytes(len, top);
    const int recBits = std::min(8 * nb - 2 * b, 32);
    PutU32(page + 14, recBits >= 32 ? 0xFFFFFFFFu : (1u << recBits) - 1);
    page[18] = page[19] = static_cast<uint8_t>((1u << b) - 1);
    page[20] = static_cast<uint8_t>(recBits);
    page[21] = page[22] = static_cast<uint8_t>(b);
    page[23] = static_cast<uint8_t>(nb);
    int cursor = kPage;
    for (int i = 0; i < n; ++i) {
      const Entry& e = leaf[static_cast<size_t>(i)];
      const int stored = len - e.dup - e.trl;
      cursor -= stored;
      if (cursor < kLeafHeader + (i + 1) * nb)
        throw DbError("index leaf overfull (an engine fault)");
      std::memcpy(page + cursor, e.key + e.dup, static_cast<size_t>(stored));
      const uint64_t v = e.rec | static_cast<uint64_t>(e.dup) << recBits |
                         static_cast<uint64_t>(e.trl) << (recBits + b);
      uint8_t* at = page + kLeafHeader + i * nb;
      for (int k = 0; k < nb; ++k) at[k] = static_cast<uint8_t>(v >> (8 * k));
    }
    PutU16(page + 12, static_cast<uint32_t>(cursor - (kLeafHeader + n * nb)));
    if (n > 0) {
      lastKeys.append(leaf.back().key, ulen);
      lastRecs.push_back(leaf.back().rec);
    }
    ++count;
  };
  int used = 0;
  bool open = false;
  const char* prev = nullptr;
  char shortKey[8];
  for (size_t i = 0; i < order.size(); ++i) {
    const char* key;
    if (len <= 8) {
      for (size_t k = 0; k < 8; ++k)
        shortKey[k] = static_cast<char>(order[i].chunk >> (56 - 8 * k));
      key = shortKey;
    } else {
      if (i + 16 < order.size()) __builtin_prefetch(keys.bytes.data() + order[i + 16].idx * ulen);
      key = keys.bytes.data() + order[i].idx * ulen;
    }
    int trl = Trailing(key, len, fill);
    int dup = prev ? std::min(Common(prev, key, len), len - trl) : 0;
    int cost = eb + len - dup - trl;
    if (!open || used + cost > kLeafRoom) {
      if (open) leafDone();
      leaf.clear();
      open = true;
      cost = eb + len - trl;
      dup = 0;
      used = 0;
    }
    used += cost;
    if (len <= 8) {
      char* kept = shortKeys.data() + leaf.size() * 8;
      std::memcpy(kept, shortKey, 8);
      key = kept;
    }
    leaf.push_back({key, order[i].rec, static_cast<uint8_t>(dup), static_cast<uint8_t>(trl)});
    prev = key;
  }
  leafDone();  // with no keys at all, one empty leaf
  endLevel();
  const size_t cap = static_cast<size_t>(InteriorCapacity(len));
  uint32_t levelFirst = 0;
  size_t levelSize = count;
  node.attr = 0;
  while (levelSize > 1) {
    std::string upperKeys;
    std::vector<uint32_t> upperRecs;
    const uint32_t first = count;
    // Spread the children evenly so that no interior page is left nearly empty.
    const size_t groups = (levelSize + cap - 1) / cap;
    for (size_t g = 0; g < groups; ++g) {
      const size_t from = levelSize * g / groups, to = levelSize * (g + 1) / groups;
      node.keys.assign(lastKeys, from * ulen, (to - from) * ulen);
      node.recs.assign(lastRecs.begin() + long(from), lastRecs.begin() + long(to));
      node.kids.clear();
      for (size_t k = from; k < to; ++k) node.kids.push_back(levelFirst + uint32_t(k));
      upperKeys.append(lastKeys, (to - 1) * ulen, ulen);
      upperRecs.push_back(lastRecs[to - 1]);
      emit(g == 0);
    }
    endLevel();
    levelFirst = first;
    levelSize = groups;
    lastKeys = std::move(upperKeys);
    lastRecs = std::move(upperRecs);
  }
  pages[pages.size() - kPage] |= kAttrRoot;  // the last page, alone on the top level
  return out;
}

// Gives a laid-out tree its pages, taken one after the other as a build of
// one page at a time takes them, and keeps the placed pages for the
// session's writes. Returns the root's page.
uint32_t CdxFile::Impl::PlaceTree(const CdxLayout& layout) {
  const size_t n = layout.count();
  std::vector<uint32_t> offs(n);
  for (uint32_t& off : offs) off = AllocPage();
  builtStore.push_back(layout.pages);
  uint8_t* pages = builtStore.back().data();
  const size_t len = static_cast<size_t>(layout.keyLen);
  built.reserve(built.size() + n);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = pages + i * kPage;
    for (uint8_t* link : {p + 4, p + 8})
      if (const uint32_t v = GetU32(link); v != kNone) PutU32(link, offs[v]);
    if (!(GetU16(p) & kAttrLeaf))
      for (int e = 0, entries = GetU16(p + 2); e < entries; ++e) {
        uint8_t* kid = p + kInteriorHeader + static_cast<size_t>(e) * (len + 8) + len + 4;
        PutU32BE(kid, offs[GetU32BE(kid)]);
      }
    cache.erase(offs[i]);  // nothing of the page's past is kept
    Unindex(offs[i]);
    built[offs[i]] = p;
  }
  return offs.back();
}

// Frees a tree's pages. A damaged tree's pages are left unused instead, so
// that a damaged tag can still be rebuilt or dropped.
void CdxFile::Impl::FreeTree(Tag& t) {
  if (!t.oldPages.walked || t.oldPages.version != t.version) WalkOldTree(t);
  Tag::OldPages old = std::move(t.oldPages);
  t.oldPages = {};
  if (old.damaged) return;
  for (uint32_t page : old.pages) FreePage(page);
}

void CdxFile::Impl::WalkOldTree(Tag& t) {
  t.oldPages = {true, false, t.version, {}};
  try {
    t.oldPages.pages = TreePages(t, false);
  } catch (const DbError&) {
    t.oldPages.damaged = true;
  }
}

std::vector<uint8_t> CdxFile::Impl::NewHeader(const CdxTagDef& def) const {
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

std::string CdxFile::Impl::DirKey(std::string_view name) {
  std::string key = UpperAscii(name);
  key.resize(10, ' ');
  return key;
}

void CdxFile::Impl::AddTag(const CdxTagDef& given, const CdxKeys& keys) {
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
  std::shared_ptr<const CdxLayout> layout = keys.layout;
  if (!layout || layout->keyLen != def.keyLen || layout->fill != tag->fill ||
      layout->unique != def.unique || layout->keys != keys.size()) {
    std::vector<SortItem> own;
    if (!keys.isSorted || keys.sortedUnique != def.unique) own = SortedOrder(keys, def.unique);
    layout = LayOutTree(keys, own.empty() ? keys.sorted : own, def.keyLen, tag->fill, def.unique);
  }
  if (layout->zeroRecord) throw DbError(path + ": record number 0 cannot be indexed");
  tag->root = PlaceTree(*layout);
  tag->headerDirty = true;
  Changed(*tag);
  if (!shared) ReclaimLost();
}

// Pages that no tree, header or free list holds (a copy ended between
// writing a new page and the page pointing at it, or a damaged tree was
// rebuilt) go back to the free list. Only with the table open exclusively,
// where no other copy holds pages this one does not see; nothing happens
// when a tree or the free list cannot be followed.
void CdxFile::Impl::ReclaimLost() {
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
bool CdxFile::Impl::TakeTree(Tag& t, Take& take) {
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

bool CdxFile::Impl::DropTagNamed(std::string_view name) {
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

void CdxFile::Impl::ClearAll() {
  queued.clear();
  std::vector<std::pair<CdxTagDef, std::vector<uint8_t>>> keep;
  for (auto& t : tags) keep.emplace_back(t->def, t->raw);
  cache.clear();
  UnindexAll();
  ForgetSession();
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

}  // namespace dbf
