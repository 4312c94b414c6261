// Seeks, key counts and key positions of an area's controlling order.
//
// With a filter in force, counts and positions come from the list of passing
// record numbers in the current order, made by one walk and kept until the
// table (this copy's writes, the record count, another copy's change counter),
// the order or the filter says it is stale.
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/dbf/area_impl.h"
#include "platform/dbf/area_index.h"
#include "platform/dbf/cdx_file.h"
#include "platform/dbf/key_codec.h"

namespace dbf {

namespace internal {

// The passing list, made anew when stale: every record goes through the
// filter once, in the table's own order, where the files are read from
// front to back; the order's record numbers then put the ones that pass
// in their places.
const IndexLayer::Passing& IndexLayer::Pass() {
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

uint32_t IndexLayer::FirstPassing() {
  const Passing& p = Pass();
  return p.recnos.empty() ? 0 : p.recnos.front();
}

}  // namespace internal

using internal::Throw;

namespace {

using internal::IndexLayer;
using internal::Layer;
using internal::OrderInfo;

bool Plain(Area::Impl& a) {
  return !a.filter && !Layer(a)->Current();
}

}  // namespace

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
