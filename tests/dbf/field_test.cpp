// Field values: their stored text, the cut and clamp rules, blanks, and the
// errors of a wrong name, a wrong type or a write without the lock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/dbf/tables.h"
#include "tests/support/child.h"

namespace {

// With the one-byte delete flag in front, the fields start at these record offsets: NAME 1, N31 6,
// N1 9, N6 10, N82 16, WHEN 24, OK 32 and TAIL 33. Several tests below use 10, 24 and 32 as plain
// numbers, so a field added, moved or resized here shifts what they look at.
const std::vector<dbf::FieldDef> kFields = {
    {"NAME", 'C', 5, 0}, {"N31", 'N', 3, 1},  {"N1", 'N', 1, 0}, {"N6", 'N', 6, 0},
    {"N82", 'N', 8, 2},  {"WHEN", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"TAIL", 'C', 3, 0}};
// A 32-byte file header, one 32-byte descriptor for each of the eight fields and one end byte:
// 289. The 8 must follow the length of kFields.
constexpr uint32_t kHeaderLen = 32 + 32 * 8 + 1;

// A table with one record, locked in a shared open.
struct FieldFixture : ::testing::Test {
  std::string dir = testsupport::MakeTempDir("fields");
  std::string file = dir + "F.DBF";
  dbf::WorkAreas db;
  dbf::Area* a = nullptr;

