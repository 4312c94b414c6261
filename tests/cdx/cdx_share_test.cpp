// Several copies updating one index at once under the index locks, and a
// reader noticing another copy's changes through the change counter.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/dbf/key_codec.h"
#include "tests/cdx/cdx_helpers.h"
#include "tests/support/child.h"
#include "tests/support/network_folder.h"

namespace {

using dbf::CdxFile;
using dbf::CdxKeys;

std::string NameKey(int writer, int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "W%d-%05d", writer, (i * 7919) % 100000);
  return dbf::CharKey(buf, 12);
}

uint32_t RecOf(int writer, int i) {
  return static_cast<uint32_t>(writer * 100000 + i + 1);
}

// Adds `count` records to both tags. Writer 1 takes the write lock around
// each record (both tags under one lock, as a table does); writer 2 lets
// every call lock for itself. Every tenth record is removed again. Reads in
// between must see this copy's own work.
VELMO_CHILD(cdx_writer) {
  int writer = std::stoi(args[1]);
  int count = std::stoi(args[2]);
  auto cdx = CdxFile::Open(args[0], CdxFile::Options{});
  for (int i = 0; i < count; ++i) {
    uint32_t rec = RecOf(writer, i);
    if (writer == 1) cdx->LockWrite();
    cdx->Insert("NAME", NameKey(writer, i), rec);
    cdx->Insert("REC", dbf::NumberKey(rec), rec);
    if (writer == 1) cdx->Unlock();
    if (i % 10 == 9) {
      uint32_t old = RecOf(writer, i - 5);
      if (writer == 1) cdx->LockWrite();
      if (!cdx->Remove("NAME", NameKey(writer, i - 5), old)) return 3;
      if (!cdx->Remove("REC", dbf::NumberKey(old), old)) return 4;
      if (writer == 1) cdx->Unlock();
    }
    if (i % 50 == 0) {
      cdx->LockRead();
      auto found = cdx->Seek("NAME", NameKey(writer, i));
      bool ok = found && found->recno == rec && cdx->KeyNo("REC", {dbf::NumberKey(rec), rec}) > 0;
      cdx->Unlock();
      if (!ok) return 5;
    }
  }
  return 0;
}

// On a local folder and on a network folder.
struct CdxShare : testsupport::FolderTest {
  CdxShare() : FolderTest("cdx") {}
};

TEST_P(CdxShare, TwoWritersAtOnceLeaveOneConsistentIndex) {
  std::string path = dir + "share.cdx";
  {
    auto cdx = CdxFile::Create(path, CdxFile::Options{});
    cdx->CreateTag({"NAME", "NAME", "", 'C', 12, false, false}, CdxKeys(12));
    cdx->CreateTag({"REC", "RECNO", "", 'N', 8, false, false}, CdxKeys(8));
  }
  const int count = 1500;
  {
    testsupport::Child a("cdx_writer", {path, "1", std::to_string(count)});
    testsupport::Child b("cdx_writer", {path, "2", std::to_string(count)});
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
  }
  cdxtest::Model names, recs;
  for (int w = 1; w <= 2; ++w)
    for (int i = 0; i < count; ++i) {
      if (i % 10 == 4 && i + 5 < count) continue;  // removed again
      names.insert({NameKey(w, i), RecOf(w, i)});
      recs.insert({dbf::NumberKey(RecOf(w, i)), RecOf(w, i)});
    }
  auto cdx = CdxFile::Open(path, CdxFile::Options{});
  EXPECT_EQ(cdxtest::Join(cdx->Check()), "");
  EXPECT_EQ(cdxtest::Forward(*cdx, "NAME"), cdxtest::Entries(names));
  EXPECT_EQ(cdxtest::Forward(*cdx, "REC"), cdxtest::Entries(recs));
}

// Adds keys in another copy, then waits for the parent to say it is done.
VELMO_CHILD(cdx_adder) {
  auto cdx = CdxFile::Open(args[0], CdxFile::Options{});
  for (uint32_t i = 1; i <= 500; ++i) cdx->Insert("REC", dbf::NumberKey(1000 + i), 1000 + i);
  cdx->DropTag("GONE");
  testsupport::TellParent("done");
  testsupport::ReadParentLine();
  return 0;
}

