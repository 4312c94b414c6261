// One record count: the whole records between the header and the end of the
// file, whatever the header's count says, seen alike by every operation and
// by the next append.
#include <gtest/gtest.h>

#include <functional>

#include "platform/dbf/index_check.h"
#include "tests/dbf/tables.h"
#include "tests/support/child.h"

namespace {

using dbftest::Le32;
using dbftest::ReadAll;
using dbftest::WriteAll;

const std::vector<dbf::FieldDef> kFields = {{"ID", 'N', 4, 0}, {"NAME", 'C', 6, 0}};
constexpr size_t kHeaderLen = 32 + 64 + 1;
constexpr size_t kRecLen = 11;

struct Case {
  const char* what;
  // From the file as the engine writes it (three records, count 3, 0x1A).
  std::function<void(std::string&)> damage;
  uint32_t count;  // what every operation sees
};

// The count as each operation sees it on a shared open.
void ExpectCountEverywhere(dbf::Area& a, uint32_t want, const std::string& what) {
  EXPECT_EQ(a.LastRec(), want) << what;
  uint32_t walked = 0;
  for (a.DbGoTop(); !a.Eof(); a.DbSkip()) ++walked;
  EXPECT_EQ(walked, want) << what;
  a.DbGoBottom();
  EXPECT_EQ(a.RecNo(), want) << what;
  a.DbGoto(want + 1);
  EXPECT_TRUE(a.Eof()) << what;
  EXPECT_EQ(a.OrdKeyCount(), want) << what;
  a.DbSetFilter([](dbf::Area&) { return true; }, ".T.");
  EXPECT_EQ(a.OrdKeyCount(), want) << what;
  a.DbClearFilter();
  a.DbSetOrder(1);
  uint32_t indexed = 0;
  for (a.DbGoTop(); !a.Eof(); a.DbSkip()) ++indexed;
  EXPECT_EQ(indexed, want) << what;
  a.DbSetOrder(0);
}

TEST(RecordCount, EveryOperationAndTheNextAppendCountTheWholeRecordsOfTheFile) {
  const Case cases[] = {
      {"as written", [](std::string&) {}, 3},
      {"header one behind", [](std::string& b) { b[4] = 2; }, 3},
      {"header one ahead", [](std::string& b) { b[4] = 4; }, 3},
      {"header far ahead", [](std::string& b) { b[7] = 0x7F; }, 3},
      {"partial last record",
       [](std::string& b) {
         b.pop_back();    // the 0x1A
         b += "    4ab";  // the first bytes of a fourth record
       },
       3},
      {"no end mark", [](std::string& b) { b.pop_back(); }, 3},
      {"a record without its header count",
       [](std::string& b) {
         b.pop_back();
         b += "    4dddd ";
         b += "\x1A";
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = testsupport::MakeTempDir("count");
    const std::string file = dir + "T.DBF";
    {
      dbf::WorkAreas db;
      db.DbCreate(file, kFields);
      for (int i = 1; i <= 3; ++i) {
        db.Current().DbAppend();
        db.Current().FieldPut("ID", double(i));
        db.Current().FieldPut("NAME", std::string(3, char('a' + i - 1)));
      }
      db.Current().DbUnlock();
    }
    std::string bytes = ReadAll(file);
    ASSERT_EQ(bytes.size(), kHeaderLen + 3 * kRecLen + 1);
    c.damage(bytes);
    WriteAll(file, bytes);
    {
      // An index built over what the file holds, so that orders count too.
      dbf::WorkAreas db;
      db.DbUseArea(true, "DBFCDX", file, "T", true);
      db.Current().OrdCreate("ID", "ID");
    }
    WriteAll(file, bytes);  // the index build must not have set the header right

    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", file, "T", true);
    ASSERT_FALSE(db.NetErr());
    dbf::Area& a = db.Current();
    ExpectCountEverywhere(a, c.count, c.what);
    EXPECT_EQ(dbf::CheckTableIndex(file), std::vector<std::string>{});

    // The next append comes right after the whole records, over anything
    // partial, and sets the header's count.
    ASSERT_TRUE(a.DbAppend());
    EXPECT_EQ(a.RecNo(), c.count + 1);
    a.FieldPut("ID", 99.0);
    a.DbUnlock();
    const std::string after = ReadAll(file);
    EXPECT_EQ(Le32(after, 4), c.count + 1);
    EXPECT_EQ(after.size(), kHeaderLen + (c.count + 1) * kRecLen + 1);
    EXPECT_EQ(after.back(), 0x1A);
    EXPECT_EQ(after.substr(kHeaderLen, c.count * kRecLen),
              bytes.substr(kHeaderLen, c.count * kRecLen));
    EXPECT_EQ(a.LastRec(), c.count + 1);
    EXPECT_EQ(dbf::CheckTableIndex(file), std::vector<std::string>{});
    db.DbCloseAll();

    // An exclusive open counts the same and sets a header that says
    // otherwise right at once.
    WriteAll(file, bytes);
    db.DbUseArea(true, "DBFCDX", file, "T", false);
    EXPECT_EQ(db.Current().LastRec(), c.count);
    EXPECT_EQ(Le32(ReadAll(file), 4), c.count);
    db.Current().DbPack();
    EXPECT_EQ(db.Current().LastRec(), c.count);
  }
}

TEST(RecordCount, ASharedCloseSetsAHeaderLeftBehindRight) {
  const std::string dir = testsupport::MakeTempDir("count");
  const std::string file = dir + "T.DBF";
  {
    dbf::WorkAreas db;
    db.DbCreate(file, kFields);
    for (int i = 1; i <= 3; ++i) db.Current().DbAppend();
  }
  std::string bytes = ReadAll(file);
  bytes[4] = 1;  // a copy ended after writing two records and before their count
  WriteAll(file, bytes);
  {
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", file, "T", true);
    EXPECT_EQ(Le32(ReadAll(file), 4), 1u);  // reading alone writes nothing
    EXPECT_EQ(db.Current().LastRec(), 3u);
  }
  EXPECT_EQ(Le32(ReadAll(file), 4), 3u);
  bytes = ReadAll(file);
  {
    dbf::WorkAreas db;  // read-only opens never write
    bytes[4] = 1;
    WriteAll(file, bytes);
    db.DbUseArea(true, "DBFCDX", file, "T", true, true);
    EXPECT_EQ(db.Current().LastRec(), 3u);
  }
  EXPECT_EQ(Le32(ReadAll(file), 4), 1u);
}

}  // namespace
