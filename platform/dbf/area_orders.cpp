// Orders of a work area: the tags of the structural index (the table's .cdx)
// and of temporary bags, kept right on every change of the table, and the
// key positions, counts and seeks the browsers and the filter use.
//
// With a filter in force, counts and positions come from the list of passing
// record numbers in the current order, made by one walk and kept until the
// table (this copy's writes, the record count, another copy's change counter),
// the order or the filter says it is stale.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/dbf/area_impl.h"
#include "platform/dbf/cdx_file.h"
#include "platform/dbf/file_swap.h"
#include "platform/dbf/key_codec.h"
#include "platform/dbf/key_expr.h"
#include "platform/dbf/tag_build.h"

namespace dbf {

using internal::Throw;

namespace {

constexpr uint8_t kHasStructuralIndex = 0x01;  // table header byte 28

// One index file: the structural index (name "") or a temporary bag.
struct Bag {
  std::string name;
  std::unique_ptr<CdxFile> file;
};

// One order: a tag of a bag with its parsed expressions.
struct OrderInfo {
  Bag* bag = nullptr;
  TagInfo info;
  CdxTagDef def;
  KeyExpr key;
  std::optional<CondExpr> cond;  // a FOR condition written by another tool
};

class IndexLayer;

// The controlling tag as a way through the records.
class TagOrder final : public RecordOrder {
 public:
  explicit TagOrder(IndexLayer& layer) : layer_(layer) {}
  uint32_t First() override;
  uint32_t Last() override;
  uint32_t Next(uint32_t from) override;
  uint32_t Prev(uint32_t from) override;

 private:
  // Where a step goes from: the entry the last step found when the area
  // then loaded just its record and the tag has not changed since, else the
  // record's key as it reads now. Steps of one move thus go from entry to
  // entry, even past a record whose key another copy has changed in the
  // table but not yet in the index (its key would lead back to itself).
  CdxEntry From(const OrderInfo& o, uint32_t from);
  uint32_t Found(const std::optional<CdxEntry>& e);

  // A forward walk reads the entries ahead in one call and asks the memory
  // early for their records and memos, which lie all over the files. The
  // entries are handed out while the walk goes on from one to the next and
  // the index has not changed since they were read.
  bool FromWindow(const OrderInfo& o, uint32_t from);

  IndexLayer& layer_;
  std::optional<CdxEntry> last_;
  uint64_t lastMoves_ = 0, lastVersion_ = 0;
  const OrderInfo* lastOrder_ = nullptr;
  std::vector<CdxEntry> window_;
  size_t windowAt_ = 0;
  uint32_t windowCounter_ = 0;
};

// Puts the area back where it stood before a walk.
struct Restore {
  Area::Impl& a;
  uint32_t recno;
  bool eof, bof;
  explicit Restore(Area::Impl& area) : a(area), recno(area.recno), eof(area.eof), bof(area.bof) {}
  ~Restore() {
    try {
      if (eof) {
        a.LoadEof();
        a.recno = recno;
      } else {
        a.Load(recno);
      }
    } catch (...) {
      a.LoadEof();
    }
    a.bof = bof;
  }
};

// Holds a file's write lock for a scope; Done() releases it and reports a
// failure to write the change counter, a scope left by an error releases it
// quietly.
struct WriteLock {
  CdxFile& file;
  bool held = true;
  explicit WriteLock(CdxFile& f) : file(f) { file.LockWrite(); }
  void Done() {
    held = false;
    file.Unlock();
  }
  ~WriteLock() {
    if (!held) return;
    try {
      file.Unlock();
    } catch (...) {
      // The error that left the scope is the one to report.
    }
  }
};

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The tag name as stored: upper case, at most 10 characters.
std::string TagName(const std::string& path, std::string_view given) {
  std::string name = UpperAscii(given);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  if (name.empty()) Throw(path, "an index tag needs a name");
  if (name.size() > 10) name.resize(10);
  return name;
}

class IndexLayer final : public IndexHooks {
 public:
  explicit IndexLayer(Area::Impl& area)
      : a(area),
        structuralPath(internal::ResolveNoCase(internal::WithExtension(area.path, ".CDX"))) {
    if (FileExists(structuralPath)) OpenStructural();
  }

