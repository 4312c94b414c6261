// Orders on a table: keys of every type in order on trees of several levels,
// seeks, positions with and without a filter, tag bookkeeping, and the index
// kept right through random mixes of changes and packs.
#include <fstream>

#include "tests/dbf_orders/orders_fixture.h"

namespace {

using namespace orderstest;

struct Orders : ::testing::Test {
  std::string dir = testsupport::MakeTempDir("orders");
  std::string table = dir + "T.DBF";
  dbf::WorkAreas db;
  std::vector<Row> rows;

  // A new table of `n` random records with every tag, left open exclusively.
  dbf::Area& Make(uint32_t n, uint32_t seed, bool tagsFirst = false) {
    db.DbCreate(table, Fields());
    dbf::Area& a = db.Current();
    if (tagsFirst)
      for (const auto& [tag, key] : Tags()) a.OrdCreate(tag, key);
    Gen g(seed);
    for (uint32_t i = 0; i < n; ++i) {
      rows.push_back(g.Next());
      a.DbAppend();
      Put(a, rows.back());
    }
    if (!tagsFirst)
      for (const auto& [tag, key] : Tags()) a.OrdCreate(tag, key);
    return a;
  }

  dbf::Area& Reopen(bool shared) {
    db.DbCloseAll();
    db.DbUseArea(true, "DBFCDX", table, "T", shared);
    return db.Current();
  }
};

TEST_F(Orders, KeysOfEveryTypeSortOnDeepTreesBuiltOrGrown) {
  // Built over existing records, and grown one append at a time.
  for (bool grown : {false, true}) {
    SCOPED_TRACE(grown ? "grown" : "built");
    db.DbCloseAll();
    rows.clear();
    dbf::Area& a = Make(3000, 11, grown);
    for (uint32_t n = 5; n <= 3000; n += 9) {
      a.DbGoto(n);
      a.DbDelete();
      rows[n - 1].deleted = true;
    }
    ExpectOrdersMatch(a, rows);
    ExpectIndexSound(table);
    dbf::Area& b = Reopen(true);
    ASSERT_EQ(b.OrdCount(), int(Tags().size()));
    for (int k = 1; k <= b.OrdCount(); ++k) {
      EXPECT_EQ(b.OrdName(k), Tags()[size_t(k - 1)].first);
      EXPECT_EQ(b.OrdKey(k), Tags()[size_t(k - 1)].second);
    }
    EXPECT_EQ(b.Tag(2)->keyType, 'N');
    EXPECT_EQ(b.Tag(3)->keyType, 'D');
    EXPECT_EQ(b.Tag(5)->keyType, 'L');
    EXPECT_EQ(b.Tag(1)->keyLen, 20);
    ExpectOrdersMatch(b, rows);
  }
  // Byte 28 of the table header says a structural index exists.
  std::ifstream f(table, std::ios::binary);
  f.seekg(28);
  EXPECT_EQ(f.get() & 1, 1);
}

TEST_F(Orders, SeekExactSoftLastAndPrefix) {
  dbf::Area& a = Make(2000, 5);
  a.DbSetOrder(2);
  const auto byAmount = SortedBy(2, rows);
  // Every tenth value: the first and the last record holding it.
  for (size_t i = 0; i < byAmount.size(); i += 10) {
    const double v = rows[byAmount[i] - 1].amount;
    auto lo = std::find_if(byAmount.begin(), byAmount.end(),
                           [&](uint32_t r) { return rows[r - 1].amount == v; });
    auto hi = std::find_if(byAmount.rbegin(), byAmount.rend(),
                           [&](uint32_t r) { return rows[r - 1].amount == v; });
    ASSERT_TRUE(a.DbSeek(v));
    EXPECT_EQ(a.RecNo(), *lo);
    EXPECT_EQ(a.OrdKeyNo(), uint32_t(lo - byAmount.begin()) + 1);
    ASSERT_TRUE(a.DbSeek(v, false, true));
    EXPECT_EQ(a.RecNo(), *hi);
  }
  // A missing value: end of file, or with soft seek the next greater one.
  EXPECT_FALSE(a.DbSeek(5000.001));
  EXPECT_TRUE(a.Eof());
  EXPECT_FALSE(a.Found());
  const double mid = rows[byAmount[1000] - 1].amount;
  auto next = std::find_if(byAmount.begin(), byAmount.end(),
                           [&](uint32_t r) { return rows[r - 1].amount > mid; });
  EXPECT_FALSE(a.DbSeek(mid + 0.001, true));
  EXPECT_FALSE(a.Eof());
  EXPECT_EQ(a.RecNo(), *next);
  EXPECT_FALSE(a.DbSeek(1e9, true));
  EXPECT_TRUE(a.Eof());

  // Character keys match as a prefix, byte for byte (upper case for UPPER).
  a.DbSetOrder(1);
  const auto byName = SortedBy(1, rows);
  auto firstBeta = std::find_if(byName.begin(), byName.end(), [&](uint32_t r) {
    return Upper(rows[r - 1].name).rfind("BETA", 0) == 0;
  });
  ASSERT_TRUE(a.DbSeek(std::string("BETA")));
  EXPECT_EQ(a.RecNo(), *firstBeta);
  EXPECT_FALSE(a.DbSeek(std::string("beta")));
  EXPECT_TRUE(a.DbSeek(std::string("")));  // an empty prefix matches the first key
  EXPECT_EQ(a.RecNo(), byName.front());

  // Dates, the empty one included, and logicals.
  a.DbSetOrder(3);
  EXPECT_TRUE(a.DbSeek(dbf::Date()));
  EXPECT_EQ(a.RecNo(), SortedBy(3, rows).front());
  a.DbSetOrder(4);
  ASSERT_TRUE(a.DbSeek(true));
  EXPECT_TRUE(a.GetL("FLAG"));
  a.DbSkip(-1);
  EXPECT_FALSE(a.GetL("FLAG"));
  EXPECT_THROW(a.DbSeek(std::string("T")), dbf::DbError);  // text on a logical key
  a.DbSetOrder(0);
  EXPECT_FALSE(a.DbSeek(1.0));
}

TEST_F(Orders, FilterCountsAndPositionsFollowChangesHereAndElsewhere) {
  Make(1500, 3);
  dbf::Area& a = Reopen(true);
  dbf::WorkAreas other;
  other.DbUseArea(true, "DBFCDX", table, "T", true);
  dbf::Area& b = other.Current();

  a.DbSetOrder(2);
  a.DbSetFilter([](dbf::Area& r) { return r.GetL("FLAG"); }, "FLAG");
  auto expected = [&] {
    std::vector<uint32_t> out;
    for (uint32_t r : SortedBy(2, rows))
      if (rows[r - 1].flag) out.push_back(r);
    return out;
  };
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const auto want = expected();
    ASSERT_EQ(a.OrdKeyCount(), want.size());
    for (size_t i = 0; i < want.size(); i += 37) {
      a.OrdKeyGoto(uint32_t(i + 1));
      ASSERT_EQ(a.RecNo(), want[i]);
      EXPECT_EQ(a.OrdKeyNo(), i + 1);
    }
    a.OrdKeyGoto(uint32_t(want.size() + 1));
    EXPECT_TRUE(a.Eof());
    a.OrdKeyRelGoto(1.0);
    EXPECT_EQ(a.RecNo(), want.back());
    // A record the filter rejects has no position.
    const auto rejected =
        std::find_if(rows.begin(), rows.end(), [](const Row& r) { return !r.flag; });
    a.DbGoto(uint32_t(rejected - rows.begin()) + 1);
    EXPECT_EQ(a.OrdKeyNo(), 0u);
  };
  check("first");

