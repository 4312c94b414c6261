// Records, fields, navigation and the filter of an open table; the locks
// and changes of its records are in area_changes.cpp.
#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/dbf/area_impl.h"
#include "platform/dbf/field_codec.h"

namespace dbf {

using internal::Throw;

// ---- natural order -------------------------------------------------------

uint32_t NaturalOrder::First() {
  // The count is read from the file, so a record another copy has appended to an empty table is
  // found. Record 1 exists as soon as the count is not zero.
  return area_.RefreshCount() ? 1 : 0;
}

uint32_t NaturalOrder::Last() {
  return area_.RefreshCount();
}

uint32_t NaturalOrder::Next(uint32_t from) {
  // The file's size is asked for when the step passes the count last seen. With 10 known records,
  // a step from 10 reads the count again and gives 11 if another copy has appended, else 0.
  const uint32_t n = from + 1;
  if (n > area_.knownCount) area_.RefreshCount();
  return n <= area_.knownCount ? n : 0;
}

uint32_t NaturalOrder::Prev(uint32_t from) {
  if (from > area_.knownCount) area_.RefreshCount();
  // At end of file the area stands one past the last record, so that is the highest place a step
  // back may start from. With 10 records, a `from` of 15 becomes 11 and the step gives 10.
  if (from > area_.knownCount + 1) from = area_.knownCount + 1;
  return from > 1 ? from - 1 : 0;
}

// ---- the inside ----------------------------------------------------------

int Area::Impl::FindField(std::string_view name) const {
  char buf[16];
  size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
  // The limit of 11 also keeps the copy below within `buf`.
  if (n == 0 || n > 11) return -1;
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    buf[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // The map's keys are upper case, hence the folded copy; looking up by a view of it builds no
  // string.
  auto it = fieldIndex.find(std::string_view(buf, n));
  return it == fieldIndex.end() ? -1 : it->second;
}

int Area::Impl::FieldOrThrow(std::string_view name) const {
  const int i = FindField(name);
  if (i < 0) Throw(path, "no field named \"" + std::string(name) + "\"");
  return i;
}

uint32_t Area::Impl::RefreshCount() {
  knownCount = internal::CountRecords(dbf, layout);
  return knownCount;
}

void Area::Impl::Load(uint32_t n) {
  // Record numbers start at 1: with a header of 97 bytes and records of 20, record 3 begins at 97
  // + 2 * 20 = 137. For n = 0 the offset means nothing, and the next test refuses it before any
  // read.
  const uint64_t at = layout.headerLen + uint64_t(n - 1) * layout.recLen;
  if (n == 0 || dbf.ReadAt(record.data(), layout.recLen, at) != layout.recLen)
    Throw(path, "record " + std::to_string(n) + " lies past the end of the file");
  // `stored` stays as the file had it while `record` takes changes; Flush hands it to the index
  // layer as the bytes the old keys were made from.
  std::memcpy(stored.data(), record.data(), layout.recLen);
  // Positions remembered by the index layer are compared with this count, so any later move makes
  // them stale. `bof` and `found` are left to the callers.
  ++moves;
  recno = n;
  eof = false;
  dirty = false;
  fresh = true;
}

void Area::Impl::Reread() {
  // The same record read again is no move: a walk's next step still starts
  // from the index entry that led here.
  const uint64_t before = moves;
  Load(recno);
  moves = before;
}

void Area::Impl::Prefetch(uint32_t n, bool memos) {
  // This is a hint ahead of a Load, so whatever does not fit is passed over without an error and
  // the count is not read again.
  if (n == 0 || n > knownCount) return;
  const uint64_t at = layout.headerLen + uint64_t(n - 1) * layout.recLen;
  const char* rec = dbf.View(at, layout.recLen);
  if (!rec) return;
  if (!memos) {
    for (uint32_t k = 0; k < layout.recLen; k += 64) __builtin_prefetch(rec + k);
    return;
  }
  if (!memo.valid()) return;
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    if (layout.fields[i].type != 'M') continue;
    bool ok = true;
    // Parsing the reference reads the record's own bytes, so this avoids a wait only if an earlier
    // call has already brought the record in.
    const uint32_t block = internal::ParseMemoRef(
        std::string_view(rec + layout.offsets[i], size_t(layout.fields[i].len)), &ok);
    // A damaged reference is ignored here; MemoBlock reports it when the field is really read.
    if (!ok || block == 0) continue;
    // The product is taken in 64 bits: block 10,000,000 at 512 bytes a block lies past what 32
    // bits can hold.
    if (const char* text = memo.file().View(uint64_t(block) * memo.blockSize(), 256))
      for (int k = 0; k < 256; k += 64) __builtin_prefetch(text + k);
  }
}

// End of file is a blank record numbered one past the count last read, 11 for 10 records. The
// count is not refreshed here, so a caller that needs it current does that first.
void Area::Impl::LoadEof() {
  std::memcpy(record.data(), blank.data(), layout.recLen);
  std::memcpy(stored.data(), blank.data(), layout.recLen);
  recno = knownCount + 1;
  eof = true;
  dirty = false;
  ++moves;
}

void Area::Impl::Reload() {
  // A changed record is left alone because Load would overwrite the changes. Unlike Reread, this
  // counts as a move.
  if (!eof && !dirty) Load(recno);
}

bool Area::Impl::Passes() {
  return !filter || filter(*self);
}

// Tests record `n` itself first, then steps on. If the filter rejects 4 and 5, Settle(4, true)
// loads 4, 5 and 6 and stays on 6. On false the buffer holds the last rejected record, or is
// untouched when `n` was 0, so the caller must position the area itself.
bool Area::Impl::Settle(uint32_t n, bool forward) {
  while (n) {
    Load(n);
    if (Passes()) return true;
    n = forward ? Order().Next(n) : Order().Prev(n);
  }
  return false;
}

// Called after the move's Flush, when `record` and `stored` are equal; one saved copy therefore
// serves to restore both.
void Area::Impl::SaveMoveStart() {
  moveStart.recno = recno;
  moveStart.eof = eof;
  moveStart.bof = bof;
  moveStart.found = found;
  moveStart.fresh = fresh;
  moveStart.record.assign(record);
}

void Area::Impl::BackToMoveStart() {
  recno = moveStart.recno;
  eof = moveStart.eof;
  bof = moveStart.bof;
  found = moveStart.found;
  fresh = moveStart.fresh;
  record.assign(moveStart.record);
  stored.assign(moveStart.record);
  dirty = false;
}

void Area::Impl::Close() noexcept {
  try {
    // The last change is written while its record lock is still held. An error here skips the
    // count repair but not the releases below.
    Flush();
    if (shared && !readOnly) RepairSharedCount();
  } catch (...) {
    // A close reports no failure.
  }
  ReleaseLocks();
  // The index layer works on this area by reference, so it goes while the table is still open.
  indexes.reset();
  memo = internal::MemoFile();
  dbf.Close();  // drops the open lock and every byte-range lock
}

// ---- Area ----------------------------------------------------------------

Area::Area(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  // Passes hands this pointer to the filter, which reads the record through the public methods.
  impl_->self = this;
}

Area::~Area() {
  // Close still writes a pending change but swallows errors; DbCommit beforehand lets the caller
  // see a failed write.
  impl_->Close();
}

const std::string& Area::alias() const {
  return impl_->alias;
}
const std::string& Area::path() const {
  return impl_->path;
}
bool Area::shared() const {
  return impl_->shared;
}

int Area::FCount() const {
  return static_cast<int>(impl_->layout.fields.size());
}

std::string Area::FieldName(int pos) const {
  // Positions count from 1. A wrong one gives an empty name here, while Field throws.
  if (pos < 1 || pos > FCount()) return "";
  return impl_->layout.fields[pos - 1].name;
}

int Area::FieldPos(std::string_view name) const {
  // FindField's -1 for an unknown name becomes 0, and index 0 becomes position 1.
  return impl_->FindField(name) + 1;
}

const FieldDef& Area::Field(int pos) const {
  if (pos < 1 || pos > FCount()) Throw(impl_->path, "no field number " + std::to_string(pos));
  return impl_->layout.fields[pos - 1];
}

const std::vector<FieldDef>& Area::Fields() const {
  return impl_->layout.fields;
}

namespace {

// The view lies in the record buffer, padding included, so its bytes change with the next move or
// write to the field.
std::string_view Raw(const Area::Impl& a, int i) {
  return std::string_view(a.record.data() + a.layout.offsets[i], a.layout.fields[i].len);
}

// The block of memo field i of the current record. Another copy may have
// given the record a new memo since it was read; the first memo read right
// after a positioning uses that fresh read.
uint32_t MemoBlock(Area::Impl& a, int i, bool reread) {
  // A record with changes must not be read over, and one locked by this area is not read again.
  // Callers that have just refreshed the whole record pass `reread` false.
  if (reread && !a.fresh && a.shared && !a.dirty && !a.locks.count(a.recno)) a.Reload();
  // The fresh read is used up by one memo; the next memo read at the same place goes to the file
  // again under the conditions above.
  a.fresh = false;
  bool ok = true;
  const uint32_t block = internal::ParseMemoRef(Raw(a, i), &ok);
  if (!ok)
    Throw(a.path, "damaged memo reference in field " + a.layout.fields[i].name + " of record " +
                      std::to_string(a.recno));
  return a.memo.valid() ? block : 0;
}

std::string MemoText(Area::Impl& a, int i, bool reread) {
  // A text given to FieldPut is not in the memo file until Flush, so it is answered from memory
  // first.
  if (a.memos[i]) return *a.memos[i];
  if (a.eof) return "";
  return a.memo.Read(MemoBlock(a, i, reread));
}

std::string_view MemoView(Area::Impl& a, int i, bool reread) {
  // This view ends with the next Flush, which drops the pending text once it is written.
  if (a.memos[i]) return *a.memos[i];
  if (a.eof) return {};
  if (a.memoSpare.size() <= size_t(i)) a.memoSpare.resize(size_t(i) + 1);
  return a.memo.View(MemoBlock(a, i, reread), a.memoSpare[size_t(i)]);
}

[[noreturn]] void Mismatch(const Area::Impl& a, int i, const char* want) {
  Throw(a.path, "field " + a.layout.fields[i].name + " is not " + want);
}

bool IsNumeric(char t) {
  return t == 'N' || t == 'F';
}

}  // namespace

Value Area::FieldGet(std::string_view name) {
  const int i = impl_->FieldOrThrow(name);
  switch (impl_->layout.fields[i].type) {
    case 'C':
      // The full field width is returned: "ABC" in a field of 10 comes back with seven trailing
      // spaces.
      return std::string(Raw(*impl_, i));
    case 'N':
    case 'F':
      return internal::ParseNumber(Raw(*impl_, i));
    case 'D':
      return Date::FromDtos(Raw(*impl_, i));
    case 'L':
      return internal::ParseLogical(Raw(*impl_, i)[0]);
    case 'M':
      return MemoText(*impl_, i, true);
    default:
      return std::string(Raw(*impl_, i));
  }
}

std::string Area::GetC(std::string_view name) {
  const int i = impl_->FieldOrThrow(name);
  const char t = impl_->layout.fields[i].type;
  if (t == 'M') return MemoText(*impl_, i, true);
  if (t != 'C') Mismatch(*impl_, i, "a text field");
  return std::string(Raw(*impl_, i));
}

double Area::GetN(std::string_view name) {
  const int i = impl_->FieldOrThrow(name);
  if (!IsNumeric(impl_->layout.fields[i].type)) Mismatch(*impl_, i, "a numeric field");
  return internal::ParseNumber(Raw(*impl_, i));
}

bool Area::GetL(std::string_view name) {
  const int i = impl_->FieldOrThrow(name);
  if (impl_->layout.fields[i].type != 'L') Mismatch(*impl_, i, "a logical field");
  return internal::ParseLogical(Raw(*impl_, i)[0]);
}

Date Area::GetD(std::string_view name) {
  const int i = impl_->FieldOrThrow(name);
  if (impl_->layout.fields[i].type != 'D') Mismatch(*impl_, i, "a date field");
  return Date::FromDtos(Raw(*impl_, i));
}

std::string_view Area::FieldView(std::string_view name) {
  const int i = impl_->FieldOrThrow(name);
  const char t = impl_->layout.fields[i].type;
  if (t == 'M') return MemoView(*impl_, i, true);
  if (t != 'C') Mismatch(*impl_, i, "a text field");
  return Raw(*impl_, i);
}

void Area::FieldPut(std::string_view name, const Value& value) {
  Impl& a = *impl_;
  const int i = a.FieldOrThrow(name);
  // This comes before the buffer is touched, and each branch below checks the value's type before
  // it writes, so a refused value leaves the record as it was.
  a.NeedWrite("write a field");
  const FieldDef& f = a.layout.fields[i];
  char* dst = a.record.data() + a.layout.offsets[i];
  const size_t len = static_cast<size_t>(f.len);
  const bool nil = std::holds_alternative<std::monostate>(value);
  switch (f.type) {
    case 'M': {
      const auto* s = std::get_if<std::string>(&value);
      if (!s && !nil) Mismatch(a, i, "given text");
      // A null entry means the memo is unchanged, an empty string that it was emptied. The
      // reference in the record is set by WriteMemos.
      a.memos[i] = std::make_unique<std::string>(s ? *s : std::string());
      break;
    }
    case 'N':
    case 'F': {
      const auto* d = std::get_if<double>(&value);
      if (!d && !nil) Mismatch(a, i, "given a number");
      if (d)
        internal::PutNumber(dst, f.len, f.dec, *d);
      else
        std::memset(dst, ' ', len);
      break;
    }
    case 'D': {
      const auto* d = std::get_if<Date>(&value);
      if (!d && !nil) Mismatch(a, i, "given a date");
      std::memcpy(dst, (d ? *d : Date()).Dtos().data(), 8);
      break;
    }
    case 'L': {
      const auto* b = std::get_if<bool>(&value);
      if (!b && !nil) Mismatch(a, i, "given a logical value");
      *dst = b ? (*b ? 'T' : 'F') : ' ';
      break;
    }
    default: {  // C and the raw types of other tools' tables
      const auto* s = std::get_if<std::string>(&value);
      if (!s && !nil) Mismatch(a, i, "given text");
      // Text is cut or padded to the width: for a field of 5, "ABCDEFG" is stored as "ABCDE" and
      // "AB" gets three spaces. With no value `s` is null, so the copy is skipped and the field
      // blanked.
      const size_t n = s ? std::min(len, s->size()) : 0;
      if (n) std::memcpy(dst, s->data(), n);
      std::memset(dst + n, ' ', len - n);
    }
  }
  // Nothing is written yet; the next move, commit or unlock does that through Flush.
  a.dirty = true;
}

// ---- navigation ----------------------------------------------------------

namespace {

// To the first (top) or last record passing the filter; both ends when none.
void GoEnd(Area::Impl& a, bool top) {
  // Pending key changes must go out first, since the index may not be written while a move holds
  // its read lock.
  a.Flush();
  // With a filter the top comes from the walk that the key count, asked for
  // next, then finishes; the record found is tested again as it reads now.
  if (top && a.filter && a.indexes) {
    a.found = false;
    a.bof = false;
    if (const uint32_t first = a.indexes->FirstPassing()) {
      a.Load(first);
      // If the record no longer passes, control falls through to the full walk below.
      if (a.Passes()) return;
    } else {
      a.RefreshCount();
      a.LoadEof();
      a.bof = true;
      return;
    }
  }
  UnderIndexRead(a, [&] {
    // Both flags are set inside the move because a restarted move first gets their old values
    // back.
    a.found = false;
    a.bof = false;
    if (!a.Settle(top ? a.Order().First() : a.Order().Last(), top)) {
      a.LoadEof();
      a.bof = true;
    }
  });
}

}  // namespace

void Area::DbGoTop() {
  GoEnd(*impl_, true);
}

void Area::DbGoBottom() {
  GoEnd(*impl_, false);
}

void Area::DbGoto(uint32_t recno) {
  Impl& a = *impl_;
  a.Flush();
  a.found = false;
  // A shared table only grows: a record within the count last seen is
  // there without a look at the file's size (a system call a record).
  if (recno < 1 || recno > a.knownCount) a.RefreshCount();
  a.bof = false;
  // The filter is not asked: a record it rejects can still be reached by number. With 10 records,
  // going to 11 gives end of file, and `bof` stays false because the table is not empty.
  if (recno >= 1 && recno <= a.knownCount) {
    a.Load(recno);
  } else {
    a.LoadEof();
    a.bof = a.knownCount == 0;
  }
}

namespace {

void SkipBy(Area::Impl& a, long n) {
  a.found = false;
  // A skip of 0 reads the current place again; at end of file the count is renewed so that the
  // blank record gets its right number.
  if (n == 0) {
    if (a.eof) {
      a.RefreshCount();
      a.LoadEof();
    } else {
      a.Load(a.recno);
    }
    return;
  }
  if (n > 0) {
    a.bof = false;
    for (; n > 0 && !a.eof; --n) {
      // One step is one passing record: if the filter rejects 3, a skip of 2 from record 1 ends on
      // 4.
      if (!a.Settle(a.Order().Next(a.recno), true)) a.LoadEof();
    }
    if (a.eof && a.knownCount == 0) a.bof = true;
    return;
  }
  for (; n < 0; ++n) {
    // From end of file the first step back lands on the last record, so with 10 records and no
    // filter a skip of -1 gives 10.
    const uint32_t from = a.eof ? a.Order().Last() : a.Order().Prev(a.recno);
    if (!a.Settle(from, false)) {
      // Before the first record: stay on the first one, at the beginning.
      if (!a.Settle(a.Order().First(), true)) a.LoadEof();
      // Set after Settle, so `bof` is true although the area stands on a real record.
      a.bof = true;
      return;
    }
    a.bof = false;
  }
}

}  // namespace

void Area::DbSkip(long n) {
  Impl& a = *impl_;
  a.Flush();
  UnderIndexRead(a, [&a, n] { SkipBy(a, n); });
}

bool Area::Eof() const {
  return impl_->eof;
}
bool Area::Bof() const {
  return impl_->bof;
}
uint32_t Area::RecNo() const {
  return impl_->recno;
}
uint32_t Area::LastRec() {
  return impl_->RefreshCount();
}
bool Area::Deleted() {
  return !impl_->eof && impl_->record[0] == '*';
}

std::string Area::DbRecordInfo9() {
  Impl& a = *impl_;
  a.Flush();
  // No test for changes is needed after the Flush. One read serves the whole answer: the memos
  // below are fetched without another, so they match the record bytes.
  if (!a.fresh && a.shared && !a.locks.count(a.recno)) a.Reload();
  a.fresh = false;
  std::string out = a.record;
  for (size_t i = 0; i < a.layout.fields.size(); ++i)
    if (a.layout.fields[i].type == 'M') out += MemoText(a, int(i), false);
  return out;
}

std::span<const std::string_view> Area::DbRecordInfoParts() {
  Impl& a = *impl_;
  a.Flush();
  if (!a.fresh && a.shared && !a.locks.count(a.recno)) a.Reload();
  a.fresh = false;
  // The first part views the record buffer and the list is reused, so the answer holds until the
  // next call or move.
  a.infoParts.assign(1, a.record);
  for (size_t i = 0; i < a.layout.fields.size(); ++i)
    if (a.layout.fields[i].type == 'M') a.infoParts.push_back(MemoView(a, int(i), false));
  return a.infoParts;
}

// ---- filter --------------------------------------------------------------

void Area::DbSetFilter(std::function<bool(Area&)> test, std::string text) {
  Impl& a = *impl_;
  // An equal text is taken to mean an equal test, and an empty text never matches. Setting A, B,
  // then A again gives the names 1, 2 and 1, so the list of records passing A can be used again; a
  // new filter C then gets 3.
  const bool back = a.filter && a.filterBefore.set && !text.empty() &&
                    a.filterBefore.text == text && a.filterText != text;
  const uint64_t gen = back ? a.filterBefore.gen : ++a.filterGens;
  // This must follow the comparison above, which still needs the older entry.
  a.filterBefore = {bool(a.filter), a.filterGen, a.filterText};
  a.filter = std::move(test);
  a.filterText = std::move(text);
  a.filterGen = gen;
}

void Area::DbClearFilter() {
  Impl& a = *impl_;
  a.filterBefore = {bool(a.filter), a.filterGen, a.filterText};
  a.filter = nullptr;
  a.filterText.clear();
  // No filter also gets a new name, so lists made under the old one no longer match. Setting the
  // same text after a clear does not take up its former name, because no filter is in force then.
  a.filterGen = ++a.filterGens;
}

std::string Area::DbFilter() const {
  return impl_->filterText;
}

}  // namespace dbf
