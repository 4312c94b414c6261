// Work areas: numbers, aliases, selection and closing.
#include <gtest/gtest.h>

#include "tests/dbf/tables.h"
#include "tests/support/child.h"

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and with
// no areas open.
struct AreasFixture : ::testing::Test {
  std::string dir = testsupport::MakeTempDir("areas");
  dbf::WorkAreas db;
  // The file is made through a separate set of areas that is gone on return, so it is closed again
  // and takes no area or alias in db.
  std::string Table(const std::string& name) {
    const std::string file = dir + name;
    dbf::WorkAreas maker;
    maker.DbCreate(file, {{"ID", 'N', 3, 0}}, "DBFCDX", false);
    return file;
  }
};

TEST_F(AreasFixture, OpensTakeTheLowestFreeAreaAndAliasesIgnoreCase) {
  const std::string a = Table("A.DBF"), b = Table("B.DBF"), c = Table("C.DBF");
  db.DbUseArea(true, "DBFCDX", a, "Alpha", true);
  db.DbUseArea(true, "DBFCDX", b, "", true);  // alias from the file stem
  // The driver name is accepted in lower case too.
  db.DbUseArea(true, "dbfcdx", c, "gamma", true);
  EXPECT_EQ(db.Select(), 3);
  EXPECT_EQ(db.Dbf(), "GAMMA");
  ASSERT_TRUE(db.DbSelectArea("b"));
  EXPECT_EQ(db.Select(), 2);
  // Find and Get reach the same area, but for an unknown alias Find returns null and Get throws.
  EXPECT_EQ(db.Find("ALPHA"), &db.Get("alpha"));
  EXPECT_EQ(db.Find("nothing"), nullptr);
  EXPECT_THROW(db.Get("nothing"), dbf::DbError);
  EXPECT_FALSE(db.DbSelectArea("nothing"));
  // A failed selection leaves the current area as it was.
  EXPECT_EQ(db.Select(), 2);

  db.DbCloseArea();  // area 2 is free again and stays selected
  EXPECT_FALSE(db.Used());
  EXPECT_EQ(db.Dbf(), "");
  EXPECT_THROW(db.Current(), dbf::DbError);
  db.DbUseArea(true, "DBFCDX", b, "Beta", true);
  // Area 3 is still in use, so the lowest free number is 2 and not the next one up, 4.
  EXPECT_EQ(db.Select(), 2);

  // An alias already in use is an error, whatever its case.
  EXPECT_THROW(db.DbUseArea(true, "DBFCDX", b, "ALPHA", true), dbf::DbError);
  // A refused open must not leave a new area selected.
  EXPECT_EQ(db.Select(), 2);
  EXPECT_THROW(db.DbUseArea(true, "DBFNTX", b, "X", true), dbf::DbError);

  // Opening in the current area replaces what it holds.
  db.DbSelectArea("alpha");
  // With false as first argument the table goes into the selected area, number 1, and the alias
  // ALPHA goes away with the table it named.
  db.DbUseArea(false, "DBFCDX", c, "Alpha2", true);
  EXPECT_EQ(db.Select(), 1);
  EXPECT_EQ(db.Dbf(), "ALPHA2");
  EXPECT_EQ(db.Find("ALPHA"), nullptr);

  db.DbCloseAll();
  EXPECT_EQ(db.Select(), 1);
  EXPECT_FALSE(db.Used());
  EXPECT_EQ(db.Find("BETA"), nullptr);
}

TEST_F(AreasFixture, EmptyAreaAndNumberedSelection) {
  // An area can be selected by number while it is empty; numbers start at 1, so 0 is an error.
  db.DbSelectArea(5);
  EXPECT_EQ(db.Select(), 5);
  EXPECT_FALSE(db.Used());
  EXPECT_EQ(db.Dbf(), "");
  EXPECT_THROW(db.DbSelectArea(0), dbf::DbError);
  db.DbUseArea(false, "DBFCDX", Table("X.DBF"), "X", true);
  EXPECT_EQ(db.Select(), 5);
  db.DbUseArea(true, "DBFCDX", Table("Y.DBF"), "Y", true);
  // Asking for a new area searches from 1 upwards, not onwards from the selected area 5.
  EXPECT_EQ(db.Select(), 1);
}

TEST_F(AreasFixture, FileNamesMatchWithoutRegardToCase) {
  Table("Samples3.dbf");
  db.DbUseArea(true, "DBFCDX", dir + "SAMPLES3.DBF", "SAMPLES3", true);
  ASSERT_TRUE(db.Used());
  // The path is the name found on disk, not the spelling passed in.
  EXPECT_EQ(db.Current().path(), dir + "Samples3.dbf");
  db.DbCloseAll();
  // Creating under another case replaces the existing file, not a second one.
  db.DbCreate(dir + "SAMPLES3.DBF", {{"ID", 'N', 5, 0}}, "DBFCDX", false);
  // Inode gives 0 for a name that does not exist, so no second file appeared under the upper-case
  // name.
  EXPECT_EQ(dbftest::Inode(dir + "SAMPLES3.DBF"), 0u);
  db.DbUseArea(true, "DBFCDX", dir + "samples3", "S", true);  // default extension
  // A width of 5 shows that the new structure was read; the replaced file had 3.
  EXPECT_EQ(db.Current().Field(1).len, 5);
}

TEST_F(AreasFixture, CreateChecksTheStructureBeforeTouchingTheDisk) {
  // The less obvious ones: a name of eleven characters, a number 3 wide with 2 decimals, which
  // leaves no digit before the point, and two names that differ only in case.
  const std::vector<std::vector<dbf::FieldDef>> bad = {
      {},
      {{"", 'C', 5, 0}},
      {{"ELEVENCHARS", 'C', 5, 0}},
      {{"A B", 'C', 5, 0}},
      {{"1A", 'C', 5, 0}},
      {{"A", 'C', 0, 0}},
      {{"A", 'C', 255, 0}},
      {{"A", 'N', 21, 0}},
      {{"A", 'N', 3, 2}},
      {{"A", 'X', 3, 0}},
      {{"A", 'C', 3, 0}, {"a", 'N', 3, 0}},
  };
  for (const auto& fields : bad) {
    EXPECT_THROW(db.DbCreate(dir + "BAD.DBF", fields), dbf::DbError) << fields.size();
    // The checks come before the file is made, so a refused structure leaves nothing behind.
    EXPECT_EQ(dbftest::Inode(dir + "BAD.DBF"), 0u);
  }
  // D, L and M have their fixed widths whatever is given.
  db.DbCreate(dir + "FIX.DBF", {{"D", 'D', 0, 0}, {"L", 'L', 3, 0}, {"M", 'm', 4, 0}});
  EXPECT_EQ(db.Current().Field(1).len, 8);
  EXPECT_EQ(db.Current().Field(2).len, 1);
  EXPECT_EQ(db.Current().Field(3).len, 10);
  // The type letter is stored in upper case even when given as 'm'.
  EXPECT_EQ(db.Current().Field(3).type, 'M');
}

TEST_F(AreasFixture, CreateIntoAMissingFolderIsARunTimeError) {
  EXPECT_THROW(db.DbCreate(dir + "nofolder/T.DBF", {{"ID", 'N', 3, 0}}), dbf::DbError);
  EXPECT_FALSE(db.Used());
}

}  // namespace
