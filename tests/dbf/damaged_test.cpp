// Damaged or missing files: every failure is a DbError that names the file,
// never a crash, and the files stay as they were.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "tests/dbf/tables.h"
#include "tests/support/child.h"

namespace {

using dbftest::ReadAll;
using dbftest::WriteAll;

// A memo field stores a block number as 10 characters of text in the record; the memo itself lies
// in the FPT file.
const std::vector<dbf::FieldDef> kFields = {{"ID", 'N', 4, 0}, {"CODE", 'M', 10, 0}};
constexpr size_t kHeaderLen = 32 + 64 + 1;
// One byte for the deletion mark, 4 for ID and 10 for CODE, so CODE begins at offset 5 of a
// record. The tests use that offset to overwrite memo references.
constexpr size_t kRecLen = 15;

// Each test gets its own folder with a good table to damage. The paths are built from dir, which
// must therefore stay declared before them.
struct DamageFixture : ::testing::Test {
  std::string dir = testsupport::MakeTempDir("damage");
  std::string file = dir + "T.DBF";
  std::string fpt = dir + "T.FPT";

  // Three records with memos.
  void SetUp() override {
    // The work areas close when SetUp returns, so the tests change finished files that nobody
    // holds open.
    dbf::WorkAreas db;
    db.DbCreate(file, kFields);
    for (int i = 1; i <= 3; ++i) {
      db.Current().DbAppend();
      db.Current().FieldPut("ID", double(i));
      db.Current().FieldPut("CODE", "memo " + std::to_string(i));
    }
  }

