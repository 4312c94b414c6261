// Fuzz target for the index node codec alone: the input's first byte gives
// the key length, the second the key type, the rest (one page at most, the
// remainder zero) is decoded as a page of such a tag. A page that decodes is
// encoded again: that must give a page that decodes to the same node, keeps
// its free space right and encodes to the same bytes once more. A node the
// codec's own layout cannot hold must be refused, never written past the page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dbf/cdx_node.h"
#include "platform/dbf/dbf.h"

namespace {

using dbf::cdx::Node;

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Same(const Node& a, const Node& b) {
  return a.attr == b.attr && a.left == b.left && a.right == b.right && a.keys == b.keys &&
         a.recs == b.recs && a.kids == b.kids;
}

// Encodes into a page with guard bytes on both sides that must stay as they were.
bool Encode(const Node& node, uint8_t* page) {
  constexpr size_t kGuard = 64;
  uint8_t buf[kGuard + dbf::cdx::kPage + kGuard];
  std::memset(buf, 0xA5, sizeof buf);
  bool fits = true;
  try {
    dbf::cdx::EncodeNode(node, buf + kGuard);
  } catch (const dbf::DbError&) {
    fits = false;
  }
  for (size_t i = 0; i < kGuard; ++i)
    Require(buf[i] == 0xA5 && buf[kGuard + dbf::cdx::kPage + i] == 0xA5);
  std::memcpy(page, buf + kGuard, dbf::cdx::kPage);
  return fits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dbf::cdx;
  if (size < 2) return 0;
  const int keyLen = 1 + data[0] % kMaxKeyLen;
  const char fill = FillFor("CNDL"[data[1] % 4]);
  uint8_t page[kPage] = {};
  std::memcpy(page, data + 2, std::min<size_t>(size - 2, kPage));
  std::unique_ptr<Node> node;
  try {
    node = DecodeNode(page, 1024, keyLen, fill);
  } catch (const PageDamage&) {
    return 0;
  }
  Require(node->n() == static_cast<int>(node->recs.size()) &&
          node->keys.size() == node->recs.size() * static_cast<size_t>(keyLen));
  uint8_t again[kPage];
  if (!Encode(*node, again)) {
    // Only a leaf whose entries take more room in the codec's layout than a
    // page holds (another engine may pack its entries tighter).
    Require(node->leaf());
    const int eb = EntryBytes(keyLen, MaxRec(*node, 0, node->n()));
    Require(LeafBytes(*node, 0, node->n(), eb) > kLeafRoom);
    return 0;
  }
  std::unique_ptr<Node> back;
  try {
    back = DecodeNode(again, 1024, keyLen, fill);
  } catch (const PageDamage&) {
    std::abort();  // the codec wrote a page it cannot read
  }
  Require(Same(*node, *back));
  if (back->leaf()) Require(back->storedFree == back->actualFree);
  uint8_t third[kPage];
  Require(Encode(*back, third));
  Require(std::memcmp(again, third, kPage) == 0);
  return 0;
}
