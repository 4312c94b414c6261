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
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/dbf/area_impl.h"
#include "platform/dbf/cdx_file.h"
#include "platform/dbf/file_swap.h"
#include "platform/dbf/key_codec.h"
#include "platform/dbf/key_expr.h"

namespace dbf {

using internal::Throw;

namespace {

// Records read at once when building tags.
constexpr size_t kBuildChunkBytes = 1 << 20;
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
  IndexLayer& layer_;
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
  } passing;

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
    passing.valid = false;
  }

  // ---- keys over every record ----

  // Builds the given orders' tags from every record of the table, in one pass.
  void Build(const std::vector<OrderInfo*>& targets) {
    std::vector<CdxKeys> keys;
    for (OrderInfo* o : targets) keys.emplace_back(o->def.keyLen);
    const uint32_t count = a.RefreshCount();
    const uint32_t recLen = a.layout.recLen;
    const uint32_t per = std::max<uint32_t>(1, uint32_t(kBuildChunkBytes / recLen));
    for (auto& k : keys) {
      k.bytes.reserve(size_t(count) * size_t(k.keyLen));
      k.recnos.reserve(count);
    }
    std::string chunk;
    for (uint32_t first = 1; first <= count; first += per) {
      const uint32_t n = std::min(per, count - first + 1);
      chunk.resize(size_t(n) * recLen);
      a.dbf.ReadExact(chunk.data(), chunk.size(), a.layout.headerLen + uint64_t(first - 1) * recLen,
                      "a record");
      for (uint32_t k = 0; k < n; ++k) {
        const std::string_view rec(chunk.data() + size_t(k) * recLen, recLen);
        for (size_t t = 0; t < targets.size(); ++t) {
          if (targets[t]->cond && !targets[t]->cond->Eval(rec)) continue;
          targets[t]->key.EvalTo(rec, keys[t].Append(first + k));
        }
      }
    }
    for (size_t t = 0; t < targets.size(); ++t)
      targets[t]->bag->file->CreateTag(targets[t]->def, keys[t]);
    passing.valid = false;
  }

  // ---- the hooks ----

  std::vector<CdxFile*> staged;  // files write-locked by Stage, in locking order

  void Stage(uint32_t recno, const std::string_view* before, std::string_view after) override {
    ++writes;
    try {
      PickUpStructural();
      for (Bag* bag : Bags()) {
        bag->file->LockWrite();
        staged.push_back(bag->file.get());
        if (bag == structural.get() && a.shared) SyncOrders();
      }
      for (auto& o : orders) {
        const bool wasIn = before && (!o.cond || o.cond->Eval(*before));
        const bool isIn = !o.cond || o.cond->Eval(after);
        std::string oldKey = wasIn ? o.key.Eval(*before) : "";
        std::string newKey = isIn ? o.key.Eval(after) : "";
        if (wasIn && isIn && oldKey == newKey) continue;
        if (wasIn) o.bag->file->Remove(o.def.name, oldKey, recno);
        if (isIn) o.bag->file->Insert(o.def.name, newKey, recno);
      }
      for (CdxFile* f : staged) f->PrepareWrite();
    } catch (...) {
      Abandon();
      throw;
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
  }

  void Abandon() noexcept override {
    for (CdxFile* f : staged) {
      try {
        f->DropChanges();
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
    passing.valid = false;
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
    passing.valid = false;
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

  void HoldRead() override {
    CdxFile* f = current ? Current()->bag->file.get() : nullptr;
    if (f) f->LockRead();
    held.push_back(f);
  }

  void ReleaseRead() override {
    CdxFile* f = held.back();
    held.pop_back();
    if (f) f->Unlock();
  }

  // ---- positions ----

  std::string KeyOfRecord(const OrderInfo& o) const { return o.key.Eval(a.record); }

  // The passing list, made anew when stale.
  const Passing& Pass() {
    const uint32_t count = a.RefreshCount();
    OrderInfo* o = Current();
    CdxFile* file = o ? o->bag->file.get() : structural ? structural->file.get() : nullptr;
    const uint32_t counter = file ? file->ChangeCounter() : 0;
    Passing& p = passing;
    if (p.valid && p.order == current && p.filterGen == a.filterGen && p.writes == writes &&
        p.count == count && p.counter == counter)
      return p;
    p.valid = false;
    p.recnos.clear();
    std::vector<uint32_t> all;
    if (o) {
      all = o->bag->file->RecordNumbers(o->def.name);
    } else {
      all.resize(count);
      for (uint32_t i = 0; i < count; ++i) all[i] = i + 1;
    }
    {
      Restore back(a);
      for (uint32_t r : all) {
        a.Load(r);
        if (a.Passes()) p.recnos.push_back(r);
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
};

uint32_t TagOrder::First() {
  OrderInfo& o = *layer_.Current();
  auto e = o.bag->file->First(o.def.name);
  return e ? e->recno : 0;
}

uint32_t TagOrder::Last() {
  OrderInfo& o = *layer_.Current();
  auto e = o.bag->file->Last(o.def.name);
  return e ? e->recno : 0;
}

uint32_t TagOrder::Next(uint32_t from) {
  OrderInfo& o = *layer_.Current();
  auto e = o.bag->file->Next(o.def.name, {layer_.KeyOfRecord(o), from});
  return e ? e->recno : 0;
}

uint32_t TagOrder::Prev(uint32_t from) {
  OrderInfo& o = *layer_.Current();
  auto e = o.bag->file->Prev(o.def.name, {layer_.KeyOfRecord(o), from});
  return e ? e->recno : 0;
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

// Adds or rebuilds one tag in `bag` and makes it the controlling order.
void CreateIn(Area::Impl& a, Bag& bag, const std::string& tag, const KeyExpr& expr) {
  IndexLayer& l = *Layer(a);
  CdxTagDef def;
  def.name = TagName(a.path, tag);
  def.keyExpr = expr.text();
  def.keyType = expr.type();
  def.keyLen = expr.length();
  OrderInfo o{&bag, {}, def, expr, std::nullopt};
  {
    // Under the write lock no other copy changes a key while the keys are read.
    WriteLock lock(*bag.file);
    l.Build({&o});
    lock.Done();
  }
  l.SyncOrders();
  for (size_t i = 0; i < l.orders.size(); ++i)
    if (l.orders[i].bag == &bag && l.orders[i].def.name == def.name) l.current = int(i) + 1;
  l.passing.valid = false;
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

  IndexReadHold hold(a);
  CdxFile& f = *o->bag->file;
  if (last) {
    auto e = f.SeekLast(o->def.name, bytes, prefix);
    if (e && e->key.compare(0, bytes.size(), bytes) == 0 && a.Settle(e->recno, false) &&
        matches()) {
      a.found = true;
      return true;
    }
  }
  auto e = f.Seek(o->def.name, bytes, prefix);
  if (e && a.Settle(e->recno, true)) {
    a.found = matches();
    if (a.found || soft) return a.found;
  }
  a.RefreshCount();
  a.LoadEof();
  return false;
}

bool Area::Found() const {
  return impl_->found;
}

void Area::OrdCreate(const std::string& tag, const std::string& key) {
  Impl& a = *impl_;
  IndexLayer& l = *Layer(a);
  if (a.readOnly) Throw(a.path, "opened read-only: cannot make an index");
  a.Flush();
  const KeyExpr expr = ParseKey(a, key);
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
  CreateIn(a, *l.structural, tag, expr);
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
  CreateIn(a, *target, tag, expr);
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
    IndexReadHold hold(a);
    const OrderInfo& o = *l.Current();
    if (auto e = o.bag->file->AtKeyNo(o.def.name, n)) {
      a.Load(e->recno);
      l.Jumped(n);
      return;
    }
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
