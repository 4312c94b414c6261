// The list of passing records that a filter's counts and positions come
// from: going back to the filter before (a keystroke the grid refuses) takes
// up its list, but only while nothing it depends on has moved.
#include "tests/dbf_orders/orders_fixture.h"

namespace {

using namespace orderstest;

TEST(FilterLists, BackToTheFilterBeforeGivesItsAnswer) {
  const std::string dir = testsupport::MakeTempDir("filterlists");
  dbf::WorkAreas db;
  db.DbCreate(dir + "T.DBF", Fields());
  dbf::Area& a = db.Current();
  Gen g{3};
  std::vector<Row> rows;
  for (int i = 0; i < 400; ++i) {
    a.DbAppend();
    rows.push_back(g.Next());
    Put(a, rows.back());
  }
  for (const auto& [tag, key] : Tags()) a.OrdCreate(tag, key);
  a.DbSetOrder(2);
  auto flagged = [&] {
    uint32_t n = 0;
    for (const Row& r : rows) n += r.flag;
    return n;
  };
  auto negative = [&] {
    uint32_t n = 0;
    for (const Row& r : rows) n += r.amount < 0;
    return n;
  };
  auto setFlag = [&] { a.DbSetFilter([](dbf::Area& r) { return r.GetL("FLAG"); }, "FLAG"); };
  auto setNegative = [&] {
    a.DbSetFilter([](dbf::Area& r) { return r.GetN("AMOUNT") < 0; }, "AMOUNT < 0");
  };

  setFlag();
  a.DbGoTop();
  ASSERT_EQ(a.OrdKeyCount(), flagged());
  setNegative();
  ASSERT_EQ(a.OrdKeyCount(), negative());
  setFlag();  // back: the earlier list serves
  EXPECT_EQ(a.OrdKeyCount(), flagged());
  setNegative();
  EXPECT_EQ(a.OrdKeyCount(), negative());

  // A write between: the earlier list no longer fits.
  a.DbGoto(1);
  ASSERT_TRUE(a.RLock());
  a.FieldPut("FLAG", !rows[0].flag);
  a.DbUnlock();
  rows[0].flag = !rows[0].flag;
  setFlag();
  EXPECT_EQ(a.OrdKeyCount(), flagged());

  // The same text after a clear is a filter of its own.
  a.DbClearFilter();
  a.DbSetFilter([](dbf::Area&) { return false; }, "FLAG");
  EXPECT_EQ(a.OrdKeyCount(), 0u);
  a.DbGoTop();
  EXPECT_TRUE(a.Eof());
}

}  // namespace