  // Opens the table and reads every record with its memo; returns the error
  // message, "" when all went well.
  std::string OpenAndReadAll() {
    // Only DbError is turned into a message; another exception would escape and fail the test. The
    // work areas live inside the try block, so the files are closed again before the caller
    // compares them.
    try {
      dbf::WorkAreas db;
      db.DbUseArea(true, "DBFCDX", file, "T", true);
      if (db.NetErr()) return "neterr";
      dbf::Area& a = db.Current();
      // The values are thrown away. Reading them matters because a bad memo reference or length
      // may show only when its memo is fetched.
      for (a.DbGoTop(); !a.Eof(); a.DbSkip()) {
        a.GetN("ID");
        a.GetC("CODE");
        a.DbRecordInfo9();
      }
      a.DbGoBottom();
      return "";
    } catch (const dbf::DbError& e) {
      return e.what();
    }
  }
  void ExpectErrorNaming(const std::string& name, const std::string& words) {
    const std::string bytes = ReadAll(file), memo = ReadAll(fpt);
    const std::string msg = OpenAndReadAll();
    EXPECT_NE(msg.find(name), std::string::npos) << msg;
    EXPECT_NE(msg.find(words), std::string::npos) << msg;
    EXPECT_EQ(ReadAll(file), bytes);
    // One test deletes the memo file, and then there may be nothing to compare.
    if (access(fpt.c_str(), F_OK) == 0) {
      EXPECT_EQ(ReadAll(fpt), memo);
    }
  }
};

TEST_F(DamageFixture, TruncatedHeader) {
  WriteAll(file, ReadAll(file).substr(0, 20));
  ExpectErrorNaming(file, "truncated table header");
  WriteAll(file, std::string());
  ExpectErrorNaming(file, "truncated table header");
}

TEST_F(DamageFixture, FieldListCutOff) {
  // The fixed 32 bytes are whole here, but the first field descriptor, bytes 32 to 63, breaks off.
  WriteAll(file, ReadAll(file).substr(0, 60));
  ExpectErrorNaming(file, "truncated table header");
}

TEST_F(DamageFixture, MemoPointerPastTheEndOfTheMemoFile) {
  std::string b = ReadAll(file);
  // This is the CODE field of the second record, at 97 + 15 + 5 = 117. The new text is 10
  // characters long as well, so nothing after it moves.
  b.replace(kHeaderLen + kRecLen + 5, 10, "    123456");
  WriteAll(file, b);
  ExpectErrorNaming(fpt, "memo block 123456");
}

TEST_F(DamageFixture, MemoLengthPastTheEndOfTheMemoFile) {
  std::string m = ReadAll(fpt);
  // The length is stored high byte first in bytes 4 to 7 of the memo block, so this one byte adds
  // 0x7F000000.
  m[512 + 4] = char(0x7F);  // the first memo claims about 2 GB
  WriteAll(fpt, m);
  ExpectErrorNaming(fpt, "runs past the end");
}

TEST_F(DamageFixture, MemoReferenceThatIsNotANumber) {
  std::string b = ReadAll(file);
  b.replace(kHeaderLen + 5, 10, "   12ab   ");
  // The reference itself is unreadable, so the error names the table and not the memo file.
  WriteAll(file, b);
  ExpectErrorNaming(file, "damaged memo reference");
}

TEST_F(DamageFixture, MissingOrTruncatedMemoFile) {
  ASSERT_EQ(unlink(fpt.c_str()), 0);
  ExpectErrorNaming(fpt, "memo file missing");
  // 100 bytes are less than the 512-byte header; 512 zero bytes are a whole header, but one with a
  // block size of 0.
  WriteAll(fpt, std::string(100, '\0'));
  ExpectErrorNaming(fpt, "truncated memo file header");
  WriteAll(fpt, std::string(512, '\0'));
  ExpectErrorNaming(fpt, "block size 0");
}

TEST_F(DamageFixture, DamagedDescriptors) {
  const std::string good = ReadAll(file);
  struct Case {
    size_t at;
    char value;
    const char* words;
  };
  const Case cases[] = {
      {32 + 16, 0, "damaged field descriptor 1"},  // width 0
      {32 + 32 + 16, char(200), "fields need"},    // wider than the record
      {32, 0, "damaged field descriptor 1"},       // no name
      {10, 1, "damaged table header"},             // record length 1
      {8, 40, "damaged table header"},             // header length too small
  };
  for (const Case& c : cases) {
    std::string b = good;
    b[c.at] = c.value;
    // Both lengths take two bytes, low byte first. Clearing the high byte makes the value exactly
    // 1 or 40.
    if (c.at == 10) b[11] = 0;
    if (c.at == 8) b[9] = 0;
    WriteAll(file, b);
    ExpectErrorNaming(file, c.words);
  }
  WriteAll(file, good);
  // The undamaged bytes read without error, so each failure above came from its one changed value.
  EXPECT_EQ(OpenAndReadAll(), "");
}

TEST_F(DamageFixture, EveryTruncationIsAnErrorOrAShorterTable) {
  // Cut the table and the memo file at every length: each open either
  // fails with DbError or reads what is left; nothing crashes. A table cut
  // after its header holds the whole records that are left.
  const std::string table = ReadAll(file), memo = ReadAll(fpt);
  for (size_t n = 0; n < table.size(); ++n) {
    WriteAll(file, table.substr(0, n));
    const std::string msg = OpenAndReadAll();
    if (n < kHeaderLen) {
      EXPECT_NE(msg, "") << n;
    } else {
      EXPECT_EQ(msg, "") << n;
      dbf::WorkAreas db;
      db.DbUseArea(true, "DBFCDX", file, "T", true);
      // A partial record does not count: at n = 120 there are 23 bytes after the header, which is
      // one record of 15 and a rest.
      EXPECT_EQ(db.Current().LastRec(), (n - kHeaderLen) / kRecLen) << n;
    }
    if (!msg.empty()) {
      EXPECT_NE(msg.find(file), std::string::npos) << msg;
    }
  }
  // The loop left the table one byte short, and the memo cuts below need it whole.
  WriteAll(file, table);
  const size_t lastMemoEnd = 512 + 2 * 64 + 8 + 6;  // "memo 3" in the third block
  for (size_t n = 0; n < memo.size(); n += 7) {
    WriteAll(fpt, memo.substr(0, n));
    const std::string msg = OpenAndReadAll();
    // The last memo ends at 654. A shorter file has lost part of it and must fail; past that only
    // the rest of the block is gone, and either outcome is accepted.
    if (n < lastMemoEnd) {
      EXPECT_NE(msg, "") << n;
    }
    if (!msg.empty()) {
      EXPECT_NE(msg.find(fpt), std::string::npos) << msg;
    }
  }
}

TEST_F(DamageFixture, MemoWritesIntoADamagedMemoFileAreRefused) {
  // Each damage: a clear error naming the memo file, before or when a memo
  // is written, and both files exactly as they were.
  struct Case {
    const char* what;
    std::function<void(std::string& table, std::string& memo)> damage;
    const char* words;
  };
  // In the memo header, bytes 0 to 3 hold the next free block and 6 to 7 the block size, high byte
  // first. Block 3 of 64 bytes would start at 192, inside the 512-byte header.
  const Case cases[] = {
      {"next free block past the end (the file was cut short)",
       [](std::string&, std::string& m) { m[3] = char(m[3] + 5); }, "next free block"},
      {"block size 0", [](std::string&, std::string& m) { m[6] = m[7] = 0; }, "block size 0"},
      {"block size far beyond the format's",
       [](std::string&, std::string& m) { m[6] = char(0xFF), m[7] = char(0xFF); },
       "block size 65535"},
      {"block size 32768", [](std::string&, std::string& m) { m[6] = char(0x80), m[7] = 0; },
       "block size 32768"},
      {"a memo pointer into the header",
       [](std::string& t, std::string&) { t.replace(kHeaderLen + kRecLen + 5, 10, "         3"); },
       "inside the header"},
  };
  const std::string table = ReadAll(file), memo = ReadAll(fpt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string t = table, m = memo;
    c.damage(t, m);
    WriteAll(file, t);
    WriteAll(fpt, m);
    // This stays empty when nothing throws, and the searches below then fail.
    std::string msg;
    try {
      dbf::WorkAreas db;
      db.DbUseArea(true, "DBFCDX", file, "T", true);
      dbf::Area& a = db.Current();
      a.DbGoto(2);
      ASSERT_TRUE(a.RLock());
      // 300 bytes do not fit the 64-byte block of the old memo, so the write needs new blocks. The
      // change to ID must not reach the table either.
      a.FieldPut("CODE", std::string(300, 'n'));
      a.FieldPut("ID", 42.0);
      a.DbUnlock();
    } catch (const dbf::DbError& e) {
      msg = e.what();
    }
    EXPECT_NE(msg.find(fpt), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.words), std::string::npos) << msg;
    EXPECT_EQ(ReadAll(file), t);
    EXPECT_EQ(ReadAll(fpt), m);
  }
}

TEST(Damage, MissingTableIsARunTimeError) {
  const std::string dir = testsupport::MakeTempDir("damage");
  dbf::WorkAreas db;
  // A missing file throws, while NetErr stays false and no area is left in use.
  EXPECT_THROW(db.DbUseArea(true, "DBFCDX", dir + "NONE.DBF", "X", true), dbf::DbError);
  EXPECT_FALSE(db.NetErr());
  EXPECT_FALSE(db.Used());
}

TEST(Damage, ReadOnlyFileIsRefusedAsNetErr) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const std::string dir = testsupport::MakeTempDir("damage");
  dbf::WorkAreas db;
  db.DbCreate(dir + "RO.DBF", {{"ID", 'N', 3, 0}}, "DBFCDX", false);
  chmod((dir + "RO.DBF").c_str(), 0444);
  // The open asks for write access, which the file mode denies. This refusal does not throw, so a
  // caller has to ask NetErr before using the area.
  db.DbUseArea(true, "DBFCDX", dir + "RO.DBF", "RO", true);
  EXPECT_TRUE(db.NetErr());
  EXPECT_FALSE(db.Used());
}

}  // namespace
