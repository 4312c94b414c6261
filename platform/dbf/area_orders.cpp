// Orders of a work area. Only natural order exists so far: the key
// positions below walk the records in the current order and honour the
// filter, which an index order will also need.
#include <cmath>

#include "platform/dbf/area_impl.h"

namespace dbf {

void OpenIndexes(Area::Impl&) {}

int Area::OrdCount() const {
  return 0;
}
int Area::IndexOrd() const {
  return 0;
}
void Area::DbSetOrder(int) {}
bool Area::OrdSetFocus(std::string_view) {
  return false;
}
std::string Area::OrdName(int) const {
  return "";
}
std::string Area::OrdKey(int) const {
  return "";
}
int Area::OrdNumber(std::string_view) const {
  return 0;
}
const TagInfo* Area::Tag(int) const {
  return nullptr;
}

bool Area::DbSeek(const Value&, bool, bool) {
  impl_->found = false;
  return false;
}

bool Area::Found() const {
  return impl_->found;
}

void Area::OrdCreate(const std::string&, const std::string&) {
  throw DbError(impl_->path + ": no index support yet");
}

void Area::OrdCreateTemp(const std::string&, const std::string&, const std::string&) {
  throw DbError(impl_->path + ": no index support yet");
}

namespace {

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

bool Plain(Area::Impl& a) {
  return !a.filter && &a.Order() == &a.natural;
}

}  // namespace

uint32_t Area::OrdKeyCount() {
  Impl& a = *impl_;
  a.Flush();
  if (Plain(a)) return a.RefreshCount();
  Restore back(a);
  uint32_t count = 0;
  for (uint32_t n = a.Order().First(); n; n = a.Order().Next(n)) {
    a.Load(n);
    if (a.Passes()) ++count;
  }
  return count;
}

uint32_t Area::OrdKeyNo() {
  Impl& a = *impl_;
  if (a.eof) return 0;
  a.Flush();
  if (Plain(a)) return a.recno;
  Restore back(a);
  uint32_t count = 0;
  for (uint32_t n = a.Order().First(); n; n = a.Order().Next(n)) {
    a.Load(n);
    const bool passes = a.Passes();
    if (passes) ++count;
    if (n == back.recno) return passes ? count : 0;
  }
  return 0;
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
  uint32_t count = 0;
  if (n > 0)
    for (uint32_t r = a.Order().First(); r; r = a.Order().Next(r)) {
      a.Load(r);
      if (a.Passes() && ++count == n) return;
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
