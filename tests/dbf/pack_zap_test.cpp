// Pack and zap: exclusive only, the files replaced as a whole, memos kept
// with their records.
#include <gtest/gtest.h>

#include "platform/dbf/index_check.h"
#include "tests/dbf/tables.h"
#include "tests/support/child.h"

namespace {

using dbftest::ReadAll;

// Runs pack and zap on a twelve-record table with memos and compares what the engine reports with
// the raw bytes of the DBF and FPT files. Each test starts from the table that SetUp fills and
// holds open exclusively. Code makes the memo text from the record number, so a test can tell
// which memo a surviving record must carry. The refusal tests close the table first, then compare
// file snapshots around the failed call.
struct PackFixture : ::testing::Test {
  std::string dir = testsupport::MakeTempDir("pack");
  std::string file = dir + "SAMPLES1.DBF";
  std::string fpt = dir + "SAMPLES1.FPT";
  dbf::WorkAreas db;

  static std::string Code(int i) {
    return "code of " + std::to_string(i) + std::string(size_t(i * 37 % 300), char('a' + i % 26));
  }
  // Records 1 .. 12 with memos of varied length; every third one deleted;
  // record 2's memo rewritten larger so that dead space lies in the file.
  void SetUp() override {
    db.DbCreate(file, dbftest::CollectionFields(), "DBFCDX", false);
    db.DbUseArea(true, "DBFCDX", file, "S", false);
    dbf::Area& a = db.Current();
    for (int i = 1; i <= 12; ++i) {
      a.DbAppend();
      a.FieldPut("TOPICNO", double(i));
      a.FieldPut("CODE", Code(i));
      if (i % 3 == 0) a.DbDelete();
      // Record 5 stays in the table with an empty memo, while the text just stored for it becomes
      // dead space.
      if (i == 5) a.FieldPut("CODE", std::string());
    }
    a.DbGoto(2);
    a.FieldPut("CODE", std::string(500, 'z'));
    a.DbCommit();
  }
};

TEST_F(PackFixture, PackRemovesDeletedRecordsAndCompactsTheMemos) {
  const auto names = dbftest::FolderNames(dir);
  // Taken while the file still holds the memos of the deleted records and the replaced ones of
  // records 2 and 5.
  const size_t memoBefore = ReadAll(fpt).size();
  db.Current().DbPack();
  dbf::Area& a = db.Current();
  // Records 3, 6, 9 and 12 were marked deleted, so 12 - 4 = 8 remain.
  EXPECT_EQ(a.LastRec(), 8u);
  EXPECT_EQ(a.RecNo(), 1u);
  std::vector<int> ids;
  for (a.DbGoTop(); !a.Eof(); a.DbSkip()) {
    const int id = int(a.GetN("TOPICNO"));
    ids.push_back(id);
    EXPECT_FALSE(a.Deleted());
    const std::string want = id == 2 ? std::string(500, 'z') : id == 5 ? "" : Code(id);
    EXPECT_EQ(a.GetC("CODE"), want) << id;
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 4, 5, 7, 8, 10, 11}));
  EXPECT_EQ(dbftest::FolderNames(dir), names);  // nothing of the swap is left

  const std::string b = ReadAll(file);
  // An 385-byte header, eight records of 234 bytes and the end mark: 2258 bytes.
  EXPECT_EQ(b.size(), 385u + 8u * 234u + 1u);
  EXPECT_EQ(b.back(), 0x1A);
  EXPECT_EQ(dbftest::Le32(b, 4), 8u);
  const std::string m = ReadAll(fpt);
  EXPECT_LT(m.size(), memoBefore);
  EXPECT_EQ(dbftest::Be32(m, 0) * 64, m.size());

  // New memos after the pack go to the end and leave the others alone.
  a.DbAppend();
  a.FieldPut("CODE", std::string("new"));
  // Old record 3 is gone, so record 3 is now the former record 4, and the append became record 9.
  a.DbGoto(3);
  EXPECT_EQ(a.GetC("CODE"), Code(4));
  a.DbGoto(9);
  EXPECT_EQ(a.GetC("CODE"), "new");
}

