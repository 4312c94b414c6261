// The tables of the system written by DbCreate and read back, checked byte
// for byte against their record layouts.
#include <gtest/gtest.h>

#include "tests/dbf/tables.h"
#include "tests/support/child.h"

namespace {

using dbftest::Le16;
using dbftest::Le32;
using dbftest::ReadAll;

struct LayoutCase {
  const char* name;
  std::vector<dbf::FieldDef> (*fields)();
  // Goes together with memo: 0xF5 marks a FoxPro table that has a memo file, 0x03 a plain table
  // without one.
  unsigned char version;
  // Must equal 32 + 32 * fields + 1. The 11 fields of SAMPLES1 give 385, the 20 of HELP 673 and
  // the 220 of SYSTEM 7073.
  uint32_t headerLen;
  uint32_t recLen;
  bool memo;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, HeaderAndDescriptorsAreGenuineDbase3) {
  const LayoutCase& c = GetParam();
  const std::string dir = testsupport::MakeTempDir("layout");
  const std::string file = dir + c.name + std::string(".DBF");
  const auto fields = c.fields();
  dbf::WorkAreas db;
  // The fourth argument keeps the new table open, here under the alias "DB". It is open for this
  // user alone, as the check on shared() shows.
  db.DbCreate(file, fields, "DBFCDX", true, "DB");
  EXPECT_EQ(db.Dbf(), "DB");
  EXPECT_FALSE(db.Current().shared());
  db.DbCloseAll();

  const std::string b = ReadAll(file);
  // A table without records is its header and one end-of-file byte.
  ASSERT_EQ(b.size(), c.headerLen + 1);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), c.version);
  EXPECT_GE(static_cast<unsigned char>(b[1]), 100);  // years since 1900
  EXPECT_EQ(Le32(b, 4), 0u);
  EXPECT_EQ(Le16(b, 8), c.headerLen);
  EXPECT_EQ(Le16(b, 10), c.recLen);
  EXPECT_EQ(b[28], 0);
  EXPECT_EQ(b[29], 0x03);  // Windows-1252
  // Starts at 1 because the delete flag is byte 0 of each record. After the loop it has passed
  // every field and must equal the record length.
  uint32_t offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string d = b.substr(32 + 32 * i, 32);
    std::string upper = fields[i].name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string name(11, '\0');
    // The buffer keeps its 11 bytes: the name replaces the first ones and the rest stay NUL, which
    // is how a descriptor pads names.
    name.replace(0, upper.size(), upper);
    EXPECT_EQ(d.substr(0, 11), name) << i;
    EXPECT_EQ(d[11], fields[i].type) << upper;
    EXPECT_EQ(Le32(d, 12), offset) << upper;
    EXPECT_EQ(static_cast<unsigned char>(d[16]), fields[i].len) << upper;
    EXPECT_EQ(static_cast<unsigned char>(d[17]), fields[i].dec) << upper;
    // The descriptor's remaining 14 bytes must be zero, so no stray memory may get into the file.
    EXPECT_EQ(d.substr(18), std::string(14, '\0')) << upper;
    offset += static_cast<uint32_t>(fields[i].len);
  }
  EXPECT_EQ(offset, c.recLen);
  EXPECT_EQ(b[c.headerLen - 1], 0x0D);
  EXPECT_EQ(b[c.headerLen], 0x1A);

  const std::string fpt = dir + c.name + std::string(".FPT");
  if (c.memo) {
    const std::string m = ReadAll(fpt);
    ASSERT_EQ(m.size(), 512u);
    // Block numbers count from the start of the file, so block 8 of 64 bytes begins at 512, right
    // behind the header. The memo file stores its numbers big-endian, unlike the table.
    EXPECT_EQ(dbftest::Be32(m, 0), 8u);   // first free block
    EXPECT_EQ(dbftest::Be32(m, 4), 64u);  // block size
    EXPECT_EQ(m.substr(8), std::string(504, '\0'));
  } else {
    // An inode of 0 is taken to mean that no such file exists: a table without memo fields must
    // not create one.
    EXPECT_EQ(dbftest::Inode(fpt), 0u);
  }

  // Read back: the same structure, names upper case, an empty table.
  db.DbUseArea(true, "DBFCDX", file, "", true);
  ASSERT_FALSE(db.NetErr());
  dbf::Area& a = db.Current();
  // With an empty alias the area is named after the file, without its folder and extension.
  EXPECT_EQ(db.Dbf(), c.name);
  ASSERT_EQ(a.FCount(), static_cast<int>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(a.Field(int(i) + 1).len, fields[i].len);
    // The lookup uses the names as given, although the header holds them in upper case.
    EXPECT_EQ(a.FieldPos(fields[i].name), int(i) + 1);
  }
  EXPECT_EQ(a.LastRec(), 0u);
  EXPECT_TRUE(a.Eof());
  // An empty table is at its beginning and at its end at once.
  EXPECT_TRUE(a.Bof());
}