  // This copy changes a record so that it fails the filter.
  a.DbGoto(expected()[3]);
  ASSERT_TRUE(a.RLock());
  a.FieldPut("FLAG", false);
  a.DbUnlock();
  rows[a.RecNo() - 1].flag = false;
  check("after a change here");

  // Another copy lets one record in (moving its key) and appends one.
  const auto out = std::find_if(rows.begin(), rows.end(), [](const Row& r) { return !r.flag; });
  b.DbGoto(uint32_t(out - rows.begin()) + 1);
  ASSERT_TRUE(b.RLock());
  b.FieldPut("FLAG", true);
  b.FieldPut("AMOUNT", -99999.0);
  b.DbUnlock();
  out->flag = true;
  out->amount = -99999.0;
  ASSERT_TRUE(b.DbAppend());
  Row added = Gen(77).Next();
  added.flag = true;
  Put(b, added);
  b.DbUnlock();
  rows.push_back(added);
  check("after changes in another copy");

  // A new filter, and none.
  a.DbSetFilter([](dbf::Area& r) { return r.GetN("AMOUNT") < 0; }, "AMOUNT < 0");
  uint32_t negatives = 0;
  for (const auto& r : rows) negatives += r.amount < 0;
  EXPECT_EQ(a.OrdKeyCount(), negatives);
  a.DbClearFilter();
  EXPECT_EQ(a.OrdKeyCount(), rows.size());
}

