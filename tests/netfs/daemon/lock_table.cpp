/*
 * Keeps a list of held byte ranges for each file and decides whether a new request fits among
 * them. Set does the main work: it asks Conflict first, cuts the range out of the owner's old
 * locks, adds the new lock and stores the list again. Flock passes it whole-file ranges, while the
 * Drop methods remove locks with no conflict check. A file whose last lock goes loses its entry
 * too.
 */
#include "tests/netfs/daemon/lock_table.h"

#include <sys/file.h>

#include <algorithm>

namespace netfs {
namespace {

// Both ends are inclusive: 0..9 overlaps 9..20 but not 10..20.
bool Overlap(const HeldLock& l, uint64_t start, uint64_t end) {
  return l.start <= end && start <= l.end;
}

}  // namespace

std::optional<HeldLock> LockTable::Conflict(uint64_t file, uint64_t owner, LockKind kind,
                                            uint64_t start, uint64_t end) const {
  // Giving up a range cannot conflict, so an unlock through Set always succeeds.
  if (kind == LockKind::Unlock) return std::nullopt;
  auto it = files_.find(file);
  if (it == files_.end()) return std::nullopt;
  for (const auto& l : it->second)
    if (l.owner != owner && Overlap(l, start, end) && (l.write || kind == LockKind::Write))
      return l;
  return std::nullopt;
}

bool LockTable::Set(uint64_t file, const HeldLock& lock, LockKind kind) {
  if (Conflict(file, lock.owner, kind, lock.start, lock.end)) return false;
  std::vector<HeldLock> kept;
  // The owner's own locks give way in the range, keeping what lies outside.
  for (const auto& l : files_[file]) {
    if (l.owner != lock.owner || !Overlap(l, lock.start, lock.end)) {
      kept.push_back(l);
      continue;
    }
    // An owner holding 0..99 who sets 40..59 keeps 0..39 here and 60..99 below. The comparison
    // also keeps the subtraction from going below zero.
    if (l.start < lock.start) {
      HeldLock left = l;
      left.end = lock.start - 1;
      kept.push_back(left);
    }
    if (l.end > lock.end) {
      HeldLock right = l;
      right.start = lock.end + 1;
      kept.push_back(right);
    }
  }
  if (kind != LockKind::Unlock) {
    HeldLock added = lock;
    added.write = kind == LockKind::Write;
    // Only touching ranges need a test, as the owner's overlapping ones were cut above. With 0..9
    // and 20..29 held, adding 10..19 of the same type gives 0..29.
    for (auto it = kept.begin(); it != kept.end();) {
      const bool touches = it->end + 1 == added.start || added.end + 1 == it->start;
      if (it->owner == added.owner && it->write == added.write && touches) {
        added.start = std::min(added.start, it->start);
        added.end = std::max(added.end, it->end);
        it = kept.erase(it);
      } else {
        ++it;
      }
    }
    kept.push_back(added);
  }
  // Restores the order that Held promises, since the new lock was put at the end.
  std::sort(kept.begin(), kept.end(), [](const HeldLock& a, const HeldLock& b) {
    return a.owner != b.owner ? a.owner < b.owner : a.start < b.start;
  });
  if (kept.empty())
    files_.erase(file);
  else
    files_[file] = std::move(kept);
  return true;
}

bool LockTable::Flock(uint64_t file, uint64_t owner, uint64_t handle, pid_t pid, int operation) {
  HeldLock whole{owner, handle, pid, false, 0, kLockEnd};
  if (operation & LOCK_UN) return Set(file, whole, LockKind::Unlock);
  return Set(file, whole, (operation & LOCK_EX) ? LockKind::Write : LockKind::Read);
}

// Waiting requests are not retried here; the daemon calls GrantWaiting after dropping locks.
void LockTable::DropOwner(uint64_t file, uint64_t owner) {
  auto it = files_.find(file);
  if (it == files_.end()) return;
  std::erase_if(it->second, [&](const HeldLock& l) { return l.owner == owner; });
  if (it->second.empty()) files_.erase(it);
}

void LockTable::DropHandle(uint64_t file, uint64_t handle) {
  auto it = files_.find(file);
  if (it == files_.end()) return;
  std::erase_if(it->second, [&](const HeldLock& l) { return l.handle == handle; });
  if (it->second.empty()) files_.erase(it);
}

std::vector<HeldLock> LockTable::Held(uint64_t file) const {
  auto it = files_.find(file);
  return it == files_.end() ? std::vector<HeldLock>{} : it->second;
}

}  // namespace netfs
