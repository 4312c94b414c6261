// Key and condition expressions parsed against a structure and evaluated on
// raw records.
#include <gtest/gtest.h>

#include "platform/dbf/key_codec.h"
#include "tests/cdx/cdx_helpers.h"

namespace {

using cdxtest::Record;

// The memo field CODE is here to be refused as a key, and DATE and LIKE check that such words
// still work as plain field names.
const std::vector<dbf::FieldDef> kFields = {
    {"TOPICNO", 'N', 6, 0}, {"PRICE", 'N', 8, 2}, {"DATE", 'D', 8, 0},  {"AUTHOR", 'C', 40, 0},
    {"LIKE", 'N', 1, 0},    {"DONE", 'L', 1, 0},  {"CODE", 'M', 10, 0},
};

TEST(KeyExpr, TypesAndLengthsOfKeyTexts) {
  // A number key is 8 bytes long whatever the field width: TOPICNO is 6 wide and LIKE-sized fields
  // would gain nothing. Text keeps the field width, 40 for AUTHOR, and UPPER does not change it.
  struct Case {
    const char* text;
    char type;
    int len;
  } cases[] = {
      {"TOPICNO", 'N', 8},
      {"topicno", 'N', 8},
      {"PRICE", 'N', 8},
      {"DATE", 'D', 8},
      {"AUTHOR", 'C', 40},
      {"UPPER(AUTHOR)", 'C', 40},
      {" upper ( Author ) ", 'C', 40},
      {"DELETED()", 'L', 1},
      {"deleted( )", 'L', 1},
      {"DONE", 'L', 1},
      {"(UPPER(AUTHOR))", 'C', 40},
  };
  for (const Case& c : cases) {
    dbf::KeyExpr expr(c.text, kFields);
    EXPECT_EQ(expr.type(), c.type) << c.text;
    EXPECT_EQ(expr.length(), c.len) << c.text;
    // The text is kept as written, with its blanks and letter case, although parsing ignores both.
    EXPECT_EQ(expr.text(), c.text);
  }
}

TEST(KeyExpr, BadTextsAreErrors) {
  // Among them are a function on the wrong type, UPPER(TOPICNO), a memo field as key, CODE, and a
  // second field left over after a complete expression, TOPICNO AUTHOR.
  for (const char* text : {"NOSUCH", "UPPER(TOPICNO)", "UPPER(AUTHOR", "AUTHOR)", "CODE", "", "  ",
                           "FOO(AUTHOR)", "TOPICNO AUTHOR", "UPPER()", "'unterminated"}) {
    // The constructor throws, so a bad text is found before any record is read.
    EXPECT_THROW(dbf::KeyExpr(text, kFields), dbf::DbError) << '"' << text << '"';
  }
}

TEST(KeyExpr, KeysOfRecords) {
  Record rec(kFields);
  rec.Set("TOPICNO", "123").Set("PRICE", "-12.50").Set("DATE", "20000101");
  rec.Set("AUTHOR", "smith \xE9t\xE9").Set("DONE", "T");
  std::string r = rec.bytes();
  EXPECT_EQ(dbf::KeyExpr("TOPICNO", kFields).Eval(r), dbf::NumberKey(123));
  EXPECT_EQ(dbf::KeyExpr("PRICE", kFields).Eval(r), dbf::NumberKey(-12.5));
  EXPECT_EQ(dbf::KeyExpr("DATE", kFields).Eval(r), dbf::DateKey(2451545));
  // UPPER folds ASCII letters only; Windows-1252 letters stay.
  EXPECT_EQ(dbf::KeyExpr("UPPER(AUTHOR)", kFields).Eval(r), dbf::CharKey("SMITH \xE9T\xE9", 40));
  EXPECT_EQ(dbf::KeyExpr("AUTHOR", kFields).Eval(r), dbf::CharKey("smith \xE9t\xE9", 40));
  EXPECT_EQ(dbf::KeyExpr("DONE", kFields).Eval(r), "T");
  EXPECT_EQ(dbf::KeyExpr("DELETED()", kFields).Eval(r), "F");
  EXPECT_EQ(dbf::KeyExpr("DELETED()", kFields).Eval(rec.Delete().bytes()), "T");
  // Every byte value, at every place of a word, folds as UpperAscii folds it.
  const dbf::RecordLayout layout(kFields);
  const size_t at = static_cast<size_t>(layout.offsets[static_cast<size_t>(layout.Find("AUTHOR"))]);
  for (int from = 0; from < 256 + 40; from += 37) {
    std::string bytes = rec.bytes(), want;
    for (size_t k = 0; k < 40; ++k) {
      bytes[at + k] = static_cast<char>((from + k) % 256);
      want += dbf::UpperAscii(bytes[at + k]);
    }
    EXPECT_EQ(dbf::KeyExpr("UPPER(AUTHOR)", kFields).Eval(bytes), want) << from;
  }
  // The general evaluator agrees with the direct paths.
  for (const char* plain : {"UPPER(AUTHOR)", "TOPICNO", "DATE", "DONE", "DELETED()"}) {
    std::string wrapped = std::string("(") + plain + ")";
    EXPECT_EQ(dbf::KeyExpr(wrapped, kFields).Eval(rec.bytes()),
              dbf::KeyExpr(plain, kFields).Eval(rec.bytes()))
        << plain;
  }
  // Blank fields: number 0, empty date, false.
  Record blank(kFields);
  EXPECT_EQ(dbf::KeyExpr("TOPICNO", kFields).Eval(blank.bytes()), dbf::NumberKey(0));
  EXPECT_EQ(dbf::KeyExpr("DATE", kFields).Eval(blank.bytes()), dbf::DateKey(0));
  EXPECT_EQ(dbf::KeyExpr("DONE", kFields).Eval(blank.bytes()), "F");
  EXPECT_THROW(dbf::KeyExpr("AUTHOR", kFields).Eval(r.substr(0, 20)), dbf::DbError);
}

// A record write skips the keys whose bytes it did not touch: SameIn may
// only say so when the key cannot differ, and says so for keys of one field
// (plain or in upper case) and of the deletion mark.
TEST(KeyExpr, SameInOnlyWhereTheKeyCannotDiffer) {
  const Record base = Record(kFields).Set("TOPICNO", "17").Set("AUTHOR", "Ann").Set("LIKE", "3");
  struct Case {
    const char* text;
    Record other;
    bool same;
  } cases[] = {
      {"TOPICNO", Record(base).Set("AUTHOR", "Bob"), true},
      {"TOPICNO", Record(base).Set("TOPICNO", "18"), false},
      {"UPPER(AUTHOR)", Record(base).Set("LIKE", "4").Delete(), true},
      {"UPPER(AUTHOR)", Record(base).Set("AUTHOR", "ANN"), false},  // same key, other bytes
      {"LIKE", Record(base).Set("LIKE", "0"), false},
      {"DELETED()", Record(base).Set("LIKE", "0"), true},
      {"DELETED()", Record(base).Delete(), false},
      {"UPPER(UPPER(AUTHOR))", base, false},  // not of a shape it knows: never skipped
  };
  for (const Case& c : cases) {
    const dbf::KeyExpr expr(c.text, kFields);
    EXPECT_EQ(expr.SameIn(base.bytes(), c.other.bytes()), c.same) << c.text;
    EXPECT_EQ(expr.SameIn(c.other.bytes(), base.bytes()), c.same) << c.text;
    if (c.same) {
      EXPECT_EQ(expr.Eval(base.bytes()), expr.Eval(c.other.bytes())) << c.text;
    }
  }
  // A record cut short is never the same: its key is an error to make.
  EXPECT_FALSE(dbf::KeyExpr("AUTHOR", kFields).SameIn(base.bytes(), base.bytes().substr(0, 20)));
}

TEST(CondExpr, ConditionsOfOtherToolsOnLiveAndDeletedRecords) {
  Record rec(kFields);
  rec.Set("TOPICNO", "123").Set("LIKE", "3").Set("AUTHOR", "Smith").Set("DONE", "F");
  rec.Set("DATE", "20000101");
  // Copied before Delete, so the two strings hold the same field values and differ in the deletion
  // mark.
  std::string live = rec.bytes();
  std::string deleted = rec.Delete().bytes();
  // Only conditions that use DELETED() may differ between the two columns. A single = on text
  // accepts a leading part, so 'Smi' matches Smith, while == does not. PRICE was never set and its
  // blanks count as 0.
  struct Case {
    const char* text;
    bool onLive, onDeleted;
  } cases[] = {
      {"!DELETED()", true, false},
      {".NOT. DELETED()", true, false},
      {"deleted()", false, true},
      {"LIKE > 2", true, true},
      {"LIKE >= 3 .AND. TOPICNO = 123", true, true},
      {"LIKE < 3 .OR. DONE", false, false},
      {"TOPICNO # 5 .and. !deleted()", true, false},
      {"TOPICNO <> 123", false, false},
      {"TOPICNO != 123 .OR. LIKE <= 3", true, true},
      {"AUTHOR = 'Smi'", true, true},
      {"AUTHOR == 'Smi'", false, false},
      {"UPPER(AUTHOR) = \"SMITH\"", true, true},
      {"(LIKE = 1 .OR. LIKE = 3) .AND. .NOT. DONE", true, true},
      {".T.", true, true},
      {"DATE = DATE", true, true},
      {"PRICE = 0", true, true},
  };
  for (const Case& c : cases) {
    dbf::CondExpr cond(c.text, kFields);
    EXPECT_EQ(cond.Eval(live), c.onLive) << c.text;
    EXPECT_EQ(cond.Eval(deleted), c.onDeleted) << c.text;
  }
  // A condition must give a logical value: a bare number or text field is refused, as are mixed
  // types, a trailing operator and a negated number.
  for (const char* bad : {"TOPICNO", "AUTHOR = 1", "LIKE > 2 .AND.", "UPPER(AUTHOR)", "!TOPICNO"})
    EXPECT_THROW(dbf::CondExpr(bad, kFields), dbf::DbError) << bad;
}

}  // namespace
