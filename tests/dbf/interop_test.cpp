// Our tables read by an independent reader (Debian's python3-dbfread and
// python3-dbf), and a FoxPro table written by python3-dbf read here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "tests/dbf/tables.h"
#include "tests/support/child.h"

namespace {

// Debian's interpreter first: the modules come as Debian packages.
std::string Python() {
  // The fallback name has no path, so the shell looks it up in PATH.
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The exit status decides: Python ends with 0 only if the import worked. A missing interpreter
// gives a non-zero status as well, so the tests are skipped in that case too.
bool HasModule(const std::string& module) {
  const std::string cmd = Python() + " -c 'import " + module + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs a Python script with arguments; returns its standard output.
std::string RunPython(const std::string& dir, const std::string& script,
                      const std::vector<std::string>& args, int* code) {
  const std::string path = dir + "script.py";
  dbftest::WriteAll(path, script);
  std::string cmd = Python() + " " + path;
  for (const auto& a : args) cmd += " '" + a + "'";
  // Standard error goes to its own file, since a warning mixed into the output would be parsed as
  // a line of the dump.
  cmd += " 2>" + dir + "stderr.txt";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *code = pclose(p);
  // A failed script's error text joins the result, so the ASSERT on the exit code in the callers
  // can print it.
  if (*code != 0) out += dbftest::ReadAll(dir + "stderr.txt");
  return out;
}

// Prints "recno<TAB>field<TAB>kind<TAB>value" for every field of every
// record; text as hex of its Windows-1252 bytes.
const char* kDumpWithDbfread = R"PY(
import sys, datetime
from dbfread import DBF
def show(v):
    if v is None: return 'none', ''
    if isinstance(v, bool): return 'bool', str(v)
    if isinstance(v, (int, float)): return 'num', repr(float(v))
    if isinstance(v, datetime.date): return 'date', v.strftime('%Y%m%d')
    if isinstance(v, bytes): return 'text', v.hex()
    return 'text', v.encode('cp1252', 'surrogateescape').hex()
t = DBF(sys.argv[1], encoding='cp1252', char_decode_errors='surrogateescape')
# Live records first, then the deleted ones, each numbered in file order.
n = 0
for tag, records in (('L', t.records), ('D', t.deleted)):
    i = 0
    for rec in records:
        i += 1
        n += 1
        for k, v in rec.items():
            kind, text = show(v)
            print('%s%d\t%s\t%s\t%s' % (tag, i, k, kind, text))
print('count\t%d' % n)
)PY";

// Here records carry their plain position instead of an "L" or "D" number. The bool test stands
// before the number test because a Python bool is also an int. The rstrip hits memos as well,
// which ExpectSameValues compares whole, so a memo ending in a space would not match.
const char* kDumpWithDbf = R"PY(
import sys, datetime, dbf
t = dbf.Table(sys.argv[1], codepage='cp1252')
t.open(dbf.READ_ONLY)
n = 0
for rec in t:
    n += 1
    for k in t.field_names:
        v = rec[k]
        if v is None: kind, text = 'none', ''
        elif isinstance(v, bool): kind, text = 'bool', str(v)
        elif isinstance(v, (int, float)): kind, text = 'num', repr(float(v))
        elif isinstance(v, datetime.date): kind, text = 'date', v.strftime('%Y%m%d')
        else: kind, text = 'text', v.rstrip(' ').encode('cp1252', 'surrogateescape').hex()
        print('%d\t%s\t%s\t%s' % (n, k.upper(), kind, text))
print('count\t%d' % n)
t.close()
)PY";

// Gives the same lower-case form as Python's hex(): byte E9 becomes "e9". The loop takes unsigned
// bytes, because a negative char would index outside the digits.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// GetC returns a text field padded to its full width, while the dumps hold trimmed text; both
// blanks and NULs are taken off the end.
std::string RStrip(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Compares the other reader's dump with what the engine reads. Records are
// named by number, or "L<i>" / "D<i>" for the i-th live or deleted record.
void ExpectSameValues(const std::string& dump, const std::string& file) {
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", file, "T", true);
  ASSERT_FALSE(db.NetErr());
  dbf::Area& a = db.Current();
  std::vector<uint32_t> live, deleted;
  // One pass sorts the record numbers into two lists, each in file order. If record 4 of 5 is
  // deleted, live is 1, 2, 3, 5 and deleted is 4, so "L4" means record 5 and "D1" record 4.
  for (a.DbGoTop(); !a.Eof(); a.DbSkip()) (a.Deleted() ? deleted : live).push_back(a.RecNo());
  auto recno = [&](const std::string& id) -> uint32_t {
    if (id[0] == 'L' || id[0] == 'D') {
      const auto& list = id[0] == 'L' ? live : deleted;
      const size_t i = std::stoul(id.substr(1));
      // The ids count from 1. An index outside the list gives 0, which is no record's number.
      return i >= 1 && i <= list.size() ? list[i - 1] : 0;
    }
    return static_cast<uint32_t>(std::stoul(id));
  };
  std::istringstream in(dump);
  std::string line;
  size_t values = 0;
  // Set by the count line at the end of the dump; without it, a dump that stops early could pass
  // for a complete one.
  bool counted = false;
  while (std::getline(in, line)) {
    std::vector<std::string> p;
    std::istringstream ls(line);
    // An empty value leaves nothing after the last tab, and getline then yields no fourth part.
    // "L3", "DATE", "none" is thus a full line of three parts, and the value is taken as empty.
    for (std::string part; std::getline(ls, part, '\t');) p.push_back(part);
    if (p.size() == 2 && p[0] == "count") {
      EXPECT_EQ(std::stoul(p[1]), a.LastRec()) << file;
      counted = true;
      continue;
    }
    ASSERT_GE(p.size(), 3u) << line;
    const std::string value = p.size() > 3 ? p[3] : "";
    a.DbGoto(recno(p[0]));
    ASSERT_FALSE(a.Eof()) << line;
    const std::string& name = p[1];
    const char type = a.Field(a.FieldPos(name)).type;
    const std::string what = file + " record " + p[0] + " " + name;
    ++values;
    switch (type) {
      case 'C':
        EXPECT_EQ(p[2], "text") << what;
        EXPECT_EQ(value, Hex(RStrip(a.GetC(name)))) << what;
        break;
      case 'M':
        // "None" from the reader stands for a memo that was never written, which the engine reads
        // as an empty text. Other memos are compared whole, trailing bytes included.
        if (p[2] == "none")
          EXPECT_EQ(a.GetC(name), "") << what;
        else
          EXPECT_EQ(value, Hex(a.GetC(name))) << what;
        break;
      case 'N':
        // A blank number is None over there and 0 here. Otherwise equality is exact, since
        // Python's repr of a float reads back as the same double.
        if (p[2] == "none")
          EXPECT_EQ(a.GetN(name), 0.0) << what;
        else
          EXPECT_EQ(std::strtod(value.c_str(), nullptr), a.GetN(name)) << what;
        break;
      case 'D':
        if (p[2] == "none")
          EXPECT_TRUE(a.GetD(name).empty()) << what;
        else
          EXPECT_EQ(value, a.GetD(name).Dtos()) << what;
        break;
      case 'L':
        // A blank logical comes as none and counts as false, so only a real True must match a true
        // GetL.
        EXPECT_EQ(p[2] == "bool" && value == "True", a.GetL(name)) << what;
        break;
      default:
        ADD_FAILURE() << what << " has type " << type;
    }
  }
  EXPECT_TRUE(counted) << dump;
  // Each field of each record must have had its line, so a reader that leaves something out fails
  // here. ALLTYPES, with 4 records of 6 fields, needs 24.
  EXPECT_EQ(values, size_t(a.LastRec()) * size_t(a.FCount())) << file;
}

struct InteropFixture : ::testing::Test {
  std::string dir = testsupport::MakeTempDir("interop");

  // Our tables: a collection, the settings and a table of every type with
  // awkward values.
  std::vector<std::string> WriteOurTables() {
    dbf::WorkAreas db;
    db.DbCreate(dir + "SAMPLES1.DBF", dbftest::CollectionFields());
    dbf::Area& s = db.Current();
    for (int i = 1; i <= 5; ++i) {
      s.DbAppend();
      s.FieldPut("TOPICNO", double(33450 + i));
      s.FieldPut("VELMO", double(i));
      s.FieldPut("T_DELETE", double(i % 2 * 2));
      // Record 3 keeps a blank date and, further down, record 2 an empty memo, so the readers meet
      // missing values between filled ones.
      if (i != 3) s.FieldPut("DATE", dbf::Date::FromYmd(2020 + i, i, 10 + i));
      s.FieldPut("AUTHOR", std::string("Autor \xE9\xFC\xDF ") + std::to_string(i));
      s.FieldPut("LIKE", double(i % 5));
      s.FieldPut("TOPIC", std::string(80, char('A' + i)));  // cut to 65
      s.FieldPut("LINK", std::string("http://localhost/viewtopic.php?t=") + std::to_string(i));
      if (i != 2)
        s.FieldPut("CODE", "// sample " + std::to_string(i) + "\r\nfunction Main()\r\n" +
                               std::string(size_t(i) * 50, '\t') + "return nil\r\n");
      // The delete mark is set after the fields are written. It gives the dump of dbfread one "D"
      // record, with live ones on both sides of it.
      if (i == 4) s.DbDelete();
    }
    db.DbCloseArea();
    db.DbCreate(dir + "SYSTEM.DBF", dbftest::SystemFields());
    dbf::Area& y = db.Current();
    y.DbAppend();
    y.FieldPut("NDGRADPOS", 1.0);
    y.FieldPut("LDDIRECT", true);
    y.FieldPut("NDCOLORF", 16371319.0);
    y.FieldPut("CEDITDIR", std::string("C:\\WINDOWS\\Wordpad.exe"));
    y.FieldPut("CAUTHOR3_5", std::string("*.*"));
    db.DbCloseArea();
    db.DbCreate(dir + "ALLTYPES.DBF", {{"NAME", 'C', 12, 0},
                                       {"AMOUNT", 'N', 10, 3},
                                       {"NEG", 'N', 5, 0},
                                       {"WHEN", 'D', 8, 0},
                                       {"OK", 'L', 1, 0},
                                       {"NOTE", 'M', 10, 0}});
    dbf::Area& t = db.Current();
    std::string all;
    // Windows-1252 has no character for these five bytes, so a reader that decodes memos by that
    // code page could not return them. Zero is left out too, which leaves 250 bytes.
    for (int c = 1; c < 256; ++c)
      if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) all += char(c);
    for (int i = 0; i < 4; ++i) {
      t.DbAppend();
      t.FieldPut("NAME", i == 0 ? std::string("\x80uro") : "n" + std::to_string(i));
      // The values are -1234.5678, 0, 1234.5678 and 2469.1356, stored with three decimals; the
      // first becomes "-1234.568" and still fits ten bytes.
      t.FieldPut("AMOUNT", 1234.5678 * (i - 1));
      // For i = 0 this passes minus zero; the others are -1111, -2222 and -3333, which fill the
      // five bytes exactly.
      t.FieldPut("NEG", -double(i * 1111));
      t.FieldPut("WHEN", dbf::Date::FromYmd(1999 + i, 12, 31));
      if (i != 3) t.FieldPut("OK", i % 2 == 0);
      if (i == 1) t.FieldPut("NOTE", all);
      if (i == 2) t.FieldPut("NOTE", std::string(5000, 'y'));
      // The literal is split in two because a hex escape takes every hex digit that follows:
      // "\x1Ab" would be one escape and not byte 1A and a letter b.
      if (i == 3)
        t.FieldPut("NOTE", std::string("a\x1A"
                                       "b"));
    }
    // All tables are closed before the paths are handed out, so the Python process finds complete
    // files.
    db.DbCloseAll();
    return {dir + "SAMPLES1.DBF", dir + "SYSTEM.DBF", dir + "ALLTYPES.DBF"};
  }
};

TEST_F(InteropFixture, DbfreadReadsEveryFieldOfOurTables) {
  if (!HasModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  for (const std::string& file : WriteOurTables()) {
    int code = 0;
    const std::string dump = RunPython(dir, kDumpWithDbfread, {file}, &code);
    ASSERT_EQ(code, 0) << dump;
    ExpectSameValues(dump, file);
  }
}

TEST_F(InteropFixture, PythonDbfReadsOurTables) {
  if (!HasModule("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
  for (const std::string& file : WriteOurTables()) {
    int code = 0;
    const std::string dump = RunPython(dir, kDumpWithDbf, {file}, &code);
    // The exit code is checked first, because after a failure the dump holds an error text that
    // cannot be parsed as values.
    ASSERT_EQ(code, 0) << dump;
    ExpectSameValues(dump, file);
  }
}

// python3-dbf writes FoxPro tables its own way: a 263-byte gap after the
// field list, 128-byte memo blocks, memos of length 0, no end-of-file mark.
const char* kWriteWithDbf = R"PY(
import sys, datetime, dbf
t = dbf.Table(sys.argv[1], 'NAME C(20); AGE N(5,1); BIRTH D; OK L; NOTES M',
              dbf_type='fp', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('Anna', 12.5, datetime.date(2001, 2, 3), True, 'hello\r\nworld'))
t.append(('B\xe9la', -3, None, False, ''))
t.append(('Carl', 0, datetime.date(1999, 12, 31), None, 'x' * 3000))
t.close()
)PY";

TEST_F(InteropFixture, FoxProTableWrittenByPythonDbfOpensHere) {
  if (!HasModule("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
  const std::string file = dir + "FOREIGN.DBF";
  int code = 0;
  const std::string out = RunPython(dir, kWriteWithDbf, {file}, &code);
  ASSERT_EQ(code, 0) << out;
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", file, "FOREIGN", true);
  ASSERT_FALSE(db.NetErr());
  dbf::Area& a = db.Current();
  ASSERT_EQ(a.LastRec(), 3u);
  EXPECT_EQ(a.FieldName(5), "NOTES");
  // The field is C(20), so four letters are followed by 16 blanks.
  EXPECT_EQ(a.GetC("NAME"), "Anna" + std::string(16, ' '));
  EXPECT_EQ(a.GetN("AGE"), 12.5);
  EXPECT_EQ(a.GetD("BIRTH"), dbf::Date::FromYmd(2001, 2, 3));
  EXPECT_TRUE(a.GetL("OK"));
  EXPECT_EQ(a.GetC("NOTES"), "hello\r\nworld");
  a.DbSkip();
  EXPECT_EQ(a.GetC("NAME"), "B\xE9la" + std::string(16, ' '));
  EXPECT_EQ(a.GetN("AGE"), -3.0);
  EXPECT_TRUE(a.GetD("BIRTH").empty());
  EXPECT_FALSE(a.GetL("OK"));
  EXPECT_EQ(a.GetC("NOTES"), "");
  a.DbSkip();
  // With 128-byte blocks this memo runs over many of them, so it comes back whole only if the
  // block size is taken from the file.
  EXPECT_EQ(a.GetC("NOTES"), std::string(3000, 'x'));

  // And we write into it the way it is: its block size, its records.
  ASSERT_TRUE(a.RLock());
  // After two skips the area still stands on the third record, so this replaces its 3000-byte memo
  // with a short one. The append that follows brings its own lock.
  a.FieldPut("NOTES", std::string("rewritten"));
  ASSERT_TRUE(a.DbAppend());
  a.FieldPut("NAME", std::string("Dora"));
  a.FieldPut("NOTES", std::string(300, 'd'));
  // The other reader opens the same file next, so the changes must be written out first.
  db.DbCloseAll();
  const std::string dump = RunPython(dir, kDumpWithDbf, {file}, &code);
  ASSERT_EQ(code, 0) << dump;
  ExpectSameValues(dump, file);
  // ExpectSameValues compares two readings; this one ties the dump to the text that was put in, so
  // an error shared by both sides would show.
  EXPECT_NE(dump.find(Hex(std::string(300, 'd'))), std::string::npos);
}

}  // namespace
