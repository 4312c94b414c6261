// Tags built together on several threads give the index file that building
// them on one thread gives, byte for byte, and the entries that building
// them one by one gives.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dbf/cdx_file.h"
#include "platform/dbf/cdx_impl.h"
#include "platform/dbf/tag_build.h"
#include "tests/dbf_orders/orders_fixture.h"

namespace {

using namespace orderstest;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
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

// The index file built with one thread and with several, for the same
// table: new, rebuilt in place, and after a pack.
void BuildBoth(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& tags,
               bool pack) {
  for (const char* copy : {"A", "B"}) {
    if (copy[0] == 'B') ::setenv("VELMO_TAG_THREADS", "1", 1);
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", dir + copy + ".DBF", copy, false);
    dbf::Area& a = db.Current();
    if (pack) {
      for (uint32_t r = 1; r <= a.LastRec(); r += 7) {
        a.DbGoto(r);
        a.DbDelete();
      }
      a.DbPack();
    } else {
      a.OrdCreate(tags);
    }
    ::unsetenv("VELMO_TAG_THREADS");
  }
}

TEST(ParallelBuild, TheSameBytesAsOneThread) {
  const std::vector<std::pair<std::string, std::string>> tags = {
      {"NAME", "UPPER(NAME)"},  {"AMOUNT", "AMOUNT"}, {"DAY", "DAY"},          {"FLAG", "FLAG"},
      {"DELETED", "DELETED()"}, {"RAWNAME", "NAME"},  {"NAME2", "UPPER(NAME)"}};
  for (int n : {0, 1, 2, 100, 3000, 20000}) {
    SCOPED_TRACE(std::to_string(n) + " records");
    const std::string dir = testsupport::MakeTempDir("parbuild");
    for (const char* copy : {"A", "B", "C"}) MakeTable(dir + copy + ".DBF", n);
    for (const char* step : {"new", "rebuilt", "packed"}) {
      SCOPED_TRACE(step);
      BuildBoth(dir, tags, step[0] == 'p');
      const std::string many = Bytes(dir + "A.CDX"), one = Bytes(dir + "B.CDX");
      ASSERT_FALSE(many.empty());
      EXPECT_TRUE(many == one);
      ExpectIndexSound(dir + "A.DBF");
      if (step[0] != 'n') continue;
      // The same entries as the tags made one by one.
      {
        dbf::WorkAreas db;
        db.DbUseArea(true, "DBFCDX", dir + "C.DBF", "C", false);
        for (const auto& [tag, key] : tags) db.Current().OrdCreate(tag, key);
      }
      dbf::CdxFile::Options o;
      o.shared = false;
      o.readOnly = true;
      auto together = dbf::CdxFile::Open(dir + "A.CDX", o);
      auto alone = dbf::CdxFile::Open(dir + "C.CDX", o);
      for (const auto& [tag, key] : tags) EXPECT_EQ(together->Entries(tag), alone->Entries(tag));
    }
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
    // Each tag's tree laid out on its thread as on the one.
    ASSERT_TRUE(one[t].layout && many[t].layout) << t;
    EXPECT_TRUE(one[t].layout->pages == many[t].layout->pages) << t;
  }
}

}  // namespace
