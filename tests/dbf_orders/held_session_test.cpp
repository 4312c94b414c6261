// A walk that defers its flush keeps the index write lock from record to
// record and makes its entry changes in key order: what it visits, what the
// index holds afterwards and what other copies see meanwhile must be what
// a walk that writes every record's keys at once gives.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/dbf_orders/orders_fixture.h"

namespace {

using namespace orderstest;

constexpr int kRecords = 3000;

std::vector<Row> MakeTable(const std::string& path) {
  dbf::WorkAreas db;
  db.DbCreate(path, Fields());
  dbf::Area& a = db.Current();
  Gen g{17};
  std::vector<Row> rows;
  for (int i = 0; i < kRecords; ++i) {
    a.DbAppend();
    rows.push_back(g.Next());
    Put(a, rows.back());
  }
  for (const auto& [tag, key] : Tags()) a.OrdCreate(tag, key);
  return rows;
}

// Walks order 2 (AMOUNT) and changes every third record's amount, name and
// flag, so that the walk moves records of its own order; returns the
// records in the order visited.
std::vector<uint32_t> Walk(dbf::Area& a, std::vector<Row>& rows, bool deferred) {
  std::vector<uint32_t> seen;
  a.DbSetOrder(2);
  std::unique_ptr<dbf::FlushAtEnd> flush;
  if (deferred) flush = std::make_unique<dbf::FlushAtEnd>(a);
  int n = 0;
  for (a.DbGoTop(); !a.Eof() && n < 3 * kRecords; a.DbSkip(), ++n) {
    const uint32_t r = a.RecNo();
    seen.push_back(r);
    if (r % 3 != 0) continue;
    EXPECT_TRUE(a.RLock());
    Row& row = rows[r - 1];
    row.amount = row.amount < 0 ? -row.amount + 0.5 : row.amount + 1000;
    row.name = Upper(row.name);
    row.flag = !row.flag;
    Put(a, row);
    a.DbCommit();
    a.DbUnlock();
  }
  if (flush) flush->Done();
  return seen;
}

TEST(HeldSession, AWalkSeesAndLeavesWhatAWalkWritingAtOnceDoes) {
  const std::string dir = testsupport::MakeTempDir("held");
  std::vector<Row> rowsA = MakeTable(dir + "A.DBF"), rowsB = MakeTable(dir + "B.DBF");
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", dir + "A.DBF", "A", true);
  dbf::Area& a = db.Current();
  db.DbUseArea(true, "DBFCDX", dir + "B.DBF", "B", true);
  dbf::Area& b = db.Current();
  EXPECT_EQ(Walk(a, rowsA, true), Walk(b, rowsB, false));
  ExpectIndexSound(dir + "A.DBF");
  ExpectOrdersMatch(a, rowsA);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Counts and walks in another copy while the parent walks and changes
// amounts and flags: every count is whole, and a walk in the order of the
// names, which nobody changes, meets every record once. The copy makes a
// fixed number of looks, however long the machine takes for them, and says
// when it is done; the parent walks until then.
constexpr int kLooks = 3;

VELMO_CHILD(held_reader) {
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", args[0], "T", true);
  if (db.NetErr()) return 2;
  dbf::Area& a = db.Current();
  testsupport::TellParent("ready");
  for (int look = 0; look < kLooks; ++look) {
    for (int order = 1; order <= 5; ++order) {
      a.DbSetOrder(order);
      if (a.OrdKeyCount() != uint32_t(kRecords)) return 3;
    }
    a.DbSetOrder(1);
    int steps = 0;
    for (a.DbGoTop(); !a.Eof(); a.DbSkip()) ++steps;
    if (steps != kRecords) return 4;
  }
  testsupport::TellParent("done");
  return 0;
}

TEST(HeldSession, AnotherCopySeesWholeStatesWhileAWalkRuns) {
  const std::string dir = testsupport::MakeTempDir("heldshare");
  std::vector<Row> rows = MakeTable(dir + "T.DBF");
  testsupport::Child reader("held_reader", {dir + "T.DBF"});
  ASSERT_EQ(reader.ReadLine(), "ready");
  std::atomic<bool> reader_done{false};
  std::thread watch([&] {
    reader.ReadLine();  // "done", or "" when the copy ended otherwise
    reader_done = true;
  });
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", dir + "T.DBF", "T", true);
  dbf::Area& a = db.Current();
  a.DbSetOrder(1);
  int n = 0, walks = 0;
  // A reader kept out for minutes by walks is a fault of its own: the walks
  // end then, and the test fails.
  const auto start = std::chrono::steady_clock::now();
  bool locked = true;
  while (locked && (walks == 0 || !reader_done) && Seconds(start) < 180) {
    dbf::FlushAtEnd flush(a);
    for (a.DbGoTop(); !a.Eof(); a.DbSkip(), ++n) {
      if (!(locked = a.RLock())) break;
      a.FieldPut("AMOUNT", double(n % 50));
      a.FieldPut("FLAG", n % 2 == 0);
      a.DbCommit();
      a.DbUnlock();
    }
    flush.Done();
    ++walks;
  }
  EXPECT_TRUE(locked) << "a record lock was refused during walk " << walks;
  watch.join();
  EXPECT_EQ(reader.Wait(), 0);
  EXPECT_LT(Seconds(start), 180) << "the reader was kept out by " << walks << " walks";
  ExpectIndexSound(dir + "T.DBF");
}

}  // namespace