  Area::Impl& a;
  std::string structuralPath;
  std::unique_ptr<Bag> structural;
  std::vector<std::unique_ptr<Bag>> temps;
  std::vector<OrderInfo> orders;  // order n is orders[n - 1]
  int current = 0;                // controlling order, 0 = natural
  uint64_t writes = 0;            // this copy's changes to the table
  TagOrder tagOrder{*this};
  std::vector<CdxFile*> held;  // files read-locked by HoldRead, innermost last

  // The key position OrdKeyGoto went to: a scroll bar asks for it right
  // after the jump, and until the area moves or anything is written the
  // answer is the one the jump found under its lock.
  struct Jump {
    uint64_t moves = ~0ull, writes = 0, filterGen = 0;
    int order = 0;
    uint32_t keyNo = 0;
  } jump;

  void Jumped(uint32_t keyNo) { jump = {a.moves, writes, a.filterGen, current, keyNo}; }
  bool JustJumped() const {
    return jump.moves == a.moves && jump.writes == writes && jump.filterGen == a.filterGen &&
           jump.order == current && !a.eof;
  }

  // The passing records of the current order and filter.
  struct Passing {
    bool valid = false;
    int order = 0;
    uint64_t filterGen = 0, writes = 0;
    uint32_t count = 0, counter = 0;
    std::vector<uint32_t> recnos;
    std::vector<uint32_t> position;  // by record number: 1-based place, 0 = rejected
  } passing, spare;                  // the current filter's and the one's before it

  CdxFile::Options FileOptions() const {
    CdxFile::Options o;
    o.shared = a.shared;
    o.readOnly = a.readOnly;
    o.fields = &a.layout.fields;
    return o;
  }

  void OpenStructural() {
    auto bag = std::make_unique<Bag>();
    bag->file = CdxFile::Open(structuralPath, FileOptions());
    structural = std::move(bag);
    SyncOrders();
  }

  // Another copy may have made the structural index after this one opened
  // the table; its changes must reach it from then on.
  void PickUpStructural() {
    if (!structural && a.shared && FileExists(structuralPath)) OpenStructural();
  }

  std::vector<Bag*> Bags() {
    std::vector<Bag*> out;
    if (structural) out.push_back(structural.get());
    for (auto& t : temps) out.push_back(t.get());
    return out;
  }

  OrderInfo* Current() { return current ? &orders[static_cast<size_t>(current - 1)] : nullptr; }

  // Re-reads the tag lists; the controlling order stays on its tag.
  void SyncOrders() {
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

  // ---- keys over every record ----

  // Builds the given orders' tags from every record of the table: one read
  // of the records, the keys of each tag made on threads of their own, the
  // tags then written one after the other in the order given.
  void Build(const std::vector<OrderInfo*>& targets) {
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
    std::vector<CdxKeys> keys = BuildTagKeys(records, count, recLen, sources);
    for (size_t t = 0; t < targets.size(); ++t)
      targets[t]->bag->file->CreateTag(targets[t]->def, keys[t]);
    passing.valid = spare.valid = false;
  }

  // ---- the hooks ----

  // A walk that defers its flush (Area::DeferFlush) keeps each index's
  // write lock from one record to the next, so that the pages its records
  // change are written once for many of them; for no longer than
  // kWriteHoldSeconds, so that other copies wait no longer than that.
  struct HeldWrite {
    CdxFile* file;
    std::chrono::steady_clock::time_point since;
  };
  std::vector<HeldWrite> heldWrites;
  static constexpr double kWriteHoldSeconds = 0.25;

  bool HoldsWrite(const CdxFile* f) const {
    return std::any_of(heldWrites.begin(), heldWrites.end(),
                       [f](const HeldWrite& h) { return h.file == f; });
  }

  void EndHeldWrites(bool onlyOld = false) override {
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = heldWrites.size(); i-- > 0;) {
      if (onlyOld &&
          std::chrono::duration<double>(now - heldWrites[i].since).count() < kWriteHoldSeconds)
        continue;
      CdxFile* f = heldWrites[i].file;
      heldWrites.erase(heldWrites.begin() + long(i));
      f->Unlock();  // writes the held changes and tells the other copies
    }
  }

  ~IndexLayer() override {
    try {
      EndHeldWrites();
    } catch (...) {
      // A close reports no failure.
    }
  }

