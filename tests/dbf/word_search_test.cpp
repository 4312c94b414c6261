// The case-blind word search against a plain reference: fold the ASCII
// letters of both, then look for the word with std::string::find.
#include <gtest/gtest.h>

#include <random>

#include "platform/dbf/word_search.h"
#include "tests/dbf/tables.h"
#include "tests/support/child.h"

namespace {

std::string FoldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// The reference: the word as given (upper case), the text folded.
bool Reference(std::string_view text, std::string_view word) {
  return FoldAscii(text).find(word) != std::string::npos;
}

bool ReferenceJoined(const std::vector<std::string_view>& parts, std::string_view word) {
  std::string all;
  for (auto p : parts) all += p;
  return Reference(all, word);
}

TEST(WordSearch, TableOfCases) {
  const std::string longText = std::string(300, 'x') + "endwhile" + std::string(40, 'y');
  struct Case {
    std::string text, word;
    bool found;
  };
  const Case cases[] = {
      {"", "", true},
      {"anything", "", true},
      {"", "A", false},
      {"ENDWHIL", "ENDWHILE", false},       // word longer than the text
      {"Window here", "WINDOW", true},      // at the start
      {"define a window", "WINDOW", true},  // at the end
      {"wwwindow", "WINDOW", true},         // after a false start
      {"x", "X", true},                     // one letter, the whole text
      {"ab", "B", true},
      {"ENDDO ENDIF ENDCLASS END WHILE", "ENDWHILE", false},  // long partial matches
      {"ENDDO ENDIF ENDCLASS EndWhile", "ENDWHILE", true},
      {"ENDWHILENDWHILE", "ENDWHILE", true},
      {"x\xE9y", "X\xE9Y", true},   // non-ASCII bytes match themselves
      {"x\xC9y", "X\xE9Y", false},  // ... and do not fold (É is not é)
      {"\xE9", "\xC9", false},
      {"{[@`]}", "{[@`]}", true},  // the bytes around the letters do not fold
      {"{[@`]}", "[{`@}]", false},
      {"[\\]^_`", "{|}~\x7F@", false},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {longText, "ENDWHILE", true},
      {longText.substr(0, 305), "ENDWHILE", false},
      {std::string(64, 'E') + "NDWHILE", "ENDWHILE", true},  // a match in the scalar tail
      {std::string(17, 'e') + "ndwhile" + std::string(17, 'e'), "ENDWHILE", true},
      {"window", "WiNDOW", false},  // a word with a small letter is never found
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dbf::ContainsFolded(c.text, c.word), c.found) << c.text << " / " << c.word;
    EXPECT_EQ(Reference(c.text, c.word), c.found && c.word == FoldAscii(c.word))
        << "reference: " << c.text;
    EXPECT_EQ(dbf::FoldedWord(c.word).In(c.text), c.found) << c.text;
  }
}

TEST(WordSearch, JoinedPartsFindMatchesAcrossTheSeams) {
  struct Case {
    std::vector<std::string_view> parts;
    std::string word;
  };
  const Case cases[] = {
      {{"record bytes WIN", "dow in the memo"}, "WINDOW"},
      {{"abc", "", "def"}, "CD"},
      {{"ab", "c", "d", "ef"}, "BCDE"},  // across several short parts
      {{"ab", "c", "d", "ef"}, "BCDEX"},
      {{"", ""}, "A"},
      {{}, "A"},
      {{}, ""},
      {{"x", "y"}, "XY"},
      {{"x", "y"}, "YX"},
      {{std::string_view(std::string(300, 'a')), "b"}, std::string(255, 'A') + "B"},
      {{"2018", "0101 local"}, "20180101"},
  };
  static const std::string big(300, 'a');
  for (const auto& c : cases) {
    std::vector<std::string_view> parts = c.parts;
    if (!parts.empty() && parts[0].size() == 300) parts[0] = big;  // the view outlives the case
    EXPECT_EQ(dbf::FoldedWord(c.word).InJoined(parts), ReferenceJoined(parts, c.word))
        << c.word.substr(0, 20) << " in " << parts.size() << " parts";
  }
  EXPECT_TRUE(dbf::FoldedWord("WINDOW").InJoined(std::vector<std::string_view>{"win", "dow"}));
  EXPECT_FALSE(dbf::FoldedWord("WINDOW").InJoined(std::vector<std::string_view>{"win", "do"}));
}

// Random texts over a small alphabet full of near misses, in random parts.
TEST(WordSearch, SeededRandomTextsAgreeWithTheReference) {
  std::mt19937 rng(20240611);
  const std::string alphabet = "eEnNdDwW \xE9\xC9\r\n{[";
  const std::string words[] = {"E", "EN", "END", "ENDW", "NDE", "EEEE", "\xE9N", "{E", "ENDWEND"};
  int found = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text(rng() % 90, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    std::string word = words[rng() % std::size(words)];
    if (round % 3 == 0 && text.size() > 4) {  // a word cut from the text itself
      const size_t at = rng() % (text.size() - 2),
                   len = 1 + rng() % std::min<size_t>(20, text.size() - at);
      word = FoldAscii(text.substr(at, len));
    }
    const bool want = Reference(text, word);
    found += want;
    ASSERT_EQ(dbf::ContainsFolded(text, word), want) << round;
    std::vector<std::string_view> parts;
    for (size_t at = 0; at < text.size();) {
      const size_t len = std::min<size_t>(rng() % 6, text.size() - at);
      parts.push_back(std::string_view(text).substr(at, len));
      at += len;
    }
    ASSERT_EQ(dbf::FoldedWord(word).InJoined(parts), want) << round;
  }
  EXPECT_GT(found, 1000);
  EXPECT_LT(found, 3000);
}

// The views of a record: its bytes then its memo, as the filter joins them.
TEST(WordSearch, RecordPartsAreTheRecordBytesAndTheMemo) {
  const std::string dir = testsupport::MakeTempDir("wordsearch");
  dbf::WorkAreas db;
  db.DbCreate(dir + "S.DBF", dbftest::CollectionFields(), "DBFCDX", false);
  db.DbUseArea(true, "DBFCDX", dir + "S.DBF", "S", true);
  dbf::Area& a = db.Current();
  ASSERT_TRUE(a.DbAppend());
  a.FieldPut("TOPICNO", 42.0);
  a.FieldPut("DATE", dbf::Date::FromYmd(2018, 3, 4));
  a.FieldPut("CODE", std::string("Local oDlg"));
  a.DbUnlock();
  ASSERT_TRUE(a.DbAppend());
  a.DbUnlock();
  a.DbGoto(1);
  const auto parts = a.DbRecordInfoParts();
  std::string joined;
  for (auto p : parts) joined += p;
  EXPECT_EQ(joined, a.DbRecordInfo9());
  EXPECT_TRUE(dbf::FoldedWord("20180304").InJoined(parts));
  EXPECT_TRUE(dbf::FoldedWord("LOCAL ODLG").InJoined(parts));
  EXPECT_EQ(a.FieldView("CODE"), "Local oDlg");
  EXPECT_EQ(a.FieldView("AUTHOR"), std::string(40, ' '));
  a.DbGoto(2);
  EXPECT_EQ(a.FieldView("CODE"), "");
  a.DbGoto(3);
  EXPECT_EQ(a.DbRecordInfoParts().size(), 2u);
  EXPECT_EQ(a.FieldView("CODE"), "");
  EXPECT_THROW(a.FieldView("TOPICNO"), dbf::DbError);
}

}  // namespace
