// The collection copy: the records and memos of the source over the
// destination with its index, refused for the same collection and for a
// table another copy of the program has open, and a failed copy that
// leaves the destination as it was. (The dialog's Copy button is tested
// with the dialog.)
#include <gtest/gtest.h>

#include "platform/os/files.h"
#include "setup/setup_data.h"
#include "tests/setup/setup_tables.h"
#include "tests/support/table_holder.h"

namespace {

using setuptest::ReadFile;
using setuptest::SetupTables;

using CopyFixture = SetupTables;

TEST_F(CopyFixture, CopiesRecordsAndMemosOverTheDestinationWithElevenTags) {
  Fill(1, {{100, "first\r\ncode"}, {101, std::string(3000, 'm')}, {102, ""}});
  Fill(3, {{7, "old"}, {8, "older"}});
  const std::string settingsBefore = SystemRecord();
  const std::string sourceBefore = ReadFile(Stem(1) + ".DBF");
  db.Get("SAMPLES1").DbGoto(2);
  EXPECT_EQ(setup::T_COPY(env, dir, 1, 3), setup::CopyResult::Copied);
  EXPECT_EQ(Rows(3), Rows(1));
  ASSERT_EQ(Rows(3).size(), 3u);
  EXPECT_EQ(Rows(3)[1], "101|" + std::string(3000, 'm'));
  dbf::Area& dst = db.Get("SAMPLES3");
  EXPECT_TRUE(dst.shared());
  EXPECT_EQ(dst.RecNo(), 1u);
  EXPECT_EQ(db.Dbf(), "SAMPLES3");
  EXPECT_EQ(db.Get("SAMPLES1").RecNo(), 2u);  // the source where it stood
  const char* names[] = {"TOPICNO", "VELMO", "T_DELETE", "DATE", "AUTHOR", "LIKE",
                         "INFO1",   "INFO2", "TOPIC",    "LINK", "DELETED"};
  ASSERT_EQ(dst.OrdCount(), 11);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(dst.OrdName(i + 1), names[i]);
  EXPECT_EQ(dst.OrdKey(5), "UPPER(AUTHOR)");
  EXPECT_EQ(SystemRecord(), settingsBefore);
  EXPECT_EQ(ReadFile(Stem(1) + ".DBF"), sourceBefore);
  for (const char* leftover : {"_NEW.DBF", "_NEW.FPT", "_NEW.CDX", "_OLD.DBF", "_OLD.FPT"})
    EXPECT_FALSE(os::FileExists(Stem(3) + leftover)) << leftover;
  EXPECT_TRUE(ui.log.empty());
  // Another copy of the program sees the new collection.
  dbf::WorkAreas other;
  other.DbUseArea(true, "DBFCDX", Stem(3) + ".DBF", "S3", true);
  EXPECT_EQ(other.Current().LastRec(), 3u);
}

TEST_F(CopyFixture, TheSameCollectionIsRefused) {
  Fill(2, {{5, "five"}});
  EXPECT_EQ(setup::T_COPY(env, dir, 2, 2), setup::CopyResult::Same);
  EXPECT_EQ(ui.log, std::vector<std::string>{"alert|ERROR|Copy and Destination are the same !"});
  EXPECT_EQ(Rows(2), std::vector<std::string>{"5|five"});
}

TEST_F(CopyFixture, ATableOpenInAnotherCopyIsRefusedAndBothStayOpen) {
  Fill(1, {{1, "one"}});
  Fill(3, {{3, "three"}});
  for (int held : {3, 1}) {
    ui.log.clear();
    testsupport::TableHolder holder(Stem(held) + ".DBF");
    ASSERT_EQ(holder.said(), "open");
    db.Get("SAMPLES3").DbGoto(1);
    EXPECT_EQ(setup::T_COPY(env, dir, 1, 3), setup::CopyResult::InUse) << held;
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0], "alert|ERROR|Samples " + std::to_string(held) +
                             " is in use by another copy of the program.\r\nNothing was copied.");
    EXPECT_EQ(Rows(3), std::vector<std::string>{"3|three"});
    EXPECT_TRUE(db.Get("SAMPLES1").shared());
    EXPECT_TRUE(db.Get("SAMPLES3").shared());
    EXPECT_TRUE(holder.LetGo());
    EXPECT_EQ(holder.Wait(), 0);
  }
}

TEST_F(CopyFixture, AFailedCopyLeavesTheDestinationsFiles) {
  Fill(1, {{1, std::string(200, 'a')}});
  Fill(3, {{3, "three"}});
  // The source's memo file lost its blocks: the copy does not read.
  db.Get("SAMPLES1").DbGoto(1);
  {
    // The whole file is read before the stream truncates it. Only the first 512 bytes, the header
    // of an FPT file, go back, so the record still points to a memo block that no longer exists.
    // The stream is a temporary and closes at the end of its statement, before T_COPY runs.
    std::string fpt = ReadFile(Stem(1) + ".FPT");
    std::ofstream(Stem(1) + ".FPT", std::ios::binary | std::ios::trunc) << fpt.substr(0, 512);
  }
  const std::string dbfBefore = ReadFile(Stem(3) + ".DBF");
  const std::string fptBefore = ReadFile(Stem(3) + ".FPT");
  EXPECT_EQ(setup::T_COPY(env, dir, 1, 3), setup::CopyResult::Failed);
  ASSERT_EQ(ui.Only("alert|").size(), 1u);
  EXPECT_NE(ui.log[0].find("Samples 3 is kept as it was."), std::string::npos) << ui.log[0];
  EXPECT_NE(ui.log[0].find("FPT"), std::string::npos) << ui.log[0];  // the memo check
  // Comparing bytes as well as rows also catches a destination that was rewritten with equal
  // contents but another layout.
  EXPECT_EQ(ReadFile(Stem(3) + ".DBF"), dbfBefore);
  EXPECT_EQ(ReadFile(Stem(3) + ".FPT"), fptBefore);
  EXPECT_EQ(Rows(3), std::vector<std::string>{"3|three"});
  for (const char* leftover : {"_NEW.DBF", "_NEW.FPT", "_NEW.CDX"})
    EXPECT_FALSE(os::FileExists(Stem(3) + leftover)) << leftover;
}

}  // namespace