  std::vector<CdxFile*> staged;  // files write-locked by Stage, in locking order
  // What the last Stage changed, to take it back in a held session (Abandon).
  struct Staged {
    uint32_t recno = 0;
    bool hadKeys = false;
    std::string before, after;
  } lastStaged;

  void Stage(uint32_t recno, const std::string_view* before, std::string_view after) override {
    ++writes;
    lastStaged = {recno, before != nullptr, before ? std::string(*before) : std::string(),
                  std::string(after)};
    try {
      PickUpStructural();
      for (Bag* bag : Bags()) {
        const bool fresh = !HoldsWrite(bag->file.get());
        if (fresh && a.deferFlush) {
          bag->file->LockWrite();
          heldWrites.push_back({bag->file.get(), std::chrono::steady_clock::now()});
          bag->file->QueueChanges();
        }
        bag->file->LockWrite();
        staged.push_back(bag->file.get());
        if (fresh && bag == structural.get() && a.shared) SyncOrders();
      }
      ChangeKeys(recno, before, after);
      for (CdxFile* f : staged)
        if (!HoldsWrite(f)) f->PrepareWrite();  // a held session writes at its end
    } catch (...) {
      Abandon();
      throw;
    }
  }

  // The key changes of one record write, in every order. Keys are at most
  // 240 bytes: made on the stack, as this runs for every tag at every write.
  void ChangeKeys(uint32_t recno, const std::string_view* before, std::string_view after) {
    for (auto& o : orders) {
      const bool wasIn = before && (!o.cond || o.cond->Eval(*before));
      const bool isIn = !o.cond || o.cond->Eval(after);
      char oldKey[256], newKey[256];
      const size_t len = size_t(o.key.length());
      if (wasIn) o.key.EvalTo(*before, oldKey);
      if (isIn) o.key.EvalTo(after, newKey);
      if (wasIn && isIn && std::memcmp(oldKey, newKey, len) == 0) continue;
      if (wasIn) o.bag->file->Remove(o.def.name, std::string_view(oldKey, len), recno);
      if (isIn) o.bag->file->Insert(o.def.name, std::string_view(newKey, len), recno);
    }
  }