  // The last argument of DbUseArea opens the table shared, where writes need a record lock.
  // DbAppend leaves the new record locked, so a test can call FieldPut at once without RLock.
  void SetUp() override {
    db.DbCreate(file, kFields, "DBFCDX", false);
    db.DbUseArea(true, "DBFCDX", file, "F", true);
    a = &db.Current();
    ASSERT_TRUE(a->DbAppend());
  }
  // The record's bytes as the file holds them.
  std::string Stored() {
    // The bytes are read through a second path, straight from the file, so the pending record has
    // to be committed first. The widths add up to 36, the flag included, and it is always the
    // first record that is cut out.
    a->DbCommit();
    return dbftest::ReadAll(file).substr(kHeaderLen, 1 + 5 + 3 + 1 + 6 + 8 + 8 + 1 + 3);
  }
};

struct NumberCase {
  const char* field;
  double value;
  const char* stored;
  double readBack;
};

TEST_F(FieldFixture, NumbersAreRightAlignedAndClampedToTheirWidth) {
  // A value is rounded to the field's decimals first. If the text is still too wide, the largest
  // number of that sign that fits is stored: in N31 123.0 gives "9.9", while -7.0 gives "-.9"
  // because the sign takes a byte. -0.5 would need four bytes there and loses its leading zero;
  // N82 has room, so -0.25 keeps it.
  const NumberCase cases[] = {
      {"N31", 1.0, "1.0", 1.0},
      {"N31", 9.94, "9.9", 9.9},
      {"N31", 9.96, "9.9", 9.9},  // rounds to 10.0, which does not fit
      {"N31", 123.0, "9.9", 9.9},
      {"N31", -0.5, "-.5", -0.5},
      {"N31", -7.0, "-.9", -0.9},
      {"N31", -0.01, "0.0", 0.0},  // no "-0.0"
      {"N1", 7.0, "7", 7.0},
      {"N1", 12.0, "9", 9.0},
      {"N1", -3.0, "0", 0.0},  // no negative fits one byte
      {"N1", 0.6, "1", 1.0},
      {"N6", 33450.0, " 33450", 33450.0},
      {"N6", -12345.0, "-12345", -12345.0},
      {"N6", -123456.0, "-99999", -99999.0},
      {"N6", 1e300, "999999", 999999.0},
      {"N6", std::numeric_limits<double>::infinity(), "999999", 999999.0},
      {"N6", -std::numeric_limits<double>::infinity(), "-99999", -99999.0},
      {"N6", std::nan(""), "     0", 0.0},
      {"N82", 1234.567, " 1234.57", 1234.57},
      {"N82", -0.25, "   -0.25", -0.25},
      {"N82", 123456.0, "99999.99", 99999.99},
      {"N82", -1e7, "-9999.99", -9999.99},
  };
  for (const NumberCase& c : cases) {
    // All cases write into the same record. The lock is asked for on each turn because the turn
    // before ended with a DbGoto, and the writes below throw without a lock.
    ASSERT_TRUE(a->RLock());
    a->FieldPut("NAME", std::string("guard"));
    a->FieldPut("TAIL", std::string("end"));
    a->FieldPut(c.field, c.value);
    const std::string rec = Stored();
    const int pos = a->FieldPos(c.field);
    size_t off = 1;
    // The sum starts at 1 to step over the delete flag. N82 is field 5, so 1 + 5 + 3 + 1 + 6 = 16.
    for (int i = 1; i < pos; ++i) off += size_t(a->Field(i).len);
    EXPECT_EQ(rec.substr(off, size_t(a->Field(pos).len)), c.stored) << c.field << " " << c.value;
    // The number comes back from the stored text and not from the double passed in: 9.96 reads as
    // 9.9. Exact comparison works because both sides are the double nearest to the same decimal
    // text.
    EXPECT_EQ(a->GetN(c.field), c.readBack) << c.field << " " << c.value;
    // Neighbours are never touched.
    EXPECT_EQ(rec.substr(1, 5), "guard");
    // TAIL is the last field, so its three bytes are the end of the record whatever lies before
    // it.
    EXPECT_EQ(rec.substr(rec.size() - 3), "end");
    a->DbGoto(1);
    EXPECT_EQ(a->GetN(c.field), c.readBack) << "after re-reading " << c.field;
  }
}

TEST_F(FieldFixture, TextIsCutOrPaddedToTheWidth) {
  a->FieldPut("NAME", std::string("abcdefgh"));
  a->FieldPut("TAIL", std::string("x"));
  EXPECT_EQ(Stored().substr(1, 5), "abcde");
  // Field names are found in any case.
  EXPECT_EQ(a->GetC("name"), "abcde");
  EXPECT_EQ(a->GetC("TAIL"), "x  ");
  // The length 3 is needed: built from the literal alone, the string would end at the NUL. Two
  // blanks then fill the five bytes.
  a->FieldPut("NAME", std::string("\xE9\0z", 3));  // 8-bit bytes and NUL kept
  EXPECT_EQ(a->GetC("NAME"), std::string("\xE9\0z  ", 5));
}

TEST_F(FieldFixture, DatesLogicalsAndBlanks) {
  // A new record is blank: numbers 0, dates empty, logicals false.
  EXPECT_EQ(a->GetN("N6"), 0.0);
  EXPECT_TRUE(a->GetD("WHEN").empty());
  EXPECT_FALSE(a->GetL("OK"));
  EXPECT_EQ(a->GetC("NAME"), "     ");
  // A blank numeric field still yields a double and not nil, so the type of the value follows the
  // field and not its contents.
  EXPECT_TRUE(std::holds_alternative<double>(a->FieldGet("N82")));

  a->FieldPut("WHEN", dbf::Date::FromYmd(2024, 2, 29));
  a->FieldPut("OK", true);
  std::string rec = Stored();
  EXPECT_EQ(rec.substr(24, 8), "20240229");
  EXPECT_EQ(rec.substr(32, 1), "T");
  EXPECT_EQ(a->GetD("WHEN"), dbf::Date::FromYmd(2024, 2, 29));
  EXPECT_EQ(std::get<dbf::Date>(a->FieldGet("WHEN")).Dtoc(), "29/02/2024");

  // An empty date is stored as eight spaces. Nil works for the other types too: the logical
  // becomes a space and not "F", and N6 becomes six spaces and not a right-aligned 0.
  a->FieldPut("WHEN", dbf::Date());
  a->FieldPut("OK", dbf::Value());  // nil blanks a field
  a->FieldPut("N6", dbf::Value());
  rec = Stored();
  EXPECT_EQ(rec.substr(24, 8), std::string(8, ' '));
  EXPECT_EQ(rec.substr(32, 1), " ");
  EXPECT_EQ(rec.substr(10, 6), std::string(6, ' '));
}

TEST(FieldText, LogicalAndNumberTextOfOtherTools) {
  // Bytes other tools store: y/t read true, '?' false; '+' signs, NULs.
  const std::string dir = testsupport::MakeTempDir("fields");
  const std::string file = dir + "F.DBF";
  {
    // The inner block ends the life of db, since the loop below patches the file from outside and
    // needs the appended record to be on disk.
    dbf::WorkAreas db;
    db.DbCreate(file, kFields);
    db.Current().DbAppend();
  }
  struct Case {
    char logical;
    const char* n6;
    bool l;
    double n;
  };
  // Leading zeros, a plus sign and trailing blanks are accepted in a number; NULs, blanks and
  // asterisks read as 0 without an error.
  const Case cases[] = {{'T', "    42", true, 42},  {'t', "  +4.5", true, 4.5},
                        {'Y', "-00012", true, -12}, {'y', "\0\0\0\0\0\0", true, 0},
                        {'F', "      ", false, 0},  {'?', "1.25  ", false, 1.25},
                        {'N', "***** ", false, 0}};
  for (const Case& c : cases) {
    std::string b = dbftest::ReadAll(file);
    // Exactly six bytes are copied, NULs included, so every n6 literal must have at least six. The
    // offsets 10 and 32 are those of N6 and OK within the record.
    b.replace(kHeaderLen + 10, 6, std::string(c.n6, 6));
    b[kHeaderLen + 32] = c.logical;
    dbftest::WriteAll(file, b);
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", file, "F", true);
    EXPECT_EQ(db.Current().GetL("OK"), c.l) << c.logical;
    EXPECT_EQ(db.Current().GetN("N6"), c.n) << std::string(c.n6, 6);
  }
}

TEST_F(FieldFixture, WrongNamesAndTypesAreRunTimeErrors) {
  EXPECT_THROW(a->GetC("NOPE"), dbf::DbError);
  EXPECT_THROW(a->FieldPut("NOPE", 1.0), dbf::DbError);
  EXPECT_THROW(a->FieldGet(""), dbf::DbError);
  EXPECT_THROW(a->GetN("NAME"), dbf::DbError);
  EXPECT_THROW(a->GetC("N6"), dbf::DbError);
  // Nothing is converted between types: text that looks like a number is refused by a numeric
  // field, and a number by a text or logical one.
  EXPECT_THROW(a->FieldPut("N6", std::string("12")), dbf::DbError);
  EXPECT_THROW(a->FieldPut("NAME", 12.0), dbf::DbError);
  EXPECT_THROW(a->FieldPut("OK", 1.0), dbf::DbError);
  // The first check has shown that this call throws; here only the message matters, which must
  // name both the table's file and the field.
  try {
    a->GetC("NOPE");
  } catch (const dbf::DbError& e) {
    EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("NOPE"), std::string::npos) << e.what();
  }
  // The lookups report a miss by value instead of throwing: 0 for an unknown name, an empty name
  // for a number outside 1 to 8.
  EXPECT_EQ(a->FieldPos("nope"), 0);
  EXPECT_EQ(a->FieldName(0), "");
  EXPECT_EQ(a->FieldName(9), "");
  EXPECT_EQ(a->FieldName(8), "TAIL");
}