TEST_F(Orders, TagBookkeeping) {
  dbf::Area& a = Make(300, 8);
  EXPECT_EQ(a.IndexOrd(), 5);  // the last one made controls
  EXPECT_TRUE(a.OrdSetFocus("amount"));
  EXPECT_EQ(a.IndexOrd(), 2);
  EXPECT_EQ(a.OrdName(), "AMOUNT");
  EXPECT_FALSE(a.OrdSetFocus("NOPE"));
  EXPECT_EQ(a.IndexOrd(), 2);
  EXPECT_EQ(a.OrdNumber("Day"), 3);
  EXPECT_EQ(a.OrdNumber("NOPE"), 0);
  a.DbSetOrder(99);
  EXPECT_EQ(a.IndexOrd(), 0);
  EXPECT_EQ(a.Tag(0), nullptr);

  // A tag made again keeps its number and takes the new key.
  a.OrdCreate("NAME", "NAME");
  EXPECT_EQ(a.OrdCount(), 5);
  EXPECT_EQ(a.IndexOrd(), 1);
  EXPECT_EQ(a.OrdKey(1), "NAME");
  EXPECT_THROW(a.OrdCreate("BAD", "NOSUCHFIELD"), dbf::DbError);

  // Temporary tags come after the file's and are gone after a close.
  a.OrdCreateTemp("TMP", "BYDAY", "DAY");
  EXPECT_EQ(a.OrdCount(), 6);
  EXPECT_EQ(a.IndexOrd(), 6);
  a.DbGoTop();
  EXPECT_EQ(a.RecNo(), SortedBy(3, rows).front());
  a.DbGoto(10);
  ASSERT_TRUE(a.RLock());
  a.FieldPut("DAY", dbf::Date::FromJulian(1));
  rows[9].day = 1;
  a.DbUnlock();
  a.DbGoTop();
  EXPECT_EQ(a.RecNo(), 10u);
  dbf::Area& b = Reopen(false);
  EXPECT_EQ(b.OrdCount(), 5);
  EXPECT_EQ(b.OrdNumber("BYDAY"), 0);
  ExpectIndexSound(table);
}

TEST_F(Orders, IndexMadeOnASharedOpenIsKeptByCopiesOpenedBefore) {
  db.DbCreate(table, Fields());
  db.DbCloseAll();
  db.DbUseArea(true, "DBFCDX", table, "T", true);
  dbf::WorkAreas other;
  other.DbUseArea(true, "DBFCDX", table, "T", true);
  dbf::Area& b = other.Current();
  EXPECT_EQ(b.OrdCount(), 0);
  dbf::Area& a = db.Current();
  Gen g(4);
  for (int i = 0; i < 50; ++i) {
    rows.push_back(g.Next());
    ASSERT_TRUE(a.DbAppend());
    Put(a, rows.back());
  }
  a.DbUnlock();
  for (const auto& [tag, key] : Tags()) a.OrdCreate(tag, key);
  for (int i = 0; i < 50; ++i) {
    rows.push_back(g.Next());
    ASSERT_TRUE(b.DbAppend());
    Put(b, rows.back());
  }
  b.DbUnlock();
  EXPECT_EQ(b.OrdCount(), 5);
  ExpectIndexSound(table);
  ExpectOrdersMatch(a, rows);
}

TEST_F(Orders, AnotherCopysKeyChangesMoveItsRecordsHere) {
  Make(400, 6);
  dbf::Area& a = Reopen(true);
  dbf::WorkAreas other;
  other.DbUseArea(true, "DBFCDX", table, "T", true);
  dbf::Area& b = other.Current();
  a.DbSetOrder(2);
  a.DbGoTop();
  const uint32_t firstBefore = a.RecNo();
  // The other copy makes the last record the smallest and the first the largest.
  const uint32_t last = SortedBy(2, rows).back();
  for (auto [recno, amount] : {std::pair{last, -999999.0}, std::pair{firstBefore, 999999.0}}) {
    b.DbGoto(recno);
    ASSERT_TRUE(b.RLock());
    b.FieldPut("AMOUNT", amount);
    b.DbUnlock();
    rows[recno - 1].amount = amount;
  }
  a.DbGoTop();
  EXPECT_EQ(a.RecNo(), last);
  a.DbGoBottom();
  EXPECT_EQ(a.RecNo(), firstBefore);
  EXPECT_TRUE(a.DbSeek(999999.0));
  EXPECT_EQ(a.OrdKeyNo(), rows.size());
  ExpectOrdersMatch(a, rows);
}

