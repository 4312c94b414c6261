// The node codec of the compound index: one 512-byte page of a tag's tree
// decoded into a Node (whole keys, record numbers, children) and a Node
// encoded back into page bytes, with the sizes that decide how the entries
// of a leaf are laid out. It knows nothing of files, locks or tags: the tree
// operations, the bulk build and the checker use it, and a fuzzer alone.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dbf::cdx {

constexpr uint32_t kPage = 512;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr int kLeafHeader = 24;
constexpr int kLeafRoom = kPage - kLeafHeader;  // 488 bytes for entries and keys
constexpr int kInteriorHeader = 12;
constexpr int kMaxKeyLen = 240;
constexpr uint16_t kAttrRoot = 1;
constexpr uint16_t kAttrLeaf = 2;

inline uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t GetU32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t GetU32BE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
inline void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutU32BE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

inline int BitsFor(uint64_t v) {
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
  // In the write session's set of pages to write (kept by the page store).
  bool marked = false;

  bool leaf() const { return attr & kAttrLeaf; }
  bool root() const { return attr & kAttrRoot; }
  int n() const { return static_cast<int>(recs.size()); }
  const char* key(int i) const { return keys.data() + static_cast<size_t>(i) * keyLen; }
  std::string_view keyView(int i) const { return {key(i), static_cast<size_t>(keyLen)}; }
};

inline char FillFor(char type) {
  return type == 'C' ? ' ' : '\0';
}

// Trailing fill bytes of a key, compared eight at a time: every key of a
// build and of a page written passes here.
inline int Trailing(const char* key, int len, char fill) {
  const uint64_t all = 0x0101010101010101ull * static_cast<uint8_t>(fill);
  int t = 0;
  for (; t + 8 <= len; t += 8) {
    uint64_t w;
    std::memcpy(&w, key + len - t - 8, 8);
    if (w != all) {
      const uint64_t x = w ^ all;  // the bytes nearest the end are the highest here
      return t + (std::endian::native == std::endian::little ? std::countl_zero(x)
                                                             : std::countr_zero(x)) /
                     8;
    }
  }
  while (t < len && key[len - 1 - t] == fill) ++t;
  return t;
}

// The length of the common head of two keys.
inline int Common(const char* a, const char* b, int len) {
  int i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      const uint64_t d = x ^ y;
      return i + (std::endian::native == std::endian::little ? std::countr_zero(d)
                                                             : std::countl_zero(d)) /
                     8;
    }
  }
  while (i < len && a[i] == b[i]) ++i;
  return i;
}

// Bytes per leaf entry for the largest record number of a leaf.
inline int EntryBytes(int keyLen, uint32_t maxRec) {
  int b = BitsFor(static_cast<uint64_t>(keyLen));
  int need = BitsFor(maxRec);
  int n = 3;
  while (8 * n - 2 * b < need) ++n;
  return n;
}

// Space the entries [begin, end) of a leaf take with `entryBytes` each.
int LeafBytes(const Node& node, int begin, int end, int entryBytes);

// The bytes entry i of a leaf takes after entry i - 1.
inline int EntryCost(const Node& node, int i, int entryBytes) {
  const int trl = Trailing(node.key(i), node.keyLen, node.fill);
  const int dup =
      i > 0 ? std::min(Common(node.key(i - 1), node.key(i), node.keyLen), node.keyLen - trl) : 0;
  return entryBytes + node.keyLen - dup - trl;
}

// The cost of entries i and i + 1 (those a change at i touches), where there.
inline int CostAround(const Node& node, int i, int entryBytes) {
  int c = 0;
  for (int k = i; k <= i + 1 && k < node.n(); ++k) c += EntryCost(node, k, entryBytes);
  return c;
}

inline uint32_t MaxRec(const Node& node, int begin, int end) {
  uint32_t m = 0;
  for (int i = begin; i < end; ++i) m = std::max(m, node.recs[static_cast<size_t>(i)]);
  return m;
}

inline int InteriorCapacity(int keyLen) {
  return (kPage - kInteriorHeader) / (keyLen + 8);
}

// The page bytes of a node (kPage of them). A leaf whose entries do not fit
// throws DbError: the callers split before that.
void EncodeNode(const Node& node, uint8_t* page);

// Page bytes that cannot be a node of the given key length, as the codec
// finds them; `why` names the page and the fault.
struct PageDamage {
  std::string why;
};

// The node on `page` (kPage bytes at offset `off` of the file) of a tag with
// keys of `keyLen` bytes whose short keys end in `fill`. Leaves record their
// free space as stored and as counted. Throws PageDamage.
std::unique_ptr<Node> DecodeNode(const uint8_t* page, uint32_t off, int keyLen, char fill);
// The same into a node whose buffers are reused (a walk that keeps no pages).
void DecodeNodeInto(const uint8_t* page, uint32_t off, int keyLen, char fill, Node& into);

}  // namespace dbf::cdx
