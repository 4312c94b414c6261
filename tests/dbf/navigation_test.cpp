// Moving in natural order, with and without a filter, and the key positions
// a browse's scroll bar uses.
#include <gtest/gtest.h>

#include "tests/dbf/tables.h"
#include "tests/support/child.h"

namespace {

// Moves through a small table whose ID equals the record number, so every expected position can be
// read off the ID list. Make builds the table, closes it and opens it again shared, and only then
// sets the pointer a that the other helpers and the tests use, so it has to run first. Forward and
// Backward collect the IDs of a whole walk in each direction, and Even hides the odd ones. The
// tests compare those walks, the end flags and the key positions with and without a filter.
struct NavFixture : ::testing::Test {
  std::string dir = testsupport::MakeTempDir("nav");
  std::string file = dir + "N.DBF";
  dbf::WorkAreas db;
  dbf::Area* a = nullptr;

  // Records 1 .. count with ID = recno; every third one deleted.
  void Make(int count) {
    db.DbCreate(file, {{"ID", 'N', 4, 0}, {"NAME", 'C', 8, 0}});
    for (int i = 1; i <= count; ++i) {
      db.Current().DbAppend();
      db.Current().FieldPut("ID", double(i));
      if (i % 3 == 0) db.Current().DbDelete();
    }
    db.DbCloseAll();
    db.DbUseArea(true, "DBFCDX", file, "N", true);
    a = &db.Current();
  }
  std::vector<int> Forward() {
    std::vector<int> out;
    for (a->DbGoTop(); !a->Eof(); a->DbSkip()) out.push_back(int(a->GetN("ID")));
    return out;
  }
  std::vector<int> Backward() {
    std::vector<int> out;
    // At the beginning of file the position stays on the first record, so Bof has to be tested
    // before the read or ID 1 would be collected twice.
    for (a->DbGoBottom(); !a->Bof(); a->DbSkip(-1)) out.push_back(int(a->GetN("ID")));
    return out;
  }
  void Even() {
    a->DbSetFilter([](dbf::Area& x) { return int(x.GetN("ID")) % 2 == 0; }, "ID % 2 == 0");
  }
};

TEST_F(NavFixture, EmptyTableIsAtBothEnds) {
  Make(0);
  // The unary plus turns each lambda into a plain function pointer. Four closures have four
  // different types, and the braced list could not be deduced from them.
  for (auto move : {+[](dbf::Area& x) { x.DbGoTop(); }, +[](dbf::Area& x) { x.DbGoBottom(); },
                    +[](dbf::Area& x) { x.DbSkip(1); }, +[](dbf::Area& x) { x.DbSkip(-1); }}) {
    move(*a);
    EXPECT_TRUE(a->Eof());
    EXPECT_TRUE(a->Bof());
    EXPECT_EQ(a->RecNo(), 1u);
  }
  EXPECT_EQ(a->OrdKeyCount(), 0u);
  EXPECT_EQ(a->OrdKeyNo(), 0u);
}

TEST_F(NavFixture, NaturalOrderShowsDeletedRecordsToo) {
  Make(7);
  EXPECT_EQ(Forward(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Backward(), (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
  a->DbGoto(3);
  EXPECT_TRUE(a->Deleted());

  // Skipping past either end.
  a->DbGoTop();
  // Skipping back from record 1 sets Bof but leaves the position on record 1.
  a->DbSkip(-1);
  EXPECT_TRUE(a->Bof());
  EXPECT_FALSE(a->Eof());
  EXPECT_EQ(a->RecNo(), 1u);
  // A skip past the end stops one after the last record, here 7 + 1 = 8, however far it was asked
  // to go.
  a->DbSkip(100);
  EXPECT_TRUE(a->Eof());
  EXPECT_EQ(a->RecNo(), 8u);
  a->DbSkip(-1);  // from the end of file back onto the last record
  EXPECT_FALSE(a->Eof());
  EXPECT_EQ(a->RecNo(), 7u);
  a->DbSkip(-3);
  EXPECT_EQ(a->RecNo(), 4u);
  a->DbSkip(0);
  EXPECT_EQ(a->RecNo(), 4u);
  a->DbGoto(0);
  EXPECT_TRUE(a->Eof());
  EXPECT_EQ(a->LastRec(), 7u);
}

TEST_F(NavFixture, FilterHidesRejectedRecordsInEveryMove) {
  Make(9);
  Even();
  EXPECT_EQ(a->DbFilter(), "ID % 2 == 0");
  EXPECT_EQ(Forward(), (std::vector<int>{2, 4, 6, 8}));
  EXPECT_EQ(Backward(), (std::vector<int>{8, 6, 4, 2}));
  a->DbGoTop();
  // Record 1 fails the filter, so there is nothing before record 2 and the position stays there
  // with Bof set.
  a->DbSkip(-1);
  EXPECT_TRUE(a->Bof());
  EXPECT_EQ(a->RecNo(), 2u);
  a->DbGoto(5);  // a direct move ignores the filter
  EXPECT_EQ(a->RecNo(), 5u);
  a->DbSkip();
  EXPECT_EQ(a->RecNo(), 6u);

  // The filter passes 2, 4, 6 and 8, so record 6 is the third of four keys.
  EXPECT_EQ(a->OrdKeyCount(), 4u);
  EXPECT_EQ(a->OrdKeyNo(), 3u);
  EXPECT_EQ(a->RecNo(), 6u);  // the counts leave the position alone
  a->OrdKeyGoto(2);
  EXPECT_EQ(a->RecNo(), 4u);
  a->OrdKeyGoto(5);
  EXPECT_TRUE(a->Eof());
  a->OrdKeyRelGoto(1.0);
  EXPECT_EQ(a->RecNo(), 8u);
  EXPECT_DOUBLE_EQ(a->OrdKeyRelPos(), 1.0);
  // With four keys the scale has three steps: 0.34 * 3 = 1.02 leads to step 1, the second key,
  // whose exact position is 1 / 3.
  a->OrdKeyRelGoto(0.34);
  EXPECT_EQ(a->RecNo(), 4u);
  EXPECT_DOUBLE_EQ(a->OrdKeyRelPos(), 1.0 / 3.0);

  a->DbSetFilter([](dbf::Area&) { return false; }, ".F.");
  a->DbGoTop();
  EXPECT_TRUE(a->Eof());
  EXPECT_TRUE(a->Bof());
  EXPECT_EQ(a->OrdKeyCount(), 0u);

  a->DbClearFilter();
  EXPECT_EQ(a->DbFilter(), "");
  EXPECT_EQ(Forward().size(), 9u);
  EXPECT_EQ(a->OrdKeyCount(), 9u);
}

TEST_F(NavFixture, KeyPositionsWithoutAFilterAreRecordNumbers) {
  Make(5);
  a->DbGoto(4);
  EXPECT_EQ(a->OrdKeyNo(), 4u);
  // (4 - 1) / (5 - 1) = 0.75; the first record is at 0 and the last at 1.
  EXPECT_DOUBLE_EQ(a->OrdKeyRelPos(), 0.75);
  a->OrdKeyRelGoto(0.5);
  EXPECT_EQ(a->RecNo(), 3u);
  // A relative position below 0 is held to the first record, whereas a key number past the last
  // one gives end of file.
  a->OrdKeyRelGoto(-2);
  EXPECT_EQ(a->RecNo(), 1u);
  a->OrdKeyGoto(9);
  EXPECT_TRUE(a->Eof());
  EXPECT_EQ(a->OrdKeyNo(), 0u);
}

TEST_F(NavFixture, NaturalOrderHasNoTags) {
  Make(2);
  EXPECT_EQ(a->OrdCount(), 0);
  EXPECT_EQ(a->IndexOrd(), 0);
  // With no tags, order 3 does not exist and the table falls back to natural order, where a seek
  // finds nothing.
  a->DbSetOrder(3);
  EXPECT_EQ(a->IndexOrd(), 0);
  EXPECT_EQ(a->OrdName(1), "");
  EXPECT_EQ(a->Tag(1), nullptr);
  EXPECT_FALSE(a->DbSeek(1.0));
  EXPECT_FALSE(a->Found());
}

}  // namespace