TEST_P(CdxShare, AReaderSeesAnotherCopysChanges) {
  std::string path = dir + "seen.cdx";
  auto cdx = CdxFile::Create(path, CdxFile::Options{});
  CdxKeys keys(8);
  for (uint32_t i = 1; i <= 1000; ++i) dbf::NumberKeyTo(i, keys.Append(i));
  cdx->CreateTag({"REC", "RECNO", "", 'N', 8, false, false}, keys);
  cdx->CreateTag({"GONE", "RECNO", "", 'N', 8, false, false}, keys);
  // Everything cached here first.
  ASSERT_EQ(cdx->KeyCount("REC"), 1000u);
  ASSERT_EQ(cdxtest::Forward(*cdx, "REC").size(), 1000u);
  ASSERT_EQ(cdx->AtKeyNo("REC", 1000)->recno, 1000u);
  testsupport::Child child("cdx_adder", {path});
  ASSERT_EQ(child.ReadLine(), "done");
  EXPECT_EQ(cdx->KeyCount("REC"), 1500u);
  EXPECT_EQ(cdx->AtKeyNo("REC", 1500)->recno, 1500u);
  EXPECT_EQ(cdx->Seek("REC", dbf::NumberKey(1250))->recno, 1250u);
  EXPECT_FALSE(cdx->HasTag("GONE"));
  // Our own change after theirs lands on top of it.
  EXPECT_TRUE(cdx->Insert("REC", dbf::NumberKey(0), 2000));
  child.WriteLine("go");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(cdxtest::Join(cdx->Check()), "");
  cdx.reset();
  cdx = CdxFile::Open(path, CdxFile::Options{});
  EXPECT_EQ(cdx->KeyCount("REC"), 1501u);
}

// Holds the index write lock until told.
VELMO_CHILD(cdx_holder) {
  auto cdx = CdxFile::Open(args[0], CdxFile::Options{});
  cdx->LockWrite();
  cdx->Insert("REC", dbf::NumberKey(7), 7);
  testsupport::TellParent("locked");
  testsupport::ReadParentLine();
  cdx->Unlock();
  return 0;
}

TEST_P(CdxShare, ReadersWaitForAWriterToFinish) {
  std::string path = dir + "wait.cdx";
  auto cdx = CdxFile::Create(path, CdxFile::Options{});
  cdx->CreateTag({"REC", "RECNO", "", 'N', 8, false, false}, CdxKeys(8));
  ASSERT_EQ(cdx->KeyCount("REC"), 0u);  // every page cached here
  testsupport::Child child("cdx_holder", {path});
  ASSERT_EQ(child.ReadLine(), "locked");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    child.WriteLine("go");
  });
  auto start = std::chrono::steady_clock::now();
  if (GetParam() == testsupport::FolderKind::Local) {
    // The writer's pages may be in the file, its counter not yet: what is
    // cached here is the index as it stood before the writer began,
    // answered at once.
    EXPECT_EQ(cdx->KeyCount("REC"), 0u);
    EXPECT_FALSE(cdx->Seek("REC", dbf::NumberKey(7)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // A copy that must read the file waits.
    start = std::chrono::steady_clock::now();
    auto other = CdxFile::Open(path, CdxFile::Options{});
    EXPECT_EQ(other->KeyCount("REC"), 1u);
  } else {
    // On a network folder every read takes the lock and waits.
    EXPECT_EQ(cdx->KeyCount("REC"), 1u);
  }
  // The writer's entry is only visible, whole, after its lock is gone.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  release.join();
  EXPECT_EQ(child.Wait(), 0);
  // Once the writer is done, the counter tells this copy too.
  EXPECT_EQ(cdx->KeyCount("REC"), 1u);
  EXPECT_EQ(cdx->Seek("REC", dbf::NumberKey(7))->recno, 7u);
}

INSTANTIATE_TEST_SUITE_P(Folders, CdxShare, testsupport::LocalAndNetworkFolders(),
                         testsupport::FolderKindName);

}  // namespace
