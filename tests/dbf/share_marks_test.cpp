// How an open marks a table for other programs: flock() where the file
// system keeps it apart from byte-range locks, and a lock of the share byte
// everywhere, so that programs using either form and our copies exclude
// each other on local and on network folders alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/dbf/file_io.h"
#include "tests/dbf/tables.h"
#include "tests/support/network_folder.h"

namespace {

using dbf::internal::kShareLockOffset;

// Another program's mark on the table, through a descriptor of its own.
struct Foreign {
  enum Form { kFlock, kShareByte } form;
  bool exclusive;
};

const char* Name(const Foreign& f) {
  if (f.form == Foreign::kFlock) return f.exclusive ? "flock(LOCK_EX)" : "flock(LOCK_SH)";
  return f.exclusive ? "write lock of the share byte" : "read lock of the share byte";
}

// Takes the mark; false when it is refused.
bool Take(int fd, const Foreign& f) {
  if (f.form == Foreign::kFlock)
    return ::flock(fd, (f.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
  struct flock fl {};
  fl.l_type = f.exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(kShareLockOffset);
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

struct ShareMarks : testsupport::FolderTest {
  ShareMarks() : FolderTest("marks") {}
  std::string file = dir + "MARKED.DBF";

  void SetUp() override {
    FolderTest::SetUp();
    if (IsSkipped()) return;
    dbf::WorkAreas maker;
    maker.DbCreate(file, {{"ID", 'N', 3, 0}, {"NOTE", 'M', 10, 0}});
    maker.Current().DbAppend();
  }
};

TEST_P(ShareMarks, OtherProgramsMarksAndOursExcludeEachOther) {
  const Foreign forms[] = {{Foreign::kFlock, false},
                           {Foreign::kFlock, true},
                           {Foreign::kShareByte, false},
                           {Foreign::kShareByte, true}};
  for (bool shared : {true, false}) {
    for (const Foreign& f : forms) {
      // Only two shared opens go together.
      const bool together = shared && !f.exclusive;
      SCOPED_TRACE(std::string(shared ? "shared open, " : "exclusive open, ") + Name(f));
      {
        dbf::WorkAreas db;
        db.DbUseArea(true, "DBFCDX", file, "T", shared);
        ASSERT_FALSE(db.NetErr());
        const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_EQ(Take(other, f), together);
        ::close(other);
      }
      const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_TRUE(Take(other, f));
      dbf::WorkAreas db;
      db.DbUseArea(true, "DBFCDX", file, "T", shared);
      EXPECT_EQ(db.NetErr(), !together);
      EXPECT_EQ(db.Used(), together);
      ::close(other);
    }
  }
}

TEST_P(ShareMarks, FlockIsLeftOutWhereItWouldLockTheWholeFile) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(dbf::internal::FlockKeptApart(fd), GetParam() == testsupport::FolderKind::Local);
  ::close(fd);
}

// Record, header, memo and index locks come and go; the open stays marked
// (on a network mount the share lock and the byte locks of one open file
// are one owner's and merge, so a lock of the share byte would end it).
TEST_P(ShareMarks, LocksComingAndGoingLeaveTheOpenMarked) {
  {
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", file, "T", false);
    db.Current().OrdCreate("ID", "ID");
  }
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", file, "T", shared);
    ASSERT_FALSE(db.NetErr());
    dbf::Area& a = db.Current();
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(a.DbAppend());
      a.FieldPut("ID", double(a.RecNo()));
      a.FieldPut("NOTE", std::string(100 + i, 'n'));
      a.DbUnlock();
      a.DbGoto(1);
      ASSERT_TRUE(a.RLock());
      a.FieldPut("ID", double(10 + i));
      a.DbUnlock();
    }
    const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_FALSE(Take(other, {Foreign::kShareByte, true}));
    EXPECT_EQ(Take(other, {Foreign::kShareByte, false}), shared);
    ::close(other);
    dbf::WorkAreas second;
    second.DbUseArea(true, "DBFCDX", file, "T", false);
    EXPECT_TRUE(second.NetErr());
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, ShareMarks, testsupport::LocalAndNetworkFolders(),
                         testsupport::FolderKindName);

}  // namespace
