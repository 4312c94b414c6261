// Several processes appending and changing key fields of one shared table
// at once: afterwards the index is sound and holds every record once.
#include "tests/dbf_orders/orders_fixture.h"
#include "tests/support/network_folder.h"

namespace {

using namespace orderstest;

// Appends `count` records named after the writer, and after each append
// changes the keys of one of its own earlier records.
VELMO_CHILD(orders_writer) {
  const std::string& table = args[0];
  const int writer = std::stoi(args[1]);
  const int count = std::stoi(args[2]);
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", table, "T", true);
  if (db.NetErr()) return 2;
  dbf::Area& a = db.Current();
  a.DbSetOrder(1 + writer % 5);  // each writer moves in another order
  Gen g{static_cast<uint32_t>(writer)};
  std::vector<uint32_t> mine;
  for (int i = 0; i < count; ++i) {
    if (!a.DbAppend()) return 3;
    Row r = g.Next();
    r.name = "W" + std::to_string(writer) + "-" + std::to_string(i);
    Put(a, r);
    mine.push_back(a.RecNo());
    a.DbUnlock();
    a.DbGoto(mine[size_t(g.Below(int(mine.size())))]);
    if (!a.RLock()) return 4;
    a.FieldPut("AMOUNT", g.Next().amount);
    a.FieldPut("DAY", dbf::Date::FromJulian(g.Next().day));
    if (i % 5 == 0) a.DbDelete();
    a.DbUnlock();
    a.DbSkip(g.Below(3) - 1);
  }
  return 0;
}

// On a local folder and on a network folder.
struct OrderWriters : testsupport::FolderTest {
  OrderWriters() : FolderTest("writers") {}
};

TEST_P(OrderWriters, ConcurrentAppendsAndKeyChangesKeepOneSoundIndex) {
  const std::string table = dir + "T.DBF";
  {
    dbf::WorkAreas db;
    db.DbCreate(table, Fields());
    for (const auto& [tag, key] : Tags()) db.Current().OrdCreate(tag, key);
  }
  constexpr int kWriters = 4, kEach = 150;
  std::vector<std::unique_ptr<testsupport::Child>> kids;
  for (int w = 1; w <= kWriters; ++w)
    kids.push_back(std::make_unique<testsupport::Child>(
        "orders_writer",
        std::vector<std::string>{table, std::to_string(w), std::to_string(kEach)}));
  for (auto& k : kids) EXPECT_EQ(k->Wait(), 0);

  ExpectIndexSound(table);
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", table, "T", true);
  dbf::Area& a = db.Current();
  ASSERT_EQ(a.LastRec(), uint32_t(kWriters * kEach));
  for (int order = 1; order <= 5; ++order) {
    a.DbSetOrder(order);
    EXPECT_EQ(a.OrdKeyCount(), uint32_t(kWriters * kEach));
  }
  // Every writer's every record is found by its name.
  a.DbSetOrder(1);
  for (int w = 1; w <= kWriters; ++w)
    for (int i = 0; i < kEach; i += 7) {
      const std::string name = "W" + std::to_string(w) + "-" + std::to_string(i);
      ASSERT_TRUE(a.DbSeek(name + std::string(20 - name.size(), ' '))) << name;
      EXPECT_EQ(a.GetC("NAME").substr(0, name.size()), name);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, OrderWriters, testsupport::LocalAndNetworkFolders(),
                         testsupport::FolderKindName);

}  // namespace