// The lambda turns the table's name into the last part of the test's name; gtest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Tables, Layouts,
    ::testing::Values(LayoutCase{"SAMPLES1", dbftest::CollectionFields, 0xF5, 385, 234, true},
                      LayoutCase{"HELP", dbftest::HelpFields, 0xF5, 673, 201, true},
                      LayoutCase{"SYSTEM", dbftest::SystemFields, 0x03, 7073, 3077, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The settings record: field offsets of the layout, and its defaults stored
// in file form.
TEST(SystemTable, OffsetsFollowTheLayout) {
  const auto fields = dbftest::SystemFields();
  ASSERT_EQ(fields.size(), 220u);
  std::vector<uint32_t> offsets;
  uint32_t at = 1;
  // The offsets are summed from the declared widths alone, so they are a second source beside what
  // the engine writes into the header.
  for (const auto& f : fields) {
    offsets.push_back(at);
    at += static_cast<uint32_t>(f.len);
  }
  struct Start {
    const char* field;
    int number;
    uint32_t offset;
  };
  // Each row holds a field, its number counted from 1 and its offset in the record. CDBRUSH starts
  // at 22 and is 20 wide, so NBSCOLOR follows at 42. The last row, 3076, is the final byte of a
  // 3077-byte record.
  const Start starts[] = {
      {"NDSTYLE", 1, 1},         {"NDCOLORF", 2, 2},        {"NDCOLORB", 3, 10},
      {"NDGRADPOS", 4, 18},      {"LDDIRECT", 5, 21},       {"CDBRUSH", 6, 22},
      {"NBSCOLOR", 7, 42},       {"NBRCOLOR1", 8, 50},      {"NFVALUE1", 14, 98},
      {"LVELMOUPD", 19, 138},    {"NRECORDS1", 20, 139},    {"LFUPDATE", 27, 160},
      {"NFWHDIR", 28, 161},      {"CFWHDIR1", 29, 162},     {"CEDITDIR", 34, 312},
      {"NORDER1", 35, 362},      {"NTVELMO1", 42, 369},     {"NTRECORD1", 49, 376},
      {"NNEWAPP1", 56, 404},     {"NSTOPIC1", 63, 411},     {"NETOPIC1", 70, 453},
      {"NSSTOPIC1", 77, 495},    {"NESTOPIC1", 84, 537},    {"CAUTHOR1_1", 91, 579},
      {"CAUTHOR3_5", 129, 1529}, {"CAUTHOR9_7", 153, 2129}, {"NAUTHPOS1", 154, 2154},
      {"NSAMPLE", 161, 2161},    {"NTSELECT1", 162, 2162},  {"NFSELECT", 169, 2169},
      {"CTFILTER11", 170, 2170}, {"CTFILTER21", 177, 2310}, {"CLANG1", 184, 2450},
      {"CLANG2", 185, 2490},     {"CLANG30", 213, 3050},    {"NTFILTER1", 214, 3070},
      {"NTFILTER7", 220, 3076}};

  const std::string dir = testsupport::MakeTempDir("system");
  dbf::WorkAreas db;
  db.DbCreate(dir + "SYSTEM.DBF", fields);
  dbf::Area& a = db.Current();
  // The table is still open here, so this also requires DbCreate to have written the descriptors
  // to the file already.
  const std::string header = ReadAll(dir + "SYSTEM.DBF");
  for (const Start& s : starts) {
    EXPECT_EQ(a.FieldPos(s.field), s.number) << s.field;
    EXPECT_EQ(offsets[size_t(s.number) - 1], s.offset) << s.field;
    // The number counts from 1 and the descriptors from 0. For CDBRUSH, number 6, the descriptor
    // begins at 32 + 32 * 5 = 192 and its offset value at 204.
    EXPECT_EQ(Le32(header, 32 + 32 * size_t(s.number - 1) + 12), s.offset) << s.field;
  }
}

TEST(SystemTable, DefaultsAreStoredInFileForm) {
  const std::string dir = testsupport::MakeTempDir("system");
  const std::string file = dir + "SYSTEM.DBF";
  {
    dbf::WorkAreas db;
    db.DbCreate(file, dbftest::SystemFields());
    db.DbCloseArea();
    db.DbUseArea(true, "DBFCDX", file, "SYSTEM", true);
    // An alias is found in any case, like the field names used below.
    dbf::Area& a = db.Get("system");
    ASSERT_TRUE(a.DbAppend());
    ASSERT_TRUE(a.RLock());
    a.FieldPut("nDStyle", 3.0);
    a.FieldPut("NDCOLORF", 16371319.0);
    a.FieldPut("nDGradPos", 1.0);
    a.FieldPut("lDDirect", true);
    a.FieldPut("cDBrush", std::string("MARBLE.bmp"));
    // Fills 14 fields, the first and the last group of seven; the groups between stay blank apart
    // from CAUTHOR3_5.
    for (int n = 1; n <= 7; ++n)
      for (int k : {1, 9})
        a.FieldPut("cAuthor" + std::to_string(k) + "_" + std::to_string(n), std::string("*.*"));
    a.FieldPut("CAUTHOR3_5", std::string("someone"));
    a.FieldPut("NTRECORD1", 1.0);
    // The commit brings the record and the new record count into the file, both of which are
    // checked in its bytes below.
    a.DbCommit();
    a.DbUnlock();
  }
  const std::string b = ReadAll(file);
  // Header, one record and the end-of-file byte, 10151 in all. An end byte left behind from the
  // empty table would make it longer or shift the record.
  ASSERT_EQ(b.size(), 7073u + 3077u + 1u);
  EXPECT_EQ(Le32(b, 4), 1u);
  const std::string rec = b.substr(7073, 3077);
  // A space in the flag byte means that the record is not deleted.
  EXPECT_EQ(rec[0], ' ');
  EXPECT_EQ(rec.substr(1, 1), "3");
  EXPECT_EQ(rec.substr(2, 8), "16371319");
  EXPECT_EQ(rec.substr(10, 8), std::string(8, ' '));  // never written: blank
  EXPECT_EQ(rec.substr(18, 3), "1.0");
  EXPECT_EQ(rec.substr(21, 1), "T");
  EXPECT_EQ(rec.substr(22, 20), "MARBLE.bmp          ");
  // Numbers are padded on the left, while the texts around them are padded on the right.
  EXPECT_EQ(rec.substr(376, 4), "   1");
  EXPECT_EQ(rec.substr(1529, 25), "someone" + std::string(18, ' '));
  EXPECT_EQ(rec.substr(579, 25), "*.*" + std::string(22, ' '));
  EXPECT_EQ(b.back(), 0x1A);

  // A second set of work areas opens the file anew, so these values come from disk and not from
  // the buffers of the first.
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", file, "SYSTEM", true);
  dbf::Area& a = db.Current();
  a.DbGoTop();
  EXPECT_EQ(a.GetN("NDGRADPOS"), 1.0);
  EXPECT_TRUE(a.GetL("LDDIRECT"));
  // This field and the next two were never written: their blanks read as false, 0 and a text of
  // full width.
  EXPECT_FALSE(a.GetL("LVELMOUPD"));
  EXPECT_EQ(a.GetN("NFVALUE3"), 0.0);
  EXPECT_EQ(a.GetC("CTFILTER12"), std::string(20, ' '));
  EXPECT_EQ(a.GetC("cAuthor9_4"), "*.*" + std::string(22, ' '));
  // Names built at run time, any case.
  const int n = 5;
  EXPECT_EQ(a.GetC("cauthor" + std::to_string(3) + "_" + std::to_string(n)),
            "someone" + std::string(18, ' '));
}

}  // namespace