// A scroll bar jumps and then asks where it is; any move or write in
// between must give the position anew.
TEST_F(Orders, PositionAfterAJumpFollowsLaterMovesAndWrites) {
  dbf::Area& a = Make(300, 9);
  a.DbSetOrder(2);
  const auto want = SortedBy(2, rows);
  a.OrdKeyGoto(100);
  EXPECT_EQ(a.RecNo(), want[99]);
  EXPECT_EQ(a.OrdKeyNo(), 100u);
  a.DbSkip();
  EXPECT_EQ(a.OrdKeyNo(), 101u);
  a.OrdKeyGoto(50);
  a.FieldPut("AMOUNT", 1e6 - 1);  // now the largest amount: last place
  EXPECT_EQ(a.OrdKeyNo(), 300u);
  a.DbSetFilter([](dbf::Area& r) { return r.GetN("AMOUNT") < 1e5; }, "AMOUNT < 100000");
  a.OrdKeyGoto(10);
  EXPECT_EQ(a.OrdKeyNo(), 10u);
  a.DbSetOrder(1);
  const uint32_t here = a.RecNo();
  const auto byName = SortedBy(1, rows);
  uint32_t place = 0;
  for (uint32_t r : byName)
    if (r != want[49]) {  // the record made too large for the filter
      ++place;
      if (r == here) break;
    }
  EXPECT_EQ(a.OrdKeyNo(), place);
}

TEST_F(Orders, DamagedIndexIsAnErrorNamingIt) {
  Make(200, 2);
  db.DbCloseAll();
  const std::string cdx = dir + "T.CDX";
  {
    std::fstream f(cdx, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1024);  // the first tag's header: its root page far outside the file
    const char bad[4] = {0, 0, 0, 0x7F};
    f.write(bad, 4);
  }
  try {
    db.DbUseArea(true, "DBFCDX", table, "T", true);
    FAIL() << "opened";
  } catch (const dbf::DbError& e) {
    EXPECT_NE(std::string(e.what()).find(cdx), std::string::npos) << e.what();
  }
  EXPECT_FALSE(db.Used());
}

// Appends, key changes, deletes, recalls and packs in a seeded random mix;
// after each stretch the index is sound and agrees with the model.
TEST_F(Orders, RandomMixesKeepEveryTagRight) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    db.DbCloseAll();
    rows.clear();
    dbf::Area& a = Make(400, seed);
    Gen g(seed * 101);
    for (int step = 0; step < 3000; ++step) {
      const int what = g.Below(100);
      if (what < 25 || rows.empty()) {
        rows.push_back(g.Next());
        a.DbAppend();
        Put(a, rows.back());
      } else if (what < 70) {
        const uint32_t n = 1 + uint32_t(g.Below(int(rows.size())));
        a.DbSetOrder(g.Below(6));  // moves in any order
        a.DbGoto(n);
        Row r = g.Next();
        Row& m = rows[n - 1];
        switch (g.Below(4)) {  // one key field, or all of them
          case 0:
            m.name = r.name;
            a.FieldPut("NAME", r.name);
            break;
          case 1:
            m.amount = r.amount;
            a.FieldPut("AMOUNT", r.amount);
            break;
          case 2:
            m.day = r.day;
            a.FieldPut("DAY", dbf::Date::FromJulian(r.day));
            break;
          default:
            r.deleted = m.deleted;
            m = r;
            Put(a, r);
        }
      } else if (what < 85) {
        a.DbGoto(1 + uint32_t(g.Below(int(rows.size()))));
        a.DbDelete();
        rows[a.RecNo() - 1].deleted = true;
      } else if (what < 99) {
        a.DbGoto(1 + uint32_t(g.Below(int(rows.size()))));
        a.DbRecall();
        rows[a.RecNo() - 1].deleted = false;
      } else {
        a.DbPack();
        std::erase_if(rows, [](const Row& r) { return r.deleted; });
      }
      if (step % 1000 == 999) {
        a.DbCommit();
        ExpectIndexSound(table);
        ExpectOrdersMatch(a, rows);
      }
    }
    a.DbZap();
    rows.clear();
    ExpectIndexSound(table);
    for (int k = 1; k <= 5; ++k) {
      a.DbSetOrder(k);
      EXPECT_EQ(a.OrdKeyCount(), 0u);
    }
  }
}

}  // namespace
