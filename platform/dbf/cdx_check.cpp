// The checker of a compound index: every invariant of every tag's tree and
// of the free list, read from the file (not the cache), reported as text.
#include <cstring>

#include "platform/dbf/cdx_impl.h"

namespace dbf {

// Checks the subtree at `off`; gives its last entry (false when the page
// could not be used at all).
bool CdxFile::Impl::CheckNode(Tag& t, uint32_t off, int depth, bool isRoot, Walk& w,
                              std::unordered_set<uint32_t>& used, std::vector<std::string>& out,
                              std::string& lastKey, uint32_t& lastRec) {
  // An empty tag.header means the tag directory, whose header lies at offset 0, so its messages
  // carry no tag name.
  const std::string where = path + ": " + (t.header ? "tag " + t.def.name : "tag directory") +
                            ": page " + std::to_string(off) + ": ";
  // The root has depth 0, so a tree of 33 levels still passes and a page on the 34th is reported.
  if (depth > kMaxDepth) {
    out.push_back(where + "tree too deep");
    return false;
  }
  if (!ValidPage(off)) {
    out.push_back(where + "not a page of the file");
    return false;
  }
  // The set is shared by all trees of one check, so this catches a page claimed by two tags as
  // well as a child pointer leading back up, which ends the recursion.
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
    // A page that cannot be decoded costs one line of the report and the check goes on. It stays
    // in `used`, so it is not counted as lost as well.
    out.push_back(e.what());
    return false;
  }
  if (static_cast<int>(w.levels.size()) <= depth) w.levels.resize(static_cast<size_t>(depth) + 1);
  // Children are visited left to right, so each level lists its pages in key order, which CheckTag
  // then compares with the sibling links.
  w.levels[static_cast<size_t>(depth)].push_back(off);
  w.links[off] = {node->left, node->right};
  if (node->root() != isRoot) out.push_back(where + "root flag wrong");
  if (node->n() == 0 && !isRoot) out.push_back(where + "empty page");
  const size_t len = static_cast<size_t>(t.def.keyLen);
  if (node->leaf()) {
    // The first leaf reached sets the depth that every later leaf must have.
    if (w.leafDepth < 0) w.leafDepth = depth;
    if (w.leafDepth != depth) out.push_back(where + "leaves at different depths");
    if (node->storedFree != node->actualFree)
      out.push_back(where + "free space " + std::to_string(node->storedFree) + ", really " +
                    std::to_string(node->actualFree));
    for (int i = 0; i < node->n(); ++i) {
      std::string key(node->keyView(i));
      uint32_t rec = node->recs[static_cast<size_t>(i)];
      // The previous entry is carried in the walk, not per page, so the order is also checked
      // across leaf borders. After key A of record 5, A of record 5 is out of order, while A of
      // record 7 is in order but repeats the key of a unique tag.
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
    // An empty leaf has no last entry to give, so the parent skips its comparison.
    if (node->n() == 0) return false;
    lastKey = std::string(node->keyView(node->n() - 1));
    lastRec = node->recs.back();
    return true;
  }
  if (depth == w.leafDepth) out.push_back(where + "interior page at the leaf level");
  for (int i = 0; i < node->n(); ++i) {
    std::string childKey;
    uint32_t childRec = 0;
    if (!CheckNode(t, node->kids[static_cast<size_t>(i)], depth + 1, false, w, used, out, childKey,
                   childRec))
      continue;
    // LowerBound goes down into the first child whose entry is not less than the key sought. If a
    // child ends in M but its parent's entry says L, a search for M passes that child by.
    if (childRec != node->recs[static_cast<size_t>(i)] ||
        std::memcmp(childKey.data(), node->key(i), len) != 0)
      out.push_back(where + "entry " + std::to_string(i) +
                    " differs from the last entry of its child");
  }
  lastKey = std::string(node->keyView(node->n() - 1));
  lastRec = node->recs.back();
  return true;
}

void CdxFile::Impl::CheckTag(Tag& t, std::unordered_set<uint32_t>& used,
                             std::vector<std::string>& out) {
  Walk w;
  std::string key;
  uint32_t rec = 0;
  CheckNode(t, t.root, 0, true, w, used, out, key, rec);
  // The links can only be judged after the walk, when the right neighbour of each page is known.
  // The outermost pages of a level must hold kNone on their open side.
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

std::vector<std::string> CdxFile::Impl::CheckAll() {
  if (!queued.empty()) ApplyQueued(nullptr);
  std::vector<std::string> out;
  // The pages of the headers count as used from the start, which keeps them out of the lost pages
  // below.
  std::unordered_set<uint32_t> used(headerPages.begin(), headerPages.end());
  CheckTag(dir, used, out);
  for (auto& t : tags) CheckTag(*t, used, out);
  uint64_t steps = 0;
  for (uint32_t p = freeHead; p != 0 && p != kNone;) {
    // A bad offset gives no next page to follow, so the walk of the list stops here, and pages
    // further down may then be counted as lost too.
    if (!ValidPage(p) || ++steps > PageCount()) {
      out.push_back(path + ": free list: bad page " + std::to_string(p));
      break;
    }
    // This meets both a free page that a tree still uses and a list that runs back into itself.
    if (!used.insert(p).second) {
      out.push_back(path + ": free list: page " + std::to_string(p) + " is in use");
      break;
    }
    uint8_t b[4];
    // The first four bytes of a free page hold the offset of the next one.
    ReadAt(p, b, 4);
    p = GetU32(b);
  }
  uint64_t lost = 0;
  // Only whole pages are counted: in a file of 2148 bytes those at 1024 and 1536, while the 100
  // bytes left over are reported by the size test.
  for (uint64_t p = kHeaderSize; p + kPage <= fileSize; p += kPage)
    if (!used.count(static_cast<uint32_t>(p))) ++lost;
  if (lost) out.push_back(path + ": " + std::to_string(lost) + " pages neither used nor free");
  if (fileSize % kPage) out.push_back(path + ": file size is not a multiple of 512");
  return out;
}

}  // namespace dbf
