// The tree operations of a compound index: finding tags and making their
// queued changes, positioning in a tag (physical, ascending order), entry
// inserts and removals with the splits and merges they cause up to the root,
// and the leaf counts behind key numbers and positions.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/dbf/cdx_impl.h"

namespace dbf {

Tag& CdxFile::Impl::FindTag(std::string_view name) {
  for (auto& t : tags)
    if (SameNoCase(t->def.name, name)) return *t;
  throw DbError(path + ": no tag " + std::string(name));
}

// A tag, with its queued changes made first.
Tag& CdxFile::Impl::Find(std::string_view name) {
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
void CdxFile::Impl::ApplyQueued(const Tag* only) {
  for (size_t i = queued.size(); i-- > 0;) {
    if (only && queued[i].tag != only) continue;
    QueuedTag q = std::move(queued[i]);
    queued.erase(queued.begin() + long(i));
    ApplyInKeyOrder(q);
  }
}

namespace {

// A queued change in the sort: the key's first sixteen bytes as two
// integers (most keys differ there, or are that long), then the rest,
// the record number and the place in the queue, twice over with whether it
// inserts in the lowest bit (the changes are then read in order only).
struct QueuedItem {
  uint64_t head, next;  // the key's bytes 0-7 and 8-15 as integers
  uint32_t rec;
  uint32_t at2;
  uint32_t at() const { return at2 >> 1; }
  bool insert() const { return at2 & 1; }
};

uint64_t KeyHead(const char* key, size_t len) {
  uint8_t b[8] = {};
  std::memcpy(b, key, std::min<size_t>(len, 8));
  uint64_t v = 0;
  for (uint8_t c : b) v = v << 8 | c;
  return v;
}

// Sorts by key head, next and record number, equal ones in the order
// given: one byte a pass from the least significant up (stable), the
// counts of every pass from one read, and a pass skipped where all hold
// the same byte (most of them: a walk's keys and record numbers differ in
// few places).
void RadixSort(std::vector<QueuedItem>& items) {
  constexpr int kDigits = 20;  // 4 bytes of the record number, 8 of next, 8 of head
  auto digit = [](const QueuedItem& x, int d) -> uint8_t {
    if (d < 4) return static_cast<uint8_t>(x.rec >> (8 * d));
    if (d < 12) return static_cast<uint8_t>(x.next >> (8 * (d - 4)));
    return static_cast<uint8_t>(x.head >> (8 * (d - 12)));
  };
  std::vector<std::array<uint32_t, 256>> counts(kDigits);
  for (const QueuedItem& x : items)
    for (int d = 0; d < kDigits; ++d) ++counts[size_t(d)][digit(x, d)];
  std::vector<QueuedItem> spare(items.size());
  for (int d = 0; d < kDigits; ++d) {
    auto& count = counts[size_t(d)];
    if (count[digit(items[0], d)] == items.size()) continue;
    uint32_t sum = 0;
    for (uint32_t& c : count) {
      const uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (const QueuedItem& x : items) spare[count[digit(x, d)]++] = x;
    items.swap(spare);
  }
}

}  // namespace

void CdxFile::Impl::ApplyInKeyOrder(QueuedTag& q) {
  Tag& t = *q.tag;
  const size_t len = static_cast<size_t>(t.def.keyLen);
  const char* keys = q.keys.data();
  std::vector<QueuedItem> order(q.changes.size());
  for (uint32_t k = 0; k < order.size(); ++k)
    order[k] = {KeyHead(keys + k * len, len), len > 8 ? KeyHead(keys + k * len + 8, len - 8) : 0,
                q.changes[k].recno, uint32_t(k << 1 | uint32_t(q.changes[k].insert))};
  if (len <= 16 && !order.empty())  // the whole key is in head and next
    RadixSort(order);
  else
    std::sort(order.begin(), order.end(), [&](const QueuedItem& x, const QueuedItem& y) {
      if (x.head != y.head) return x.head < y.head;
      if (x.next != y.next) return x.next < y.next;
      const int c = std::memcmp(keys + x.at() * len + 16, keys + y.at() * len + 16, len - 16);
      if (c != 0) return c < 0;
      if (x.rec != y.rec) return x.rec < y.rec;
      return x.at2 < y.at2;
    });
  // The changes come in key order, so that most land in the leaf the last
  // one reached: while no page has joined or left the tree since, the path
  // to it still holds, and a change up to the entry its parent shows for
  // it goes there without a walk down from the root.
  std::vector<Step> finger, path;
  Node* fingerLeaf = nullptr;
  uint64_t fingerShape = 0;
  constexpr size_t kAhead = 8;  // keys lie in the order queued: asked for early
  for (size_t k = 0; k < order.size(); ++k) {
    if (k + kAhead < order.size()) __builtin_prefetch(keys + order[k + kAhead].at() * len);
    const QueuedItem& item = order[k];
    const char* key = keys + item.at() * len;
    const uint32_t rec = item.rec;
    const bool insert = item.insert();
    auto less = [key, rec, len](const char* k, uint32_t r) {
      const int c = std::memcmp(k, key, len);
      return c < 0 || (c == 0 && r < rec);
    };
    Node* leaf = nullptr;
    int slot = 0;
    if (fingerLeaf && fingerShape == shape &&
        (finger.empty() || !less(finger.back().node->key(finger.back().idx),
                                 finger.back().node->recs[size_t(finger.back().idx)]))) {
      leaf = fingerLeaf;
      slot = FirstNotLess(*leaf, less);
      path = finger;
    } else {
      path.clear();
      bool found = false;
      leaf = FindSlot(t, std::string(key, len), rec, insert, path, slot, found);
      fingerLeaf = leaf;
      finger = path;
      fingerShape = shape;
    }
    if (!leaf) continue;  // a removal of an entry past the last: not there
    const bool found = slot < leaf->n() && leaf->recs[static_cast<size_t>(slot)] == rec &&
                       std::memcmp(leaf->key(slot), key, len) == 0;
    if (insert && !found)
      InsertAt(t, path, leaf, slot, key, rec);
    else if (!insert && found)
      RemoveAt(t, path, leaf, slot);
  }
}

// An entry change: queued in a walk's session, else made now.
bool CdxFile::Impl::Change(bool insert, std::string_view tag, std::string_view key,
                           uint32_t recno) {
  return Run(true, [&] {
    Tag& t = queueing ? FindTag(tag) : Find(tag);
    NeedKeyLen(t, key);
    if (queueing && !t.def.unique) {  // a unique tag's inserts answer at once
      if (recno == 0) throw DbError(path + ": record number 0 cannot be indexed");
      QueuedTag* q = nullptr;
      for (auto& each : queued)
        if (each.tag == &t) q = &each;
      if (!q) q = &queued.emplace_back(QueuedTag{&t, {}, {}});
      q->changes.push_back({recno, insert});
      q->keys.append(key);
      return true;
    }
    return insert ? InsertEntry(t, std::string(key), recno)
                  : RemoveEntry(t, std::string(key), recno);
  });
}

Tag* CdxFile::Impl::FindOrNull(std::string_view name) {
  for (auto& t : tags)
    if (SameNoCase(t->def.name, name)) return t.get();
  return nullptr;
}

// The root of a tag; it is alone on its level.
Node* CdxFile::Impl::Root(Tag& t) {
  Node* node = Load(t, t.root);
  if (node->left != kNone || node->right != kNone)
    Damaged("tag " + t.def.name + ": root page " + std::to_string(t.root) + " has siblings");
  return node;
}

// Child i of an interior page. It must end with the entry its parent shows
// for it and be chained to its neighbours under the same parent: a stray
// pointer would otherwise lead to wrong answers.
Node* CdxFile::Impl::Child(Tag& t, const Node* parent, int i) {
  Node* child = Load(t, parent->kids[static_cast<size_t>(i)]);
  CheckChild(t, parent, i, child);
  return child;
}

void CdxFile::Impl::CheckChild(Tag& t, const Node* parent, int i, const Node* child) {
  const size_t k = static_cast<size_t>(i);
  if (child->n() == 0 || child->recs.back() != parent->recs[k] ||
      std::memcmp(child->key(child->n() - 1), parent->key(i), static_cast<size_t>(t.def.keyLen)))
    Damaged("tag " + t.def.name + ": page " + std::to_string(child->off) +
            " does not end with the key its parent gives");
  if ((i > 0 && child->left != parent->kids[k - 1]) ||
      (k + 1 < parent->kids.size() && child->right != parent->kids[k + 1]))
    Damaged("tag " + t.def.name + ": page " + std::to_string(child->off) +
            " is chained to the wrong pages");
}

// Child i as Child checks it, but a leaf not cached is decoded into
// `scratch` and not kept: a walk that only gathers the pages of a tree (to
// free them) would otherwise fill the cache with every leaf.
Node* CdxFile::Impl::PeekChild(Tag& t, const Node* parent, int i, Node& scratch) {
  const uint32_t off = parent->kids[static_cast<size_t>(i)];
  if (Indexed(off) || cache.count(off) || cachedRead) return Child(t, parent, i);
  if (!ValidPage(off)) Damaged("page " + std::to_string(off) + " is not in the file");
  uint8_t buf[kPage];
  try {
    DecodeNodeInto(PageBytes(off, buf), off, t.def.keyLen, t.fill, scratch);
  } catch (const PageDamage& d) {
    Damaged(d.why);
  }
  if (!scratch.leaf()) return Child(t, parent, i);
  CheckChild(t, parent, i, &scratch);
  return &scratch;
}

// A sibling about to be relinked must point back and be of the same kind.
Node* CdxFile::Impl::Neighbour(Tag& t, const Node* node, bool right) {
  Node* other = Load(t, right ? node->right : node->left);
  if ((right ? other->left : other->right) != node->off || other->leaf() != node->leaf())
    Damaged("tag " + t.def.name + ": page chain broken at " + std::to_string(node->off));
  return other;
}

// Moves a position that is past the end of its leaf to the next entry.
// Entries met along the chain must keep ascending: a chain that turns back
// would otherwise give wrong answers.
Pos CdxFile::Impl::Settle(Tag& t, Pos p) {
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

Node* CdxFile::Impl::LoadLeaf(Tag& t, uint32_t off) {
  Node* node = Load(t, off);
  if (!node->leaf()) Damaged("tag " + t.def.name + ": chain leaves the leaf level");
  return node;
}

Pos CdxFile::Impl::Backward(Tag& t, Pos p) {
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

Node* CdxFile::Impl::Edge(Tag& t, bool rightmost) {
  Node* node = Root(t);
  for (int depth = 0; !node->leaf(); ++depth) {
    if (depth > kMaxDepth) Damaged("tag " + t.def.name + ": tree too deep (a cycle?)");
    node = Child(t, node, rightmost ? node->n() - 1 : 0);
  }
  return node;
}

Pos CdxFile::Impl::PhysLast(Tag& t) {
  Node* node = Edge(t, true);
  if (node->n() > 0) return {node, node->n() - 1};
  return Backward(t, {node, 0});
}

std::optional<CdxEntry> CdxFile::Impl::EntryAt(const Pos& p) const {
  if (!p.leaf) return std::nullopt;
  return CdxEntry{std::string(p.leaf->keyView(p.idx)), p.leaf->recs[static_cast<size_t>(p.idx)]};
}

void CdxFile::Impl::NeedKeyLen(const Tag& t, std::string_view key) const {
  if (key.size() != static_cast<size_t>(t.def.keyLen))
    throw DbError(path + ": a key of " + std::to_string(key.size()) + " bytes for tag " +
                  t.def.name + " of key length " + std::to_string(t.def.keyLen));
}

// Seek text: cut to the key length, and without prefix matching filled up.
std::string CdxFile::Impl::SeekKey(const Tag& t, std::string_view key, bool prefix) const {
  std::string k(key.substr(0, static_cast<size_t>(t.def.keyLen)));
  if (!prefix) k.resize(static_cast<size_t>(t.def.keyLen), t.fill);
  return k;
}

void CdxFile::Impl::Changed(Tag& t) {
  t.countsValid = false;
  t.version = ++versions;
}

// Walks down to the leaf where (key, rec) is or belongs, recording the
// path; `slot` is its place there, `found` whether it is there. For an
// insert a new largest entry goes down the last children; otherwise the
// walk stops (no leaf) when every entry is smaller.
Node* CdxFile::Impl::FindSlot(Tag& t, const std::string& key, uint32_t rec, bool forInsert,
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

bool CdxFile::Impl::InsertEntry(Tag& t, const std::string& key, uint32_t rec) {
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
  InsertAt(t, steps, leaf, slot, key.data(), rec);
  return true;
}

void CdxFile::Impl::InsertAt(Tag& t, std::vector<Step>& path, Node* leaf, int slot, const char* key,
                             uint32_t rec) {
  const int before = leaf->used, eb = leaf->usedEb;
  const int around = before >= 0 && slot < leaf->n() ? EntryCost(*leaf, slot, eb) : 0;
  const size_t len = static_cast<size_t>(t.def.keyLen);
  leaf->keys.insert(static_cast<size_t>(slot) * len, key, len);
  leaf->recs.insert(leaf->recs.begin() + slot, rec);
  leaf->used = before >= 0 && EntryBytes(leaf->keyLen, MaxRec(*leaf, 0, leaf->n())) == eb
                   ? before - around + CostAround(*leaf, slot, eb)
                   : -1;
  MarkDirty(leaf);
  Changed(t);
  Rebalance(t, path, leaf);
}

bool CdxFile::Impl::RemoveEntry(Tag& t, const std::string& key, uint32_t rec) {
  std::vector<Step> steps;
  int slot = 0;
  bool found = false;
  Node* leaf = FindSlot(t, key, rec, false, steps, slot, found);
  if (!leaf || !found) return false;
  RemoveAt(t, steps, leaf, slot);
  return true;
}

void CdxFile::Impl::RemoveAt(Tag& t, std::vector<Step>& path, Node* leaf, int slot) {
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
  Rebalance(t, path, leaf);
}

bool CdxFile::Impl::Overflows(const Node& node) const {
  if (!node.leaf()) return node.n() > InteriorCapacity(node.keyLen);
  const int eb = EntryBytes(node.keyLen, MaxRec(node, 0, node.n()));
  if (node.used < 0 || node.usedEb != eb) {
    node.used = LeafBytes(node, 0, node.n(), eb);
    node.usedEb = eb;
  }
  return node.used > kLeafRoom;
}

// Where an overfull node is cut: piece boundaries (exclusive ends).
std::vector<int> CdxFile::Impl::Cuts(const Node& node) const {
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
std::vector<Node*> CdxFile::Impl::Split(Tag& t, Node* node) {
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

void CdxFile::Impl::Unlink(Tag& t, Node* node) {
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
void CdxFile::Impl::Rebalance(Tag& t, std::vector<Step>& path, Node* node) {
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

// Every page of a tag's tree, each once, in key order (leaves left to right).
std::vector<uint32_t> CdxFile::Impl::TreePages(Tag& t, bool keepLeaves) {
  std::vector<uint32_t> pages;
  std::unordered_set<uint32_t> seen;
  Node scratch;
  struct Todo {
    Node* node;  // nullptr: a leaf looked at and not kept
    uint32_t off;
    int depth;
  };
  Node* root = Root(t);
  std::vector<Todo> todo{{root, root->off, 0}};
  while (!todo.empty()) {
    const Todo next = todo.back();
    todo.pop_back();
    if (next.depth > kMaxDepth) Damaged("tag " + t.def.name + ": tree too deep (a cycle?)");
    if (!seen.insert(next.off).second) Damaged("tag " + t.def.name + ": page used twice");
    pages.push_back(next.off);
    Node* node = next.node;
    if (!node || node->leaf()) continue;
    for (int k = node->n(); k-- > 0;) {
      Node* child = keepLeaves ? Child(t, node, k) : PeekChild(t, node, k, scratch);
      todo.push_back({child == &scratch ? nullptr : child, node->kids[static_cast<size_t>(k)],
                      next.depth + 1});
    }
  }
  return pages;
}

// Leaf counts from a walk of the tree (not of the leaf chain, so that a
// damaged chain cannot make a count wrong).
void CdxFile::Impl::EnsureCounts(Tag& t) {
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
uint32_t CdxFile::Impl::Rank(Tag& t, const Pos& p) {
  EnsureCounts(t);
  if (!p.leaf) return t.total;
  auto it = t.leafIndex.find(p.leaf->off);
  if (it == t.leafIndex.end()) Damaged("tag " + t.def.name + ": leaf outside the chain");
  return t.leafStart[it->second] + static_cast<uint32_t>(p.idx);
}

std::optional<CdxEntry> CdxFile::Impl::AtPhys(Tag& t, uint32_t rank) {  // 0-based
  EnsureCounts(t);
  if (rank >= t.total) return std::nullopt;
  size_t k = static_cast<size_t>(std::upper_bound(t.leafStart.begin(), t.leafStart.end(), rank) -
                                 t.leafStart.begin() - 1);
  Node* leaf = LoadLeaf(t, t.leafOffs[k]);
  int idx = static_cast<int>(rank - t.leafStart[k]);
  if (idx >= leaf->n()) Damaged("tag " + t.def.name + ": leaf counts changed");
  return EntryAt({leaf, idx});
}

}  // namespace dbf
