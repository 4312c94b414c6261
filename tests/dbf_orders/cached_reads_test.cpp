// Seeks and skips answered from cached index pages while another process
// changes keys: every answer must be one the index held at some moment.
//
// Record r's key is always r*10 or r*10+5, so that in every state of the
// index the records follow each other 1, 2, 3 ... in the key order and each
// key seek has only the answers that state allows. The writer moves keys
// between the two values and appends records (blank at first, then far
// above the others), splitting pages.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/dbf/cdx_file.h"
#include "platform/dbf/key_codec.h"
#include "tests/dbf_orders/orders_fixture.h"

namespace {

constexpr uint32_t kRecords = 3000;
constexpr double kAbove = 1e7;  // keys of the appended records

std::vector<dbf::FieldDef> KeyFields() {
  return {{"KEY", 'N', 10, 0}, {"NAME", 'C', 30, 0}};
}

// The reads of each kind go on at least this long and this many times while
// the writer runs; the writer changes keys until the reader says stop, so a
// slow machine makes the test take longer, not fail.
constexpr double kIndexReadsFrom = 1.2, kReadsUntil = 1.4;
constexpr int kAreaChecks = 700, kAllChecks = 1100;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

VELMO_CHILD(key_mover) {
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", args[0], "T", true);
  if (db.NetErr()) return 2;
  dbf::Area& a = db.Current();
  std::mt19937 rng(7);
  testsupport::TellParent("started");
  const std::filesystem::path stop = args[1];
  for (int i = 0; i % 64 != 0 || !std::filesystem::exists(stop); ++i) {
    if (i % 50 == 49) {
      if (!a.DbAppend()) return 3;
      a.FieldPut("KEY", kAbove + i);
      a.FieldPut("NAME", std::string(size_t(rng() % 30), 'n'));
      a.DbUnlock();
      continue;
    }
    const uint32_t r = 1 + rng() % kRecords;
    a.DbGoto(r);
    if (!a.RLock()) continue;
    const double key = a.GetN("KEY");
    a.FieldPut("KEY", key == r * 10.0 ? r * 10.0 + 5 : r * 10.0);
    a.FieldPut("NAME", std::string(size_t(rng() % 30), 'x'));
    a.DbUnlock();
  }
  return 0;
}

TEST(CachedReads, AnotherCopyChangesKeysWhileThisOneSeeksAndSkips) {
  const std::string dir = testsupport::MakeTempDir("cached");
  const std::string table = dir + "T.DBF";
  {
    dbf::WorkAreas db;
    db.DbCreate(table, KeyFields());
    dbf::Area& a = db.Current();
    for (uint32_t r = 1; r <= kRecords; ++r) {
      a.DbAppend();
      a.FieldPut("KEY", r * 10.0);
    }
    a.OrdCreate("KEY", "KEY");
  }
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", table, "T", true);
  dbf::Area& a = db.Current();
  a.DbSetOrder(1);
  std::mt19937 rng(11);
  const std::string stop = dir + "STOP";
  testsupport::Child writer("key_mover", {table, stop});
  ASSERT_EQ(writer.ReadLine(), "started");
  const auto start = std::chrono::steady_clock::now();
  int checks = 0;
  while (Seconds(start) < kIndexReadsFrom || checks < kAreaChecks) {
    const uint32_t r = 1 + rng() % kRecords;
    switch (rng() % 5) {
      case 0:  // an exact seek finds r (or nothing: r stands at its other key)
        if (a.DbSeek(r * 10.0))
          ASSERT_EQ(a.RecNo(), r);
        else
          ASSERT_TRUE(a.Eof()) << r << " " << a.RecNo();
        break;
      case 1:  // a soft seek between the two keys of r
        a.DbSeek(r * 10.0 + 1, true);
        ASSERT_TRUE(a.RecNo() == r || a.RecNo() == r + 1 || (r == kRecords && a.RecNo() > r))
            << r << " " << a.RecNo();
        break;
      case 2: {  // skips go to the neighbour, or stay on a record whose key
                 // the file already holds anew but the index not yet
        if (r == kRecords) break;
        a.DbGoto(r);
        a.DbSkip(1);
        ASSERT_TRUE(a.RecNo() == r + 1 || a.RecNo() == r) << r << " " << a.RecNo();
        a.DbGoto(r + 1);
        a.DbSkip(-1);
        ASSERT_TRUE(a.RecNo() == r || a.RecNo() == r + 1) << r << " " << a.RecNo();
        break;
      }
      case 3: {  // a filtered skip makes many steps in one move
        a.DbSetFilter([](dbf::Area& x) { return x.RecNo() % 97 == 0; }, "every 97th");
        a.DbGoto(r);
        a.DbSkip(1);
        const uint32_t next = (r / 97 + 1) * 97;
        if (next <= kRecords) {
          ASSERT_TRUE(a.RecNo() == next || (r % 97 == 0 && a.RecNo() == r))
              << r << " " << a.RecNo();
        }
        a.DbClearFilter();
        break;
      }
      default:  // the count and a position: never a record lost or doubled
        ASSERT_GE(a.OrdKeyCount(), kRecords);
        // 0 when r moved to its other key since it was read; r + 1 while a
        // record just appended stands at the blank key, before all others
        a.DbGoto(r);
        if (const uint32_t no = a.OrdKeyNo()) {
          ASSERT_TRUE(no == r || no == r + 1) << r << " " << no;
        }
    }
    ++checks;
  }
  // The same through the index alone, where no record read can be newer
  // than the index: a series of reads on the cache, started again under
  // the lock when it meets a changed file.
  auto cdx = dbf::CdxFile::Open(dir + "T.CDX", dbf::CdxFile::Options{});
  int again = 0;
  while (Seconds(start) < kReadsUntil || checks < kAllChecks) {
    const uint32_t r = 2 + rng() % (kRecords - 2);
    auto series = [&] {
      const std::string between = dbf::NumberKey(r * 10.0 + 1);
      auto e = cdx->Seek("KEY", between);
      ASSERT_TRUE(e);
      ASSERT_TRUE(e->recno == r || e->recno == r + 1) << r;
      auto next = cdx->Next("KEY", *e);
      ASSERT_TRUE(next);
      ASSERT_EQ(next->recno, e->recno + 1);
      // A record just appended stands at the blank key, before all others.
      const uint32_t blank = cdx->First("KEY")->recno > kRecords ? 1 : 0;
      ASSERT_EQ(cdx->KeyNo("KEY", *next), next->recno + blank);
      auto prev = cdx->Prev("KEY", {between, r});
      ASSERT_TRUE(prev);
      ASSERT_EQ(prev->recno, e->recno == r ? r - 1 : r);  // r at +5, or at r*10
    };
    try {
      cdx->LockReadCached();
      series();
      cdx->Unlock();
    } catch (const dbf::StaleCachedRead&) {
      cdx->Unlock();
      ++again;
      cdx->LockRead();
      series();
      cdx->Unlock();
    }
    if (testing::Test::HasFatalFailure()) break;
    ++checks;
  }
  std::ofstream{stop};
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_GT(checks, 1000);
  std::printf("%d reads started again under the lock\n", again);
  orderstest::ExpectIndexSound(table);
}

}  // namespace
