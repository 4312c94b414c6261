// Memo texts in the FPT file: any bytes, block reuse, the block layout, and
// the record-plus-memos form of DbRecordInfo9.
#include <gtest/gtest.h>

#include "tests/dbf/tables.h"
#include "tests/support/child.h"

namespace {

using dbftest::Be32;
using dbftest::ReadAll;

const std::vector<dbf::FieldDef> kFields = {
    {"ID", 'N', 4, 0}, {"A", 'M', 10, 0}, {"B", 'M', 10, 0}};
constexpr size_t kHeaderLen = 32 + 32 * 3 + 1;
// The flag, four digits of ID and two memo references of ten bytes: 25. The table stores only a
// block number for each memo, and the text lies in the FPT file.
constexpr size_t kRecLen = 1 + 4 + 10 + 10;

struct MemoFixture : ::testing::Test {
  std::string dir = testsupport::MakeTempDir("memo");
  std::string file = dir + "M.DBF";
  std::string fpt = dir + "M.FPT";
  dbf::WorkAreas db;
  dbf::Area* a = nullptr;

  void SetUp() override {
    db.DbCreate(file, kFields, "DBFCDX", false);
    db.DbUseArea(true, "DBFCDX", file, "M", true);
    a = &db.Current();
  }
  // Returns the ten reference bytes as stored; field is 0 for A and 1 for B, and 5 skips the flag
  // and ID. The commit comes first because the bytes are read from the file.
  std::string Ref(uint32_t recno, int field) {
    a->DbCommit();
    return ReadAll(file).substr(kHeaderLen + (recno - 1) * kRecLen + 5 + 10 * size_t(field), 10);
  }
};

TEST_F(MemoFixture, AnyBytesComeBackWhole) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // A memo takes its text plus an 8-byte block header, so 56 bytes fill one 64-byte block and 57
  // need a second. The second text gives its length, 25, because it contains a NUL.
  const std::string texts[] = {
      "line one\r\nline two\r\n",
      std::string("nul\0inside\x1A"
                  "after eof mark",
                  25),
      all + all + all,
      std::string(10000, 'x'),
      "x",
      std::string(64 - 8, 'f'),  // exactly one block
      std::string(64 - 7, 'g'),  // one byte into the next
  };
  for (const std::string& t : texts) {
    ASSERT_TRUE(a->DbAppend());
    a->FieldPut("A", t);
    a->FieldPut("B", "other " + std::to_string(a->RecNo()));
    // The text must be readable while the record is still pending, before a move or commit.
    EXPECT_EQ(a->GetC("A"), t);  // before the write too
  }
  a->DbUnlock();
  for (uint32_t r = 1; r <= std::size(texts); ++r) {
    a->DbGoto(r);
    EXPECT_EQ(a->GetC("A"), texts[r - 1]) << r;
    EXPECT_EQ(std::get<std::string>(a->FieldGet("b")), "other " + std::to_string(r));
  }
  // The file's blocks: big-endian type 1 and length, 64-byte blocks after
  // the 512-byte header.
  const std::string m = ReadAll(fpt);
  EXPECT_EQ(Be32(m, 512), 1u);
  EXPECT_EQ(Be32(m, 516), texts[0].size());
  EXPECT_EQ(m.substr(520, texts[0].size()), texts[0]);
  // Record 1 was written first, so its memo lies in the first free block: 8 * 64 = 512. The number
  // is right-aligned like a numeric field.
  EXPECT_EQ(Ref(1, 0), "         8");
  // The last block is filled up to its full size, whatever the length of the text.
  EXPECT_EQ(m.size() % 64, 0u);
  EXPECT_EQ(Be32(m, 0) * 64, m.size());  // next free block: the end
}

TEST_F(MemoFixture, RewriteGoesToNewBlocksAndLeavesTheOldMemoWhole) {
  // A memo is never overwritten in place: until the record points at the new
  // text, the old one must stay readable, or a crash between the two writes
  // would pair the old record with a torn memo.
  ASSERT_TRUE(a->DbAppend());
  a->FieldPut("A", std::string(100, 'a'));  // 108 bytes: 2 blocks
  a->DbCommit();
  const std::string first = Ref(1, 0);
  const std::string before = ReadAll(fpt);

  for (const std::string& text :
       {std::string(100, 'b'), std::string("short"), std::string(200, 'c')}) {
    a->FieldPut("A", text);
    const std::string ref = Ref(1, 0);
    EXPECT_NE(ref, first);
    const std::string now = ReadAll(fpt);
    EXPECT_EQ(now.substr(0, before.size()).substr(512),
              before.substr(512));  // old blocks untouched
    EXPECT_EQ(Be32(now, 0) * 64, now.size());
    a->DbGoto(1);
    EXPECT_EQ(a->GetC("A"), text);
    ASSERT_TRUE(a->RLock());
  }

  // Emptying a memo blanks its reference.
  a->FieldPut("A", std::string());
  EXPECT_EQ(Ref(1, 0), std::string(10, ' '));
  a->DbGoto(1);
  EXPECT_EQ(a->GetC("A"), "");
}

TEST_F(MemoFixture, RecordInfoIsTheStoredRecordFollowedByTheMemos) {
  ASSERT_TRUE(a->DbAppend());
  a->FieldPut("ID", 7.0);
  a->FieldPut("A", std::string("first"));
  a->FieldPut("B", std::string("sec\0ond", 7));
  // Called with the record still pending. The file is read right after it without a DbCommit, so
  // the call itself must have stored the record and its memo references.
  const std::string info = a->DbRecordInfo9();
  const std::string rec = ReadAll(file).substr(kHeaderLen, kRecLen);
  EXPECT_EQ(info, rec + "first" + std::string("sec\0ond", 7));
  EXPECT_EQ(rec.substr(0, 5), "    7");
  a->DbGoto(5);
  // Past the end there is no record: the result is a blank one of the same 25 bytes, with no memo
  // text behind it.
  EXPECT_EQ(a->DbRecordInfo9(), std::string(kRecLen, ' '));
}

TEST(MemoTable, HelpRecordWithTwentyEmptyMemos) {
  const std::string dir = testsupport::MakeTempDir("help");
  dbf::WorkAreas db;
  db.DbCreate(dir + "HELP.DBF", dbftest::HelpFields());
  db.DbCloseArea();
  db.DbUseArea(true, "DBFCDX", dir + "HELP.DBF", "HELP", true);
  ASSERT_TRUE(db.Current().DbAppend());
  db.Current().DbCommit();
  EXPECT_TRUE(db.Current().IsLocked(1));
  EXPECT_EQ(ReadAll(dir + "HELP.DBF").size(), 673u + 201u + 1u);
  // Empty memos take no blocks, so the memo file is still only its header after the record was
  // appended and committed.
  EXPECT_EQ(ReadAll(dir + "HELP.FPT").size(), 512u);
  for (const auto& f : dbftest::HelpFields()) EXPECT_EQ(db.Current().GetC(f.name), "");
  // The append's lock still holds, as IsLocked showed, so this write needs no RLock. Filling one
  // memo must leave its neighbours empty.
  db.Current().FieldPut("TEXT3C", std::string("Ciao"));
  db.Current().DbUnlock();
  db.Current().DbGoTop();
  EXPECT_EQ(db.Current().GetC("text3c"), "Ciao");
  EXPECT_EQ(db.Current().GetC("TEXT3D"), "");
}

}  // namespace
