// The node codec on its own: pages it writes read back as the nodes written,
// for every key length class and record numbers up to the largest, and a
// node too big for a page is refused without a byte written past the page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dbf/cdx_node.h"
#include "platform/dbf/dbf.h"

namespace {

using dbf::cdx::Node;

struct LeafCase {
  int keyLen;
  char fill;
  uint32_t firstRec;  // records firstRec, firstRec + 1, ...
  int entries;
};

Node Leaf(const LeafCase& c) {
  Node node;
  node.off = 1536;
  node.attr = dbf::cdx::kAttrLeaf | dbf::cdx::kAttrRoot;
  node.keyLen = c.keyLen;
  node.fill = c.fill;
  for (int i = 0; i < c.entries; ++i) {
    std::string key(static_cast<size_t>(c.keyLen), c.fill);
    key[0] = static_cast<char>('A' + i / 26 % 26);  // shared heads and trailing fill
    if (c.keyLen > 1) key[1] = static_cast<char>('a' + i % 26);
    node.keys += key;
    node.recs.push_back(c.firstRec + static_cast<uint32_t>(i));
  }
  return node;
}

TEST(CdxNode, LeavesReadBackAsWritten) {
  const LeafCase cases[] = {
      {1, '\0', 1, 40},         {1, '\0', 1u << 30, 20},          {1, '\0', 0xFFFFFFF0u, 15},
      {3, '\0', 1u << 28, 20},  {6, ' ', 1u << 26, 20},           {8, '\0', 1u << 31, 20},
      {10, ' ', 1, 60},         {20, ' ', 1u << 30, 20},          {40, ' ', 1u << 28, 20},
      {100, ' ', 1u << 27, 20}, {240, ' ', 0xFFFFFFFFu - 20, 20},
  };
  for (const LeafCase& c : cases) {
    SCOPED_TRACE("key length " + std::to_string(c.keyLen) + ", records from " +
                 std::to_string(c.firstRec));
    const Node node = Leaf(c);
    uint8_t page[dbf::cdx::kPage];
    dbf::cdx::EncodeNode(node, page);
    const int recBits = page[20], dupBits = page[21], trlBits = page[22], bytes = page[23];
    EXPECT_LE(recBits, 32);
    EXPECT_LE(recBits + dupBits + trlBits, 8 * bytes);
    std::unique_ptr<Node> back;
    try {
      back = dbf::cdx::DecodeNode(page, node.off, c.keyLen, c.fill);
    } catch (const dbf::cdx::PageDamage& d) {
      ADD_FAILURE() << d.why;
      continue;
    }
    EXPECT_EQ(back->attr, node.attr);
    EXPECT_EQ(back->keys, node.keys);
    EXPECT_EQ(back->recs, node.recs);
    EXPECT_EQ(back->storedFree, back->actualFree);
  }
}

TEST(CdxNode, ANodeTooBigForAPageIsRefusedWithinThePage) {
  // Leaves whose entries, each of a whole key of its own, overflow the page
  // by far, and an interior page of too many children.
  std::vector<Node> nodes;
  for (const LeafCase& c : {LeafCase{1, '\0', 1, 400}, LeafCase{240, ' ', 1, 40}}) {
    Node n = Leaf(c);
    for (size_t i = 0; i < n.keys.size(); ++i) n.keys[i] = static_cast<char>('a' + i % 23);
    nodes.push_back(n);
  }
  Node interior;
  interior.keyLen = 10;
  interior.attr = dbf::cdx::kAttrRoot;
  for (int i = 0; i < 40; ++i) {
    interior.keys += std::string(10, static_cast<char>('A' + i));
    interior.recs.push_back(static_cast<uint32_t>(i + 1));
    interior.kids.push_back(static_cast<uint32_t>(1024 + 512 * i));
  }
  nodes.push_back(interior);
  for (const Node& node : nodes) {
    SCOPED_TRACE("key length " + std::to_string(node.keyLen) + ", " + std::to_string(node.n()) +
                 " entries");
    std::vector<uint8_t> buf(3 * dbf::cdx::kPage, 0xA5);
    EXPECT_THROW(dbf::cdx::EncodeNode(node, buf.data() + dbf::cdx::kPage), dbf::DbError);
    for (uint32_t i = 0; i < dbf::cdx::kPage; ++i) {
      ASSERT_EQ(buf[i], 0xA5) << "byte " << i << " before the page";
      ASSERT_EQ(buf[2 * dbf::cdx::kPage + i], 0xA5) << "byte " << i << " after the page";
    }
  }
}

}  // namespace
