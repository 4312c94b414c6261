// The lock table of the test file system: POSIX rules within an owner,
// conflicts between owners, and flock() as a whole-file lock of the owner.
#include "tests/netfs/daemon/lock_table.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <string>

namespace {

using netfs::HeldLock;
using netfs::kLockEnd;
using netfs::LockKind;
using netfs::LockTable;

constexpr uint64_t kFile = 7;

HeldLock Range(uint64_t owner, uint64_t start, uint64_t end, uint64_t handle = 0) {
  HeldLock l;
  l.owner = owner;
  l.handle = handle ? handle : owner;
  l.start = start;
  l.end = end;
  return l;
}

// "owner:R|W start-end" for each lock held, in the table's order.
std::string Held(const LockTable& t) {
  std::string out;
  for (const auto& l : t.Held(kFile)) {
    if (!out.empty()) out += " ";
    out += std::to_string(l.owner) + ":" + (l.write ? "W" : "R") + std::to_string(l.start) + "-" +
           (l.end == kLockEnd ? std::string("end") : std::to_string(l.end));
  }
  return out;
}

TEST(LockTable, AnOwnersNewLockReplacesMergesAndPunchesItsOwnRanges) {
  struct Step {
    LockKind kind;
    uint64_t start, end;
    const char* held;
  };
  const Step steps[] = {
      {LockKind::Read, 0, kLockEnd, "1:R0-end"},
      // A write lock inside a read lock of the same owner splits it.
      {LockKind::Write, 10, 10, "1:R0-9 1:W10-10 1:R11-end"},
      {LockKind::Write, 11, 11, "1:R0-9 1:W10-11 1:R12-end"},
      // Unlocking punches a hole, also into what was the whole-file lock.
      {LockKind::Unlock, 10, 11, "1:R0-9 1:R12-end"},
      // The same type over the hole joins both sides again.
      {LockKind::Read, 10, 11, "1:R0-end"},
      {LockKind::Unlock, 0, kLockEnd, ""},
  };
  LockTable t;
  for (const Step& s : steps) {
    ASSERT_TRUE(t.Set(kFile, Range(1, s.start, s.end), s.kind));
    EXPECT_EQ(Held(t), s.held) << s.start << "-" << s.end;
  }
}

TEST(LockTable, OwnersConflictOnlyWhereOneOfThemWrites) {
  struct Case {
    LockKind held, asked;
    uint64_t start, end;
    bool granted;
  };
  const Case cases[] = {
      {LockKind::Read, LockKind::Read, 0, kLockEnd, true},
      {LockKind::Read, LockKind::Write, 5, 5, false},
      {LockKind::Write, LockKind::Read, 5, 5, false},
      {LockKind::Write, LockKind::Write, 6, 6, true},  // beside it
      {LockKind::Write, LockKind::Read, 0, 4, true},
      {LockKind::Write, LockKind::Unlock, 5, 5, true},  // not another owner's to drop
  };
  for (const Case& c : cases) {
    LockTable t;
    ASSERT_TRUE(t.Set(kFile, Range(1, 5, 5), c.held));
    const std::string before = Held(t);
    EXPECT_EQ(t.Set(kFile, Range(2, c.start, c.end), c.asked), c.granted)
        << int(c.held) << " " << int(c.asked) << " " << c.start;
    if (!c.granted) {
      EXPECT_EQ(Held(t), before);
    }
    EXPECT_NE(Held(t).find("1:"), std::string::npos);  // owner 1 keeps its lock
  }
  LockTable t;
  t.Set(kFile, Range(1, 5, 5), LockKind::Write);
  // An owner never conflicts with itself.
  EXPECT_TRUE(t.Set(kFile, Range(1, 0, 9), LockKind::Read));
  EXPECT_TRUE(t.Set(kFile, Range(1, 5, 5), LockKind::Write));
  EXPECT_FALSE(t.Conflict(kFile, 1, LockKind::Write, 0, kLockEnd));
  const auto c = t.Conflict(kFile, 2, LockKind::Read, 0, kLockEnd);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->owner, 1u);
  EXPECT_TRUE(c->write);
  EXPECT_EQ(c->start, 5u);
}

TEST(LockTable, FlockIsAWholeFileLockOfTheSameOwner) {
  LockTable t;
  ASSERT_TRUE(t.Flock(kFile, 1, 1, 0, LOCK_SH));
  EXPECT_EQ(Held(t), "1:R0-end");
  // Another owner's shared flock and read locks go; its record lock does not.
  EXPECT_TRUE(t.Flock(kFile, 2, 2, 0, LOCK_SH | LOCK_NB));
  EXPECT_FALSE(t.Set(kFile, Range(3, 0x7FFFFFF9, 0x7FFFFFF9), LockKind::Write));
  EXPECT_FALSE(t.Flock(kFile, 3, 3, 0, LOCK_EX));
  // The owner's own byte lock and unlock change its flock: the hole lets
  // others in, and LOCK_UN drops the byte locks too.
  ASSERT_TRUE(t.Flock(kFile, 2, 2, 0, LOCK_UN));
  ASSERT_TRUE(t.Set(kFile, Range(1, 0x7FFFFFF9, 0x7FFFFFF9), LockKind::Write));
  ASSERT_TRUE(t.Set(kFile, Range(1, 0x7FFFFFF9, 0x7FFFFFF9), LockKind::Unlock));
  EXPECT_TRUE(t.Set(kFile, Range(3, 0x7FFFFFF9, 0x7FFFFFF9), LockKind::Write));
  ASSERT_TRUE(t.Set(kFile, Range(1, 100, 100), LockKind::Write));
  ASSERT_TRUE(t.Flock(kFile, 1, 1, 0, LOCK_UN));
  EXPECT_EQ(Held(t), "3:W2147483641-2147483641");
}

TEST(LockTable, ClosingDropsAnOwnersOrAnOpenFilesLocks) {
  LockTable t;
  t.Set(kFile, Range(1, 1, 1, 10), LockKind::Write);
  t.Set(kFile, Range(1, 3, 3, 11), LockKind::Write);  // the same owner through another file
  t.Set(kFile, Range(2, 5, 5, 12), LockKind::Read);
  t.Set(kFile + 1, Range(2, 5, 5, 12), LockKind::Read);
  t.DropHandle(kFile, 11);
  EXPECT_EQ(Held(t), "1:W1-1 2:R5-5");
  t.DropOwner(kFile, 1);
  EXPECT_EQ(Held(t), "2:R5-5");
  t.DropHandle(kFile, 12);
  EXPECT_EQ(Held(t), "");
  EXPECT_EQ(t.Held(kFile + 1).size(), 1u);  // other files keep theirs
}

}  // namespace