TEST_F(FieldFixture, WritesNeedTheRecordLockInASharedOpen) {
  a->FieldPut("NAME", std::string("mine"));
  a->DbUnlock();
  EXPECT_THROW(a->FieldPut("NAME", std::string("nope")), dbf::DbError);
  EXPECT_THROW(a->DbDelete(), dbf::DbError);
  EXPECT_THROW(a->DbRecall(), dbf::DbError);
  a->DbGoto(1);
  // The refused write left no trace, neither in the record buffer nor in the file.
  EXPECT_EQ(a->GetC("NAME"), "mine ");
  ASSERT_TRUE(a->RLock());
  a->DbDelete();
  EXPECT_TRUE(a->Deleted());
  a->DbUnlock();
  a->DbGoto(2);  // end of file: no record to write
  EXPECT_TRUE(a->Eof());
  EXPECT_FALSE(a->RLock());
  EXPECT_THROW(a->FieldPut("NAME", std::string("x")), dbf::DbError);

  // An exclusive open needs no lock.
  db.DbCloseAll();
  db.DbUseArea(true, "DBFCDX", file, "F", false);
  // The area behind a was closed with the others, so the reopened table is reached through a new
  // reference.
  dbf::Area& ex = db.Current();
  ex.DbGoto(1);
  EXPECT_TRUE(ex.Deleted());
  ex.DbRecall();
  ex.FieldPut("N6", 5.0);
  ex.DbGoto(1);
  EXPECT_FALSE(ex.Deleted());
  EXPECT_EQ(ex.GetN("N6"), 5.0);
}

TEST_F(FieldFixture, EndOfFileReadsBlankFields) {
  a->FieldPut("NAME", std::string("full"));
  a->FieldPut("N6", 3.0);
  a->FieldPut("OK", true);
  a->DbGoto(99);
  EXPECT_TRUE(a->Eof());
  // Any number past the end lands one behind the last record: with one record, 99 becomes 2.
  EXPECT_EQ(a->RecNo(), 2u);
  EXPECT_EQ(a->GetC("NAME"), "     ");
  EXPECT_EQ(a->GetN("N6"), 0.0);
  EXPECT_FALSE(a->GetL("OK"));
  EXPECT_TRUE(a->GetD("WHEN").empty());
  EXPECT_FALSE(a->Deleted());
  a->DbGoto(1);
  EXPECT_EQ(a->GetC("NAME"), "full ");  // the move wrote the record first
}

TEST(Dates, CalendarAndTextForms) {
  using dbf::Date;
  // The count is the astronomers' Julian day number, which is 2451545 for 1 January 2000.
  EXPECT_EQ(Date::FromYmd(2000, 1, 1).julian(), 2451545);
  // A day that the calendar lacks gives an empty date and is not carried into the next month. 1900
  // is no leap year but 2000 is, as a century year must divide by 400.
  EXPECT_TRUE(Date::FromYmd(2023, 2, 29).empty());
  EXPECT_TRUE(Date::FromYmd(2023, 13, 1).empty());
  EXPECT_FALSE(Date::FromYmd(2000, 2, 29).empty());
  EXPECT_TRUE(Date::FromYmd(1900, 2, 29).empty());
  // The dashed form has eight characters like a good date, so checking the length alone would let
  // it through.
  for (const char* bad : {"        ", "2024021", "2024-2-1", "20241301", "abcdefgh"})
    EXPECT_TRUE(Date::FromDtos(bad).empty()) << bad;
  const Date d = Date::FromDtos("19991231");
  EXPECT_EQ(d.year(), 1999);
  EXPECT_EQ(d.month(), 12);
  EXPECT_EQ(d.day(), 31);
  EXPECT_EQ(Date::FromJulian(d.julian() + 1).Dtos(), "20000101");
  EXPECT_EQ(Date().Dtos(), "        ");
  EXPECT_EQ(Date().Dtoc(), "  /  /    ");
  EXPECT_LT(Date::FromDtos("20240101"), Date::FromDtos("20240102"));
}

}  // namespace
