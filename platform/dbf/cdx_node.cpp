/*
 * Turns a Node into the bytes of one page and back, and measures how much of a leaf page a run of
 * entries would take. Interior pages hold whole keys in fixed slots. Leaf pages store each key
 * without the head it shares with the previous key and without its trailing fill, with small
 * entries growing up from the header and key bytes growing down from the page end. Encoding and
 * decoding must agree on that layout bit for bit.
 */
#include "platform/dbf/cdx_node.h"

#include <cstring>

#include "platform/dbf/dbf.h"

namespace dbf::cdx {

namespace {

// The text names only the page; the page store's Decode catches it and adds the file's path.
[[noreturn]] void Damage(std::string why) {
  throw PageDamage{std::move(why)};
}

}  // namespace

// The entry at begin is charged as if it had no predecessor, so a range is measured as a page of
// its own. With 10-byte keys ADAMS and ADAMSON and 3-byte entries, the first costs 3 + 5 and the
// second, sharing 5 bytes and ending in 3 blanks, 3 + 2: 13 in all.
int LeafBytes(const Node& node, int begin, int end, int entryBytes) {
  const char fill = node.fill;
  int total = 0;
  for (int i = begin; i < end; ++i) {
    int trl = Trailing(node.key(i), node.keyLen, fill);
    // Two equal keys share their fill as well; without the cap those bytes would count as both dup
    // and trl and the stored length would go negative.
    int dup = i > begin
                  ? std::min(Common(node.key(i - 1), node.key(i), node.keyLen), node.keyLen - trl)
                  : 0;
    total += entryBytes + node.keyLen - dup - trl;
  }
  return total;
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
    if (node.n() > InteriorCapacity(len))
      throw DbError("index interior page overfull (an engine fault)");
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
  // Record numbers take 32 bits at most (the mask at 14 holds no more); with
  // short keys and very large record numbers the last bits stay unused.
  const int recBits = std::min(8 * n - 2 * b, 32);
  // Shifting a 32-bit value by 32 is undefined, so the full mask is written out.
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
    // Refused before a byte lands outside the page: the entries grow up to
    // meet the keys growing down.
    if (cursor < kLeafHeader + (i + 1) * n) throw DbError("index leaf overfull (an engine fault)");
    std::memcpy(page + cursor, node.key(i) + dup, static_cast<size_t>(stored));
    // For a 10-byte key with 3-byte entries recBits is 16 and b is 4: record 7, dup 5 and trl 3
    // give 0x350007, stored as 07 00 35.
    uint64_t v = node.recs[static_cast<size_t>(i)] | static_cast<uint64_t>(dup) << recBits |
                 static_cast<uint64_t>(trl) << (recBits + b);
    uint8_t* e = page + kLeafHeader + i * n;
    for (int k = 0; k < n; ++k) e[k] = static_cast<uint8_t>(v >> (8 * k));
  }
  PutU16(page + 12, static_cast<uint32_t>(cursor - (kLeafHeader + node.n() * n)));
}

// If this throws, the target node is left partly overwritten.
void DecodeNodeInto(const uint8_t* page, uint32_t off, int keyLen, char fill, Node& into) {
  Node* node = &into;
  node->used = -1;
  node->usedEb = 0;
  node->depth = 0;
  node->storedFree = node->actualFree = 0;
  node->off = off;
  node->keyLen = keyLen;
  node->fill = fill;
  node->attr = GetU16(page);
  int n = GetU16(page + 2);
  node->left = GetU32(page + 4);
  node->right = GetU32(page + 8);
  const int len = keyLen;
  std::string where = "page " + std::to_string(off);
  if (node->attr > 3) Damage(where + ": attributes " + std::to_string(node->attr));
  node->keys.resize(static_cast<size_t>(n) * len);
  node->recs.resize(static_cast<size_t>(n));
  if (!node->leaf()) {
    if (n == 0 || kInteriorHeader + n * (len + 8) > static_cast<int>(kPage))
      Damage(where + ": " + std::to_string(n) + " keys in an interior page");
    node->kids.resize(static_cast<size_t>(n));
    const uint8_t* p = page + kInteriorHeader;
    for (int i = 0; i < n; ++i) {
      std::memcpy(node->keys.data() + static_cast<size_t>(i) * len, p, static_cast<size_t>(len));
      node->recs[static_cast<size_t>(i)] = GetU32BE(p + len);
      node->kids[static_cast<size_t>(i)] = GetU32BE(p + len + 4);
      p += len + 8;
    }
    return;
  }
  int recBits = page[20], dupBits = page[21], trlBits = page[22], bytes = page[23];
  // These bounds keep an entry within the 64 bits of v and the entry array inside the page.
  if (bytes < 1 || bytes > 8 || recBits + dupBits + trlBits > 8 * bytes || recBits < 1 ||
      recBits > 32 || dupBits > 8 || trlBits > 8 || n * bytes > kLeafRoom)
    Damage(where + ": leaf layout");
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
    // The first entry has no key to borrow from, and dup + trl beyond the key length would make
    // the stored length negative.
    if (rec == 0 || dup + trl > len || (i == 0 && dup > 0))
      Damage(where + ": entry " + std::to_string(i));
    int stored = len - dup - trl;
    cursor -= stored;
    if (cursor < floor) Damage(where + ": keys overlap the entries");
    char* key = keys + static_cast<size_t>(i) * len;
    // Copies from the previous key as already rebuilt, so entries must be decoded in order.
    if (dup) std::memcpy(key, key - len, static_cast<size_t>(dup));
    std::memcpy(key + dup, page + cursor, static_cast<size_t>(stored));
    std::memset(key + dup + stored, fill, static_cast<size_t>(trl));
    node->recs[static_cast<size_t>(i)] = rec;
  }
  // A reused node may have held an interior page before.
  node->kids.clear();
  node->actualFree = cursor - floor;
}

std::unique_ptr<Node> DecodeNode(const uint8_t* page, uint32_t off, int keyLen, char fill) {
  auto node = std::make_unique<Node>();
  DecodeNodeInto(page, off, keyLen, fill, *node);
  return node;
}

}  // namespace dbf::cdx
