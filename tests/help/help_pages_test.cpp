// The help pages' fields and their save, without the window.
#include <gtest/gtest.h>

#include "setup/help_data.h"
#include "store/store.h"
#include "tests/help/help_record.h"
#include "tests/support/tables_test.h"

namespace {

using HelpTable = testsupport::TablesTest;

TEST(HelpPages, PageFieldsFollowLanguageAndSide) {
  const char* expected[10][2] = {{"TEXT1A", "TEXT1B"}, {"TEXT1C", "TEXT1D"}, {"TEXT2A", "TEXT2B"},
                                 {"TEXT2C", "TEXT2D"}, {"TEXT3A", "TEXT3B"}, {"TEXT3C", "TEXT3D"},
                                 {"TEXT4A", "TEXT4B"}, {"TEXT4C", "TEXT4D"}, {"TEXT5A", "TEXT5B"},
                                 {"TEXT5C", "TEXT5D"}};
  for (int p = 1; p <= 10; ++p) {
    EXPECT_EQ(setup::HelpPageFields(p).first, expected[p - 1][0]) << p;
    EXPECT_EQ(setup::HelpPageFields(p).second, expected[p - 1][1]) << p;
  }
}

// A table left without its record (a creation given up half-way) gets it
// from the first save.
TEST_F(HelpTable, SaveHelpMakesTheRecordOfATableThatHasNone) {
  db.DbCreate(dir + "HELP.DBF", store::HelpFields(), "DBFCDX", false);
  db.DbUseArea(true, "DBFCDX", dir + "HELP.DBF", "HELP", true);
  setup::cHelpText1 = "left";
  setup::cHelpText2 = "right";
  ASSERT_TRUE(setup::SAVE_HELP(db, 4));
  EXPECT_EQ(db.Get("HELP").LastRec(), 1u);
  auto rec = helptest::Record(db);
  EXPECT_EQ(rec[6], "left");
  EXPECT_EQ(rec[7], "right");
  rec[6] = rec[7] = "";
  EXPECT_EQ(rec, std::vector<std::string>(20, ""));
}

}  // namespace