  void Commit() override {
    // Each file writes its pages as its lock goes; the first failure is
    // reported once every lock is released.
    std::exception_ptr failure;
    for (CdxFile* f : staged) {
      try {
        f->Unlock();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    staged.clear();
    if (failure) std::rethrow_exception(failure);
    if (!heldWrites.empty()) EndHeldWrites(true);
  }

  void Abandon() noexcept override {
    // In a held session the changes of earlier records stay: this record's
    // are taken back instead of dropping them all.
    bool held = false;
    for (CdxFile* f : staged) held = held || HoldsWrite(f);
    if (held) {
      try {
        const std::string_view before(lastStaged.before), after(lastStaged.after);
        ChangeKeys(lastStaged.recno, &after, lastStaged.hadKeys ? before : after);
        if (!lastStaged.hadKeys)  // an append's keys: only removed
          for (auto& o : orders)
            if (!o.cond || o.cond->Eval(after))
              o.bag->file->Remove(o.def.name, o.key.Eval(after), lastStaged.recno);
      } catch (...) {
        for (CdxFile* f : staged) {  // nothing better is left
          try {
            f->DropChanges();
          } catch (...) {
          }
        }
      }
    }
    for (CdxFile* f : staged) {
      try {
        if (!held) f->DropChanges();
        f->Unlock();
      } catch (...) {
        // The lock goes with the error that made the change fail.
      }
    }
    staged.clear();
  }

  // The structural index built for the new records, until the swap is done.
  std::unique_ptr<CdxFile> pendingStructural;

  void BuildInto(internal::FileSwap& swap) override {
    ++writes;
    passing.valid = spare.valid = false;
    pendingStructural.reset();
    if (!structural) return;
    swap.Add(structuralPath);
    CdxFile::Options options = FileOptions();
    options.shared = false;
    Bag bag{"", CdxFile::Create(internal::FileSwap::NewPath(structuralPath), options)};
    std::vector<OrderInfo> copies;
    for (const auto& o : orders)
      if (o.bag == structural.get()) {
        copies.push_back(o);
        copies.back().bag = &bag;
      }
    std::vector<OrderInfo*> targets;
    for (auto& o : copies) targets.push_back(&o);
    if (!targets.empty()) Build(targets);
    pendingStructural = std::move(bag.file);
  }

  void Swapped() override {
    ++writes;
    passing.valid = spare.valid = false;
    if (pendingStructural) {
      pendingStructural.reset();
      structural->file = CdxFile::Open(structuralPath, FileOptions());
    }
    std::vector<OrderInfo*> temporary;
    for (auto& o : orders)
      if (o.bag != structural.get()) temporary.push_back(&o);
    if (!temporary.empty()) Build(temporary);
  }

  RecordOrder* Controlling() override { return current ? &tagOrder : nullptr; }

  void HoldRead(bool trustCache) override {
    CdxFile* f = current ? Current()->bag->file.get() : nullptr;
    if (f && trustCache)
      f->LockReadCached();
    else if (f)
      f->LockRead();
    held.push_back(f);
  }

  void ReleaseRead() override {
    CdxFile* f = held.back();
    held.pop_back();
    if (f) f->Unlock();
  }

  // ---- positions ----

  std::string KeyOfRecord(const OrderInfo& o) const { return o.key.Eval(a.record); }

  // The passing list, made anew when stale: every record goes through the
  // filter once, in the table's own order, where the files are read from
  // front to back; the order's record numbers then put the ones that pass
  // in their places.
  const Passing& Pass() {
    const uint32_t count = a.RefreshCount();
    OrderInfo* o = Current();
    CdxFile* file = o ? o->bag->file.get() : structural ? structural->file.get() : nullptr;
    const uint32_t counter = file ? file->ChangeCounter() : 0;
    auto fits = [&](const Passing& p) {
      return p.valid && p.order == current && p.filterGen == a.filterGen && p.writes == writes &&
             p.count == count && p.counter == counter;
    };
    if (fits(passing)) return passing;
    std::swap(passing, spare);  // the list before is kept as the spare
    Passing& p = passing;
    if (fits(p)) return p;
    p.valid = false;
    p.recnos.clear();
    std::vector<uint32_t> all;
    if (o) all = o->bag->file->RecordNumbers(o->def.name);
    {
      Restore back(a);
      std::vector<bool> passes(size_t(count) + 1, false);
      for (uint32_t r = 1; r <= count; ++r) {
        a.Load(r);
        passes[r] = a.Passes();
      }
      if (!o) {
        for (uint32_t r = 1; r <= count; ++r)
          if (passes[r]) p.recnos.push_back(r);
      }
      for (uint32_t r : all) {
        if (r > count) {  // past the count read above: an append since
          a.Load(r);
          if (a.Passes()) p.recnos.push_back(r);
        } else if (passes[r]) {
          p.recnos.push_back(r);
        }
      }
    }
    uint32_t top = count;
    for (uint32_t r : p.recnos) top = std::max(top, r);
    p.position.assign(size_t(top) + 1, 0);
    for (size_t i = 0; i < p.recnos.size(); ++i) p.position[p.recnos[i]] = uint32_t(i + 1);
    p.order = current;
    p.filterGen = a.filterGen;
    p.writes = writes;
    p.count = count;
    p.counter = counter;
    p.valid = true;
    return p;
  }

  uint32_t FirstPassing() override {
    const Passing& p = Pass();
    return p.recnos.empty() ? 0 : p.recnos.front();
  }

  bool OrderRecords(std::vector<uint32_t>& out) override {
    const OrderInfo* o = Current();
    if (!o) return false;
    out = o->bag->file->RecordNumbers(o->def.name);
    return true;
  }
};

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

IndexLayer* Layer(const Area::Impl& a) {
  return static_cast<IndexLayer*>(a.indexes.get());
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

bool Plain(Area::Impl& a) {
  return !a.filter && !Layer(a)->Current();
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

bool Area::DbSeek(const Value& key, bool soft, bool last) {
  Impl& a = *impl_;
  IndexLayer& l = *Layer(a);
  a.Flush();
  a.found = false;
  a.bof = false;
  OrderInfo* o = l.Current();
  if (!o) {
    a.RefreshCount();
    a.LoadEof();
    return false;
  }
  const bool text = std::holds_alternative<std::string>(key);
  const char type = text                                  ? 'C'
                    : std::holds_alternative<double>(key) ? 'N'
                    : std::holds_alternative<Date>(key)   ? 'D'
                    : std::holds_alternative<bool>(key)   ? 'L'
                                                          : '?';
  if (type != o->def.keyType)
    Throw(a.path, "seek value does not fit the key of tag " + o->def.name);
  std::string bytes = KeyFromValue(key);
  if (o->def.keyType == 'L' && !bytes.empty()) bytes.resize(1);
  if (bytes.size() > size_t(o->def.keyLen)) bytes.resize(size_t(o->def.keyLen));
  const bool prefix = text;
  auto matches = [&] {
    const std::string k = l.KeyOfRecord(*o);
    return !a.eof && k.compare(0, bytes.size(), bytes) == 0 && (prefix || bytes.size() == k.size());
  };

  CdxFile& f = *o->bag->file;
  bool result = false;
  UnderIndexRead(a, [&] {
    a.found = false;
    if (last) {
      auto e = f.SeekLast(o->def.name, bytes, prefix);
      if (e && e->key.compare(0, bytes.size(), bytes) == 0 && a.Settle(e->recno, false) &&
          matches()) {
        result = a.found = true;
        return;
      }
    }
    auto e = f.Seek(o->def.name, bytes, prefix);
    if (e && a.Settle(e->recno, true)) {
      a.found = matches();
      result = a.found;
      if (a.found || soft) return;
    }
    a.RefreshCount();
    a.LoadEof();
    result = false;
  });
  return result;
}

bool Area::Found() const {
  return impl_->found;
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

uint32_t Area::OrdKeyCount() {
  Impl& a = *impl_;
  a.Flush();
  if (Plain(a)) return a.RefreshCount();
  IndexLayer& l = *Layer(a);
  if (a.filter) return static_cast<uint32_t>(l.Pass().recnos.size());
  const OrderInfo& o = *l.Current();
  return o.bag->file->KeyCount(o.def.name);
}

uint32_t Area::OrdKeyNo() {
  Impl& a = *impl_;
  if (a.eof) return 0;
  a.Flush();
  if (Plain(a)) return a.recno;
  IndexLayer& l = *Layer(a);
  if (l.JustJumped()) return l.jump.keyNo;
  if (a.filter) {
    const auto& p = l.Pass();
    return a.recno < p.position.size() ? p.position[a.recno] : 0;
  }
  const OrderInfo& o = *l.Current();
  return o.bag->file->KeyNo(o.def.name, {l.KeyOfRecord(o), a.recno});
}

void Area::OrdKeyGoto(uint32_t n) {
  Impl& a = *impl_;
  a.Flush();
  a.found = false;
  a.bof = false;
  if (Plain(a)) {
    DbGoto(n);
    return;
  }
  IndexLayer& l = *Layer(a);
  if (a.filter) {
    const auto& p = l.Pass();
    if (n >= 1 && n <= p.recnos.size()) {
      a.Load(p.recnos[n - 1]);
      l.Jumped(n);
      return;
    }
  } else {
    bool jumped = false;
    UnderIndexRead(a, [&] {
      const OrderInfo& o = *l.Current();
      jumped = false;
      if (auto e = o.bag->file->AtKeyNo(o.def.name, n)) {
        a.Load(e->recno);
        l.Jumped(n);
        jumped = true;
      }
    });
    if (jumped) return;
  }
  a.RefreshCount();
  a.LoadEof();
}

double Area::OrdKeyRelPos() {
  if (impl_->eof) return 1.0;
  const uint32_t count = OrdKeyCount();
  const uint32_t no = OrdKeyNo();
  if (count <= 1 || no == 0) return 0.0;
  return double(no - 1) / double(count - 1);
}

void Area::OrdKeyRelGoto(double pos) {
  if (!(pos >= 0)) pos = 0;  // also NaN
  if (pos > 1) pos = 1;
  const uint32_t count = OrdKeyCount();
  if (count == 0) {
    DbGoTop();
    return;
  }
  OrdKeyGoto(1 + static_cast<uint32_t>(std::llround(pos * (count - 1))));
}

}  // namespace dbf