TEST_F(PackFixture, ZapEmptiesTableAndMemo) {
  const auto names = dbftest::FolderNames(dir);
  db.Current().DbZap();
  dbf::Area& a = db.Current();
  EXPECT_EQ(a.LastRec(), 0u);
  EXPECT_TRUE(a.Eof());
  EXPECT_TRUE(a.Bof());
  EXPECT_EQ(ReadAll(file).size(), 386u);
  const std::string m = ReadAll(fpt);
  EXPECT_EQ(m.size(), 512u);
  // The next free block is 8, because the 512-byte header takes up eight blocks of 64 bytes.
  EXPECT_EQ(dbftest::Be32(m, 0), 8u);
  EXPECT_EQ(dbftest::Be32(m, 4), 64u);
  EXPECT_EQ(dbftest::FolderNames(dir), names);
  a.DbAppend();
  a.FieldPut("CODE", std::string("again"));
  a.DbGoTop();
  EXPECT_EQ(a.GetC("CODE"), "again");
  EXPECT_EQ(a.RecNo(), 1u);
}

TEST_F(PackFixture, PackAndZapKeepEveryOrderRight) {
  // The structural index goes with the swap; a temporary bag is built anew.
  dbf::Area& a = db.Current();
  a.OrdCreate("TOPICNO", "TOPICNO");
  a.OrdCreate("DELETED", "DELETED()");
  a.OrdCreateTemp("TMP", "TOPIC", "UPPER(TOPIC)");
  // Natural order for the loop below: it rewrites TOPIC, and walking by that key would move
  // records during the walk.
  a.DbSetOrder(0);
  for (a.DbGoTop(); !a.Eof(); a.DbSkip())
    a.FieldPut("TOPIC", "t" + std::to_string(99 - int(a.GetN("TOPICNO"))));
  a.DbPack();
  auto walk = [&](int order) {
    a.DbSetOrder(order);
    std::vector<int> ids;
    for (a.DbGoTop(); !a.Eof(); a.DbSkip()) ids.push_back(int(a.GetN("TOPICNO")));
    return ids;
  };
  EXPECT_EQ(walk(1), (std::vector<int>{1, 2, 4, 5, 7, 8, 10, 11}));
  // No deleted record is left, so all keys are equal and the record number decides.
  EXPECT_EQ(walk(2), (std::vector<int>{1, 2, 4, 5, 7, 8, 10, 11}));
  // Record 1 got t98 and record 11 got t88, so this order runs backwards.
  EXPECT_EQ(walk(3), (std::vector<int>{11, 10, 8, 7, 5, 4, 2, 1}));
  EXPECT_EQ(dbf::CheckTableIndex(file), std::vector<std::string>{});
  EXPECT_EQ(dbftest::FolderNames(dir),
            (std::vector<std::string>{"SAMPLES1.CDX", "SAMPLES1.DBF", "SAMPLES1.FPT"}));

  a.DbZap();
  for (int order : {1, 2, 3}) EXPECT_EQ(walk(order), std::vector<int>{}) << order;
  ASSERT_TRUE(a.DbAppend());
  a.FieldPut("TOPICNO", 5.0);
  a.DbCommit();
  for (int order : {1, 2, 3}) EXPECT_EQ(walk(order), std::vector<int>{5}) << order;
  EXPECT_EQ(dbf::CheckTableIndex(file), std::vector<std::string>{});
}

TEST_F(PackFixture, PackAndZapNeedExclusiveUse) {
  // The fixture's own exclusive open would refuse the shared one.
  db.DbCloseAll();
  db.DbUseArea(true, "DBFCDX", file, "S", true);
  const std::string before = ReadAll(file);
  EXPECT_THROW(db.Current().DbPack(), dbf::DbError);
  EXPECT_THROW(db.Current().DbZap(), dbf::DbError);
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_EQ(db.Current().LastRec(), 12u);
}

TEST_F(PackFixture, PackOfADamagedMemoFileChangesNothing) {
  db.DbCloseAll();
  // Record 4's memo reference now points past the end of the memo file.
  std::string b = ReadAll(file);
  // 385 + 3 * 234 skips the header and three records; 224 is where CODE starts in the record.
  // Record 4 is not deleted, so the pack has to carry its memo over.
  b.replace(385 + 3 * 234 + 224, 10, "    999999");
  dbftest::WriteAll(file, b);
  const std::string memo = ReadAll(fpt);
  const auto names = dbftest::FolderNames(dir);
  db.DbUseArea(true, "DBFCDX", file, "S", false);
  EXPECT_THROW(db.Current().DbPack(), dbf::DbError);
  EXPECT_EQ(ReadAll(file), b);
  EXPECT_EQ(ReadAll(fpt), memo);
  EXPECT_EQ(dbftest::FolderNames(dir), names);
}

}  // namespace
