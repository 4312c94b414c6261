// The byte-range locks of a network file system, kept in one table owner by
// owner as the server of an NFS mount keeps them. Locks follow the POSIX
// rules within an owner: a new lock replaces whatever the owner held in its
// range, an unlock punches a hole, and touching ranges of one type merge.
// Owners never conflict with themselves. A BSD flock() is not a lock of its
// own here: it is a lock of the whole file by the same owner, as the Linux
// NFS client (and the SMB client) make of it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace netfs {

enum class LockKind { Read, Write, Unlock };

// The last byte a lock "to the end of the file" covers.
constexpr uint64_t kLockEnd = INT64_MAX;

struct HeldLock {
  uint64_t owner = 0;
  uint64_t handle = 0;  // the open file it was taken through
  pid_t pid = 0;
  bool write = false;
  uint64_t start = 0;
  uint64_t end = 0;  // inclusive
};

class LockTable {
 public:
  // The first lock of another owner that a lock of `kind` over start..end
  // would conflict with.
  std::optional<HeldLock> Conflict(uint64_t file, uint64_t owner, LockKind kind, uint64_t start,
                                   uint64_t end) const;
  // Takes, changes or drops the owner's lock over start..end; false (and
  // nothing changed) when another owner's lock is in the way.
  bool Set(uint64_t file, const HeldLock& lock, LockKind kind);
  // BSD flock: LOCK_SH and LOCK_EX become a read or write lock of the whole
  // file, LOCK_UN drops every lock of the owner (operation bits of flock(2)).
  bool Flock(uint64_t file, uint64_t owner, uint64_t handle, pid_t pid, int operation);
  // Drops the owner's locks on the file (a classic POSIX owner closing it).
  void DropOwner(uint64_t file, uint64_t owner);
  // Drops every lock taken through the open file `handle` (its last close).
  void DropHandle(uint64_t file, uint64_t handle);
  // What the file's owners hold, ordered by owner, then offset.
  std::vector<HeldLock> Held(uint64_t file) const;

 private:
  std::map<uint64_t, std::vector<HeldLock>> files_;
};

}  // namespace netfs
