// Orders of a work area: the tags of the structural index (the table's .cdx)
// and of temporary bags, made from the records, chosen and named, and the
// steps of a walk through the controlling tag. The key changes that keep
// them right are in area_order_changes.cpp, seeks and key positions in
// area_positions.cpp; area_index.h holds what the three share.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/dbf/area_impl.h"
#include "platform/dbf/area_index.h"
#include "platform/dbf/cdx_file.h"
#include "platform/dbf/key_codec.h"
#include "platform/dbf/key_expr.h"
#include "platform/dbf/tag_build.h"

namespace dbf {

namespace internal {

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Re-reads the tag lists; the controlling order stays on its tag.
void IndexLayer::SyncOrders() {
  std::vector<std::pair<Bag*, CdxTagDef>> defs;
  for (Bag* bag : Bags())
    for (auto& def : bag->file->Tags()) defs.emplace_back(bag, std::move(def));
  bool same = defs.size() == orders.size();
  for (size_t i = 0; same && i < defs.size(); ++i)
    same = defs[i].first == orders[i].bag && defs[i].second.name == orders[i].def.name &&
           defs[i].second.keyExpr == orders[i].def.keyExpr &&
           defs[i].second.forExpr == orders[i].def.forExpr;
  if (same) return;
  Bag* curBag = Current() ? Current()->bag : nullptr;
  const std::string curName = Current() ? Current()->def.name : "";
  std::vector<OrderInfo> fresh;
  for (auto& [bag, def] : defs) {
    OrderInfo o{bag, {}, def, KeyExpr(def.keyExpr, a.layout.fields), std::nullopt};
    if (!def.forExpr.empty()) o.cond.emplace(def.forExpr, a.layout.fields);
    o.info = {def.name,   def.keyExpr,    def.forExpr, def.keyType,
              def.keyLen, def.descending, def.unique};
    fresh.push_back(std::move(o));
  }
  orders = std::move(fresh);
  current = 0;
  for (size_t i = 0; i < orders.size(); ++i)
    if (orders[i].bag == curBag && orders[i].def.name == curName) current = int(i) + 1;
  passing.valid = spare.valid = false;
}

// Builds the given orders' tags from every record of the table: one read
// of the records, the keys of each tag made on threads of their own, the
// tags then written one after the other in the order given.
void IndexLayer::Build(const std::vector<OrderInfo*>& targets) {
  const uint32_t count = a.RefreshCount();
  const uint32_t recLen = a.layout.recLen;
  const size_t bytes = size_t(count) * recLen;
  std::string copy;
  const char* records = bytes ? a.dbf.View(a.layout.headerLen, bytes) : "";
  if (!records) {
    copy.resize(bytes);
    a.dbf.ReadExact(copy.data(), bytes, a.layout.headerLen, "a record");
    records = copy.data();
  }
  std::vector<TagSource> sources;
  for (OrderInfo* o : targets)
    sources.push_back({&o->key, o->cond ? &*o->cond : nullptr, o->def.unique});
  // Meanwhile the trees of tags rebuilt in place are walked, so that their
  // pages are known when the new trees take their places.
  auto walkOld = [&] {
    std::vector<Bag*> bags;
    for (OrderInfo* o : targets)
      if (std::find(bags.begin(), bags.end(), o->bag) == bags.end()) bags.push_back(o->bag);
    for (Bag* bag : bags) {
      std::vector<std::string> names;
      for (OrderInfo* o : targets)
        if (o->bag == bag) names.push_back(o->def.name);
      bag->file->PrepareRebuild(names);
    }
  };
  std::vector<CdxKeys> keys = BuildTagKeys(records, count, recLen, sources, 0, walkOld);
  for (size_t t = 0; t < targets.size(); ++t)
    targets[t]->bag->file->CreateTag(targets[t]->def, keys[t]);
  passing.valid = spare.valid = false;
}

void IndexLayer::HoldRead(bool trustCache) {
  CdxFile* f = current ? Current()->bag->file.get() : nullptr;
  if (f && trustCache)
    f->LockReadCached();
  else if (f)
    f->LockRead();
  held.push_back(f);
}

void IndexLayer::ReleaseRead() {
  CdxFile* f = held.back();
  held.pop_back();
  if (f) f->Unlock();
}

bool IndexLayer::OrderRecords(std::vector<uint32_t>& out) {
  const OrderInfo* o = Current();
  if (!o) return false;
  out = o->bag->file->RecordNumbers(o->def.name);
  return true;
}

uint32_t TagOrder::Found(const std::optional<CdxEntry>& e) {
  last_ = e;
  lastMoves_ = layer_.a.moves;
  lastOrder_ = layer_.Current();
  lastVersion_ = lastOrder_->bag->file->TagVersion(lastOrder_->def.name);
  return e ? e->recno : 0;
}

CdxEntry TagOrder::From(const OrderInfo& o, uint32_t from) {
  if (last_ && last_->recno == from && layer_.a.moves == lastMoves_ + 1 && lastOrder_ == &o &&
      o.bag->file->TagVersion(o.def.name) == lastVersion_ &&
      last_->key.size() == size_t(o.def.keyLen))
    return *last_;
  return {layer_.KeyOfRecord(o), from};
}

uint32_t TagOrder::First() {
  OrderInfo& o = *layer_.Current();
  return Found(o.bag->file->First(o.def.name));
}

uint32_t TagOrder::Last() {
  OrderInfo& o = *layer_.Current();
  return Found(o.bag->file->Last(o.def.name));
}

bool TagOrder::FromWindow(const OrderInfo& o, uint32_t from) {
  return last_ && last_->recno == from && layer_.a.moves == lastMoves_ + 1 && lastOrder_ == &o &&
         o.bag->file->TagVersion(o.def.name) == lastVersion_ && windowAt_ > 0 &&
         windowAt_ <= window_.size() && window_[windowAt_ - 1] == *last_;
}

uint32_t TagOrder::Next(uint32_t from) {
  constexpr size_t kWindow = 32, kRecordsAhead = 8, kMemosAhead = 4;
  OrderInfo& o = *layer_.Current();
  CdxFile& f = *o.bag->file;
  if (!FromWindow(o, from) || windowAt_ == window_.size() || f.ChangeCounter() != windowCounter_) {
    windowCounter_ = f.ChangeCounter();
    window_ = f.NextEntries(o.def.name, From(o, from), kWindow);
    if (f.ChangeCounter() != windowCounter_) window_.resize(std::min<size_t>(window_.size(), 1));
    windowAt_ = 0;
  }
  if (windowAt_ + kRecordsAhead < window_.size())
    layer_.a.Prefetch(window_[windowAt_ + kRecordsAhead].recno, false);
  if (windowAt_ + kMemosAhead < window_.size())
    layer_.a.Prefetch(window_[windowAt_ + kMemosAhead].recno, true);
  if (windowAt_ == window_.size()) return Found(std::nullopt);
  return Found(window_[windowAt_++]);
}

uint32_t TagOrder::Prev(uint32_t from) {
  OrderInfo& o = *layer_.Current();
  return Found(o.bag->file->Prev(o.def.name, From(o, from)));
}

}  // namespace internal

using internal::Throw;

namespace {

using internal::Bag;
using internal::IndexLayer;
using internal::Layer;
using internal::OrderInfo;
using internal::WriteLock;

constexpr uint8_t kHasStructuralIndex = 0x01;  // table header byte 28

// The tag name as stored: upper case, at most 10 characters.
std::string TagName(const std::string& path, std::string_view given) {
  std::string name = UpperAscii(given);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  if (name.empty()) Throw(path, "an index tag needs a name");
  if (name.size() > 10) name.resize(10);
  return name;
}

const OrderInfo* OrderAt(const Area::Impl& a, int order) {
  const IndexLayer* l = Layer(a);
  if (!l) return nullptr;
  if (order == 0) order = l->current;
  if (order < 1 || order > static_cast<int>(l->orders.size())) return nullptr;
  return &l->orders[static_cast<size_t>(order - 1)];
}

// A parsed key expression, its errors naming the table.
KeyExpr ParseKey(const Area::Impl& a, const std::string& key) {
  try {
    return KeyExpr(key, a.layout.fields);
  } catch (const DbError& e) {
    Throw(a.path, std::string("index key \"") + key + "\": " + e.what());
  }
}

// Adds or rebuilds tags in `bag`, in the order given, from one read of the
// table; the last one becomes the controlling order.
void CreateIn(Area::Impl& a, Bag& bag, const std::vector<std::pair<std::string, KeyExpr>>& tags) {
  IndexLayer& l = *Layer(a);
  std::vector<OrderInfo> infos;
  for (const auto& [tag, expr] : tags) {
    CdxTagDef def;
    def.name = TagName(a.path, tag);
    def.keyExpr = expr.text();
    def.keyType = expr.type();
    def.keyLen = expr.length();
    infos.push_back({&bag, {}, def, expr, std::nullopt});
  }
  std::vector<OrderInfo*> targets;
  for (OrderInfo& o : infos) targets.push_back(&o);
  {
    // Under the write lock no other copy changes a key while the keys are read.
    WriteLock lock(*bag.file);
    l.Build(targets);
    lock.Done();
  }
  l.SyncOrders();
  if (!infos.empty())
    for (size_t i = 0; i < l.orders.size(); ++i)
      if (l.orders[i].bag == &bag && l.orders[i].def.name == infos.back().def.name)
        l.current = int(i) + 1;
  l.passing.valid = l.spare.valid = false;
}

}  // namespace

void OpenIndexes(Area::Impl& area) {
  area.indexes = std::make_unique<IndexLayer>(area);
}

int Area::OrdCount() const {
  return static_cast<int>(Layer(*impl_)->orders.size());
}

int Area::IndexOrd() const {
  return Layer(*impl_)->current;
}

void Area::DbSetOrder(int order) {
  IndexLayer& l = *Layer(*impl_);
  impl_->Flush();
  l.current = order >= 1 && order <= static_cast<int>(l.orders.size()) ? order : 0;
}

bool Area::OrdSetFocus(std::string_view tag) {
  const int n = OrdNumber(tag);
  if (n == 0) return false;
  DbSetOrder(n);
  return true;
}

std::string Area::OrdName(int order) const {
  const OrderInfo* o = OrderAt(*impl_, order);
  return o ? o->info.name : "";
}

std::string Area::OrdKey(int order) const {
  const OrderInfo* o = OrderAt(*impl_, order);
  return o ? o->info.key : "";
}

int Area::OrdNumber(std::string_view tag) const {
  std::string_view name = tag;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const auto& orders = Layer(*impl_)->orders;
  for (size_t i = 0; i < orders.size(); ++i)
    if (SameNoCase(orders[i].info.name, name)) return int(i) + 1;
  return 0;
}

const TagInfo* Area::Tag(int order) const {
  const OrderInfo* o = OrderAt(*impl_, order);
  return o ? &o->info : nullptr;
}

void Area::OrdCreate(const std::string& tag, const std::string& key) {
  OrdCreate({{tag, key}});
}

void Area::OrdCreate(const std::vector<std::pair<std::string, std::string>>& tags) {
  Impl& a = *impl_;
  IndexLayer& l = *Layer(a);
  if (a.readOnly) Throw(a.path, "opened read-only: cannot make an index");
  a.Flush();
  std::vector<std::pair<std::string, KeyExpr>> parsed;
  for (const auto& [tag, key] : tags) parsed.emplace_back(tag, ParseKey(a, key));
  l.PickUpStructural();
  if (!l.structural) {
    auto bag = std::make_unique<Bag>();
    bag->file = CdxFile::Create(l.structuralPath, l.FileOptions());
    l.structural = std::move(bag);
    uint8_t flags = 0;
    a.dbf.ReadExact(&flags, 1, 28, "the table header");
    flags |= kHasStructuralIndex;
    a.dbf.WriteAt(&flags, 1, 28);
  }
  CreateIn(a, *l.structural, parsed);
  DbGoTop();
}

void Area::OrdCreateTemp(const std::string& bag, const std::string& tag, const std::string& key) {
  Impl& a = *impl_;
  IndexLayer& l = *Layer(a);
  a.Flush();
  const KeyExpr expr = ParseKey(a, key);
  Bag* target = nullptr;
  for (auto& t : l.temps)
    if (SameNoCase(t->name, bag)) target = t.get();
  if (!target) {
    // The bag lives in a file nobody else can reach: made, opened and
    // unlinked at once, so it is gone when the table closes.
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/velmo-bag-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) Throw(a.path, "cannot make the temporary index " + bag);
    ::close(fd);
    auto b = std::make_unique<Bag>();
    b->name = bag;
    CdxFile::Options o = l.FileOptions();
    o.shared = false;
    o.readOnly = false;
    try {
      b->file = CdxFile::Create(pattern, o);
    } catch (...) {
      ::unlink(pattern.c_str());
      throw;
    }
    ::unlink(pattern.c_str());
    l.temps.push_back(std::move(b));
    target = l.temps.back().get();
  }
  CreateIn(a, *target, {{tag, expr}});
  DbGoTop();
}

}  // namespace dbf
