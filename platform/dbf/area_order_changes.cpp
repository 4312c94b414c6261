// The key changes that keep every order of an area right: each record
// write, delete and recall changes the keys of every tag of every bag under
// their write locks (staged, then written with the record), a walk that
// defers its flush holds those locks from record to record, and a pack or
// zap builds the tags anew for the new records.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "platform/dbf/area_impl.h"
#include "platform/dbf/area_index.h"
#include "platform/dbf/cdx_file.h"
#include "platform/dbf/file_swap.h"

namespace dbf::internal {

void IndexLayer::EndHeldWrites(bool onlyOld) {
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

IndexLayer::~IndexLayer() {
  try {
    EndHeldWrites();
  } catch (...) {
    // A close reports no failure.
  }
}

void IndexLayer::Stage(uint32_t recno, const std::string_view* before, std::string_view after) {
  ++writes;
  // Kept in the same buffers from write to write: no allocation a record.
  lastStaged.recno = recno;
  lastStaged.hadKeys = before != nullptr;
  if (before)
    lastStaged.before.assign(*before);
  else
    lastStaged.before.clear();
  lastStaged.after.assign(after);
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
void IndexLayer::ChangeKeys(uint32_t recno, const std::string_view* before,
                            std::string_view after) {
  for (auto& o : orders) {
    if (before && !o.cond && o.key.SameIn(*before, after)) continue;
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

void IndexLayer::Commit() {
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

void IndexLayer::Abandon() noexcept {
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

void IndexLayer::BuildInto(internal::FileSwap& swap) {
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

void IndexLayer::Swapped() {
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

}  // namespace dbf::internal
