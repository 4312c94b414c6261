// The locks and changes of an open table's records: record locks, append,
// delete and recall, commit and the deferred flush of a walk, and the write
// that carries a changed record, its memos and its keys to the files.
#include <cstring>
#include <exception>

#include "platform/dbf/area_impl.h"
#include "platform/dbf/field_codec.h"

namespace dbf {

using internal::Throw;

namespace {
// How long an append waits for another copy's append to finish.
constexpr double kHeaderLockWait = 2.0;
}  // namespace

// ---- writing the current record ---------------------------------------

void Area::Impl::Flush() {
  if (!dirty && !unindexed) return;
  if (dirty) WriteMemos();
  // The key changes are made in memory first, so that the record and its
  // keys reach the files one right after the other. A damaged index does not
  // keep the record from being written; its error comes after.
  std::exception_ptr indexFailure;
  const std::string_view before(stored);
  if (indexes) {
    try {
      indexes->Stage(recno, unindexed ? nullptr : &before, record);
    } catch (...) {
      indexFailure = std::current_exception();
    }
  }
  if (dirty) {
    try {
      dbf.WriteWhole(record.data(), layout.recLen,
                     layout.headerLen + uint64_t(recno - 1) * layout.recLen);
    } catch (...) {
      if (indexes && !indexFailure) indexes->Abandon();
      throw;
    }
  }
  dirty = false;
  unindexed = false;
  std::memcpy(stored.data(), record.data(), layout.recLen);
  if (indexFailure) std::rethrow_exception(indexFailure);
  if (indexes) indexes->Commit();
}

void Area::Impl::WriteMemos() {
  // Every memo file fault shows before anything is written.
  for (size_t i = 0; i < memos.size(); ++i)
    if (memos[i]) memo.CheckWritable(OldMemoBlock(int(i)));
  for (size_t i = 0; i < memos.size(); ++i) {
    if (!memos[i]) continue;
    const FieldDef& f = layout.fields[i];
    const uint32_t block = memo.Write(*memos[i]);
    internal::PutMemoRef(record.data() + layout.offsets[i], f.len, block);
    memos[i].reset();
  }
}

uint32_t Area::Impl::OldMemoBlock(int i) const {
  bool ok = true;
  const uint32_t old = internal::ParseMemoRef(
      std::string_view(stored.data() + layout.offsets[i], layout.fields[i].len), &ok);
  return ok ? old : 0;
}

void Area::Impl::NeedWrite(const char* what) {
  if (readOnly) Throw(path, std::string("opened read-only: cannot ") + what);
  if (eof) Throw(path, std::string("no current record: cannot ") + what);
  if (shared && !locks.count(recno))
    Throw(path, "record " + std::to_string(recno) + " is not locked: cannot " + what);
}

void Area::Impl::ReleaseLocks() {
  for (uint32_t n : locks) dbf.Unlock(internal::RecordLockOffset(n), 1);
  locks.clear();
}

void Area::Impl::RepairSharedCount() {
  // Under the append lock no append is under way, so the file's size holds.
  if (!dbf.TryLock(internal::kHeaderLockOffset, 1)) return;
  try {
    const uint32_t count = internal::CountRecords(dbf, layout);
    if (count > internal::HeaderCount(dbf)) internal::WriteCountAndDate(dbf, count);
  } catch (...) {
    dbf.Unlock(internal::kHeaderLockOffset, 1);
    throw;
  }
  dbf.Unlock(internal::kHeaderLockOffset, 1);
}

// ---- locks and changes ---------------------------------------------------

bool Area::RLock() {
  Impl& a = *impl_;
  if (a.readOnly) Throw(a.path, "opened read-only: cannot lock a record");
  a.Flush();
  if (!a.eof && a.locks.size() == 1 && a.locks.count(a.recno)) {
    // Locked already, and only this record: the lock is kept rather than
    // let go for a moment in which another copy could take it.
    a.Reread();
    return true;
  }
  a.ReleaseLocks();
  if (a.eof) return false;
  if (!a.dbf.TryLock(internal::RecordLockOffset(a.recno), 1)) {
    // The caller may now wait for the user: no index lock stays held.
    if (a.indexes) a.indexes->EndHeldWrites();
    return false;
  }
  a.locks.insert(a.recno);
  a.Reread();  // what the file holds now, under the lock
  return true;
}

bool Area::IsLocked(uint32_t recno) const {
  return impl_->locks.count(recno) != 0;
}

void Area::DbUnlock() {
  impl_->Flush();
  impl_->ReleaseLocks();
}

bool Area::DbAppend() {
  Impl& a = *impl_;
  a.owner->SetNetErr(false);
  if (a.readOnly) Throw(a.path, "opened read-only: cannot append");
  a.Flush();
  a.ReleaseLocks();
  if (a.indexes) a.indexes->EndHeldWrites();
  if (!a.dbf.LockWithin(internal::kHeaderLockOffset, 1, kHeaderLockWait)) {
    a.owner->SetNetErr(true);
    return false;
  }
  try {
    // The whole records of the file; a record another copy wrote without
    // getting to its header is kept, and the header set right.
    const uint32_t count = internal::CountRecords(a.dbf, a.layout);
    const uint32_t n = count + 1;
    if (!a.dbf.TryLock(internal::RecordLockOffset(n), 1)) {
      a.dbf.Unlock(internal::kHeaderLockOffset, 1);
      a.owner->SetNetErr(true);
      return false;
    }
    a.locks.insert(n);
    std::string bytes = a.blank;
    bytes += internal::kEndOfFile;
    a.dbf.WriteAt(bytes.data(), bytes.size(),
                  a.layout.headerLen + uint64_t(count) * a.layout.recLen);
    internal::WriteCountAndDate(a.dbf, n);
    a.dbf.Unlock(internal::kHeaderLockOffset, 1);
    a.knownCount = n;
    a.recno = n;
    std::memcpy(a.record.data(), a.blank.data(), a.layout.recLen);
    std::memcpy(a.stored.data(), a.blank.data(), a.layout.recLen);
    a.eof = a.bof = a.dirty = false;
    // Its keys come with its first write, all tags at once.
    a.unindexed = true;
  } catch (...) {
    a.dbf.Unlock(internal::kHeaderLockOffset, 1);
    a.owner->SetNetErr(true);
    throw;
  }
  return true;
}

void Area::DbDelete() {
  if (impl_->eof) return;
  impl_->NeedWrite("delete a record");
  impl_->record[0] = '*';
  impl_->dirty = true;
}

void Area::DbRecall() {
  if (impl_->eof) return;
  impl_->NeedWrite("recall a record");
  impl_->record[0] = ' ';
  impl_->dirty = true;
}

void Area::DbCommit() {
  impl_->Flush();
  if (impl_->readOnly) return;
  if (impl_->deferFlush) {
    impl_->flushPending = true;
    return;
  }
  impl_->dbf.Sync();
  if (impl_->memo.valid()) impl_->memo.file().Sync();
}

void Area::DeferFlush(bool defer) {
  Impl& a = *impl_;
  a.deferFlush = defer;
  if (defer) return;
  if (a.indexes) a.indexes->EndHeldWrites();
  if (!a.flushPending) return;
  a.flushPending = false;
  DbCommit();
}

FlushAtEnd::~FlushAtEnd() {
  if (!area_) return;
  try {
    area_->DeferFlush(false);
  } catch (...) {
    // The error that left the scope is the one to report.
  }
}

void FlushAtEnd::Done() {
  Area* a = area_;
  area_ = nullptr;
  a->DeferFlush(false);
}

}  // namespace dbf
