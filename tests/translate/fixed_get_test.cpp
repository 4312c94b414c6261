// The fixed-length edit field: what typing, deleting and handing back do to
// the field and to its variable.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <memory>

#include "platform/kit/fixed_get.h"
#include "tests/support/qt_test_app.h"

namespace {

// Types `text` into `w` one character at a time, as a keyboard of any
// language would (QTest::keyClicks takes ASCII only).
inline void TypeText(QWidget* w, const QString& text) {
  // The key code is 0, so only the event's text carries the character. A QChar is one UTF-16 unit,
  // so a character beyond the basic plane would arrive as two events.
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
  }
}

TEST(FixedText, ShownMergedAndTyped) {
  EXPECT_EQ(kit::FixedShown("to :", 3), "to ");
  EXPECT_EQ(kit::FixedShown("ab", 4), "ab  ");
  // The first three characters come from the shown text and the rest from the old variable, so ":"
  // survives; a short text is padded to three.
  EXPECT_EQ(kit::FixedMerged("abc", "to :", 3), "abc:");
  EXPECT_EQ(kit::FixedMerged("ab", "", 3), "ab ");
  EXPECT_EQ(kit::FixedMerged("abcdef", "xy", 3), "abc");

  struct Case {
    const char* text;
    int pos;
    const char* typed;
    bool overwrite;
    const char* expected;
  };
  // Inserting "x" at 1 into "to " gives "txo ", and the cut to three drops the blank; overwriting
  // replaces the "o" instead. At position 3, the end, typing changes nothing in either mode.
  const Case cases[] = {
      {"to ", 0, "abc", true, "abc"}, {"to ", 0, "abc", false, "abc"},
      {"to ", 1, "x", true, "tx "},   {"to ", 1, "x", false, "txo"},
      {"to ", 2, "xyz", true, "tox"}, {"abc", 3, "d", false, "abc"},
      {"abc", 3, "d", true, "abc"},   {"a  ", 1, "", true, "a  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + "@" + std::to_string(c.pos) + "+" + c.typed);
    EXPECT_EQ(kit::FixedTyped(c.text, c.pos, c.typed, c.overwrite, 3), c.expected);
  }
}

// The variable has five characters and the field edits four, so the final "t" lies outside it.
// `var` is declared before `parent` and thus outlives the widgets, which matters because the field
// is given its address.
struct Field : ::testing::Test {
  std::string var = "&Exit";
  std::unique_ptr<QWidget> parent;
  kit::FixedGet* field = nullptr;
  void SetUp() override {
    TestApp();
    parent = std::make_unique<QWidget>();
    field = new kit::FixedGet(parent.get(), 0, 0, 100, 20, &var, 4, QFont());
  }
};

TEST_F(Field, KeepsItsLengthWhileEditing) {
  EXPECT_EQ(field->text(), QString("&Exi"));
  // Backspace at the end removes the "i", and a blank fills the gap.
  field->setCursorPosition(4);
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(field->text(), QString("&Ex "));
  EXPECT_EQ(var, "&Ex t");  // the tail past the field stays
  field->setCursorPosition(0);
  QTest::keyClick(field, Qt::Key_Delete);
  EXPECT_EQ(field->text(), QString("Ex  "));
  QTest::keyClick(field, Qt::Key_Insert);  // insert mode pushes the rest on
  EXPECT_FALSE(field->Overwrite());
  // Typing at the start pushes "Ex  " to the right; only the "E" still fits in the four places.
  QTest::keyClicks(field, "QRS");
  EXPECT_EQ(field->text(), QString("QRSE"));
  EXPECT_EQ(var, "QRSEt");
}

TEST_F(Field, ReplacesASelectionAndTurnsForeignCharactersIntoQuestionMarks) {
  // Selects "Ex". The first typed character replaces both, and the next two fill the places after
  // it.
  field->setSelection(1, 2);
  TypeText(field, QString::fromUtf8("€€€"));
  EXPECT_EQ(field->text(), QString::fromUtf8("&€€€"));
  // Windows-1252 holds the euro sign as the byte 0x80; the sheqel sign below has no place in that
  // code page.
  EXPECT_EQ(var, "&\x80\x80\x80t");
  field->setCursorPosition(0);
  TypeText(field, QString::fromUtf8("\xE2\x82\xAA"));  // the new sheqel sign
  EXPECT_EQ(var.substr(0, 1), "?");
}

TEST_F(Field, WordDeletionLeavesTheFieldItsLength) {
  // A change from outside reaches the field only through Update, which then shows "ab c" and
  // leaves the "d" beyond it.
  var = "ab cd";
  field->Update();
  field->setCursorPosition(4);
  QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(field->text().size(), 4);
  EXPECT_EQ(var.size(), 5u);
  EXPECT_EQ(var.substr(4), "d");
}

TEST_F(Field, UpdateShowsTheVariableAgain) {
  // Typing writes to `var` as well, so the assignment below must win over both the typed text and
  // the shown one.
  QTest::keyClicks(field, "zz");
  var = "New text";
  field->Update();
  EXPECT_EQ(field->text(), QString("New "));
}

}  // namespace
