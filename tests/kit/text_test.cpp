#include "platform/kit/qt_text.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "platform/kit/clipboard_qt.h"

namespace {

TEST(QtText, ConvertsBothWaysWithLineEnds) {
  struct Case {
    const char* cp1252;
    QString screen;
    // Differs from the input for a lone CR, which becomes LF on the way in and CR LF on the way
    // back.
    const char* back;  // what the screen string gives back
  } cases[] = {
      {"plain", "plain", "plain"},
      {"caf\xE9 \x80", QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80"},
      {"a\r\nb", "a\nb", "a\r\nb"},
      {"a\r\n\r\nb\r\n", "a\n\nb\n", "a\r\n\r\nb\r\n"},
      {"lone\rcr", "lone\ncr", "lone\r\ncr"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kit::FromCp1252(c.cp1252), c.screen) << c.cp1252;
    EXPECT_EQ(kit::ToCp1252(c.screen), c.back) << c.cp1252;
  }
}

TEST(QtText, CharactersWithoutAFormBecomeQuestionMarks) {
  EXPECT_EQ(kit::ToCp1252(QString::fromUtf8("x\xE4\xB8\xAD y")), "x? y");
  EXPECT_EQ(kit::ToCp1252(QString::fromUtf8("\xF0\x9F\x98\x80")), "?");  // one, not two
  EXPECT_EQ(kit::ToCp1252(QString::fromUtf8("\xE2\x80\x9Cq\xE2\x80\x9D")), "\x93q\x94");
}

}  // namespace

namespace {

// Other programs get the text as it is stored, CR LF line ends and all.
TEST(QtClipboard, TakesTheTextWithItsCrLfLineEnds) {
  kit::QtClipboard board;
  board.SetText("// title\r\n\r\nline 2\r\n\xE9");
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QString::fromUtf8("// title\r\n\r\nline 2\r\n\xC3\xA9"));
}

}  // namespace
