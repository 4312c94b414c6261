// Tags built together on several threads give the index file that building
// them one after the other on one thread gives, byte for byte.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dbf/tag_build.h"
#include "tests/dbf_orders/orders_fixture.h"

namespace {

using namespace orderstest;

// The index file's bytes but for its change counter (offset 8), which
// counts write sessions: one for the tags together, one per tag alone.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bytes = ss.str();
  if (bytes.size() >= 12) bytes.replace(8, 4, 4, '\0');
  return bytes;
}

// A table of `n` records with keys of every type, many of them repeated.
void MakeTable(const std::string& path, int n) {
  dbf::WorkAreas db;
  db.DbCreate(path, Fields());
  dbf::Area& a = db.Current();
  Gen g{static_cast<uint32_t>(n)};
  for (int i = 0; i < n; ++i) {
    a.DbAppend();
    Row r = g.Next();
    if (i % 3 == 0) r.name = "same name";
    Put(a, r);
  }
  a.DbCommit();
}

TEST(ParallelBuild, TheSameBytesAsOneTagAfterTheOther) {
  const std::vector<std::pair<std::string, std::string>> tags = {
      {"NAME", "UPPER(NAME)"},  {"AMOUNT", "AMOUNT"}, {"DAY", "DAY"},          {"FLAG", "FLAG"},
      {"DELETED", "DELETED()"}, {"RAWNAME", "NAME"},  {"NAME2", "UPPER(NAME)"}};
  for (int n : {0, 1, 2, 100, 3000, 20000}) {
    const std::string dir = testsupport::MakeTempDir("parbuild");
    for (const char* copy : {"A", "B"}) MakeTable(dir + copy + ".DBF", n);
    {
      dbf::WorkAreas db;
      db.DbUseArea(true, "DBFCDX", dir + "A.DBF", "A", false);
      db.Current().OrdCreate(tags);  // together
      db.DbUseArea(true, "DBFCDX", dir + "B.DBF", "B", false);
      for (const auto& [tag, key] : tags) db.Current().OrdCreate(tag, key);  // one by one
    }
    const std::string together = Bytes(dir + "A.CDX"), alone = Bytes(dir + "B.CDX");
    ASSERT_FALSE(together.empty());
    EXPECT_TRUE(together == alone) << n << " records";
    ExpectIndexSound(dir + "A.DBF");

    // Built again over the tags in place (re-index), and again after a pack.
    {
      dbf::WorkAreas db;
      db.DbUseArea(true, "DBFCDX", dir + "A.DBF", "A", false);
      db.Current().OrdCreate(tags);
      db.DbUseArea(true, "DBFCDX", dir + "B.DBF", "B", false);
      for (const auto& [tag, key] : tags) db.Current().OrdCreate(tag, key);
    }
    EXPECT_TRUE(Bytes(dir + "A.CDX") == Bytes(dir + "B.CDX")) << n << " records, rebuilt";
    {
      dbf::WorkAreas db;
      db.DbUseArea(true, "DBFCDX", dir + "A.DBF", "A", false);
      dbf::Area& a = db.Current();
      for (uint32_t r = 1; r <= a.LastRec(); r += 7) {
        a.DbGoto(r);
        a.DbDelete();
      }
      a.DbPack();
    }
    ExpectIndexSound(dir + "A.DBF");
  }
}

TEST(ParallelBuild, KeysOnThreadsEqualKeysOnOne) {
  const std::vector<dbf::FieldDef> fields = Fields();
  dbf::RecordLayout layout(fields);
  std::vector<dbf::KeyExpr> exprs;
  for (const auto& [tag, key] : Tags()) exprs.emplace_back(key, fields);
  const dbf::CondExpr cond("AMOUNT > 0 .AND. !DELETED()", fields);
  std::string records;
  Gen g{5};
  const uint32_t count = 5000;
  for (uint32_t i = 0; i < count; ++i) {
    std::string rec(size_t(layout.recordLen), ' ');
    const Row r = g.Next();
    rec[0] = r.deleted ? '*' : ' ';
    std::memcpy(rec.data() + layout.offsets[0], r.name.data(), std::min<size_t>(20, r.name.size()));
    char amount[16];
    std::snprintf(amount, sizeof amount, "%9.2f", r.amount);
    std::memcpy(rec.data() + layout.offsets[1], amount, 9);
    records += rec;
  }
  std::vector<dbf::TagSource> sources;
  for (size_t i = 0; i < exprs.size(); ++i)
    sources.push_back({&exprs[i], i % 2 ? &cond : nullptr, i == 1});
  const auto one = dbf::BuildTagKeys(records.data(), count, uint32_t(layout.recordLen), sources, 1);
  const auto many =
      dbf::BuildTagKeys(records.data(), count, uint32_t(layout.recordLen), sources, 4);
  ASSERT_EQ(one.size(), many.size());
  for (size_t t = 0; t < one.size(); ++t) {
    EXPECT_EQ(one[t].bytes, many[t].bytes) << t;
    EXPECT_EQ(one[t].recnos, many[t].recnos) << t;
    ASSERT_EQ(one[t].sorted.size(), many[t].sorted.size()) << t;
    for (size_t k = 0; k < one[t].sorted.size(); ++k)
      ASSERT_EQ(one[t].sorted[k].rec, many[t].sorted[k].rec) << t << " " << k;
  }
}

}  // namespace
