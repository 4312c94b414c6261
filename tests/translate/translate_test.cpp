// The translation dialog on a real settings table: the defaults on entry,
// Reset, Save with its restart, a record locked by another copy, and the
// keys of its fixed-length fields.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include "platform/kit/background.h"
#include "platform/kit/fonts.h"
#include "setup/translate.h"
#include "store/store.h"
#include "tests/support/child.h"
#include "tests/support/fakes.h"
#include "tests/support/qt/text_fit.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/table_holder.h"
#include "tests/support/tables_test.h"

namespace {

// Types `text` into `w` one character at a time, as a keyboard of any
// language would (QTest::keyClicks takes ASCII only).
inline void TypeText(QWidget* w, const QString& text) {
  // Each character goes as a key press with key code 0, so only the event's text can tell the
  // widget what was typed. sendEvent delivers at once, so the field has handled every character
  // when the function returns.
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
  }
}

using testsupport::FakeClock;
using testsupport::FakeSystem;
using testsupport::FakeUi;

// Brings an expected text to the width a character field reads back with, blanks at the end; a
// text longer than `width` would be cut.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Text n has three homes, which the tests compare: the field CLANGn of the settings record, slot
// 39 + n of `aVal`, and, up to text 26, the dialog's Field(n). Text 17, for example, is CLANG17,
// slot 56 and Field(17).
struct Translate : testsupport::TablesTest {
  velmo::Settings aVal;
  QFont font;

  void SetUp() override {
    // Widgets need the application object, so it has to exist before a test builds a dialog.
    TestApp();
    font = kit::MakeFont("Arial", 14);  // the main window's, which it hands to the dialog
    sys.programPath = dir + "Velmo";
    store::CREATE_SYS(env, dir);
    // As the program holds the array after reading a new settings record:
    // every text blank to its field's width.
    for (int n = 1; n <= 30; ++n) aVal[39 + n] = std::string(n == 1 ? 40 : 20, ' ');
    // The slot just past the thirty texts (39 + 30 = 69); the Reset test uses it to show that the
    // dialog stays within its range.
    aVal[70] = std::string(" &Re-\r\nindex ");
  }
  // Goes by the alias, so it works whichever work area is selected, and reads the record that area
  // stands on.
  std::string Stored(int n) { return db.Get("SYSTEM").GetC("CLANG" + std::to_string(n)); }
  std::vector<std::string> AllStored() {
    std::vector<std::string> out;
    for (int n = 1; n <= 30; ++n) out.push_back(Stored(n));
    return out;
  }
  // Throws when the slot holds no string, so a slot that was left without a value ends the test
  // instead of passing as blank.
  std::string Slot(int slot) { return std::get<std::string>(aVal[slot]); }
  // Changes the record behind the dialog's back. The commit comes before the unlock, so the text
  // is written out while the record is still held.
  void Store(int n, const std::string& text) {
    dbf::Area& a = db.Get("SYSTEM");
    a.DbGoTop();
    ASSERT_TRUE(a.RLock());
    a.FieldPut("CLANG" + std::to_string(n), text);
    a.DbCommit();
    a.DbUnlock();
  }
};

TEST_F(Translate, EnglishDefaultsReplaceOnlyBlankTexts) {
  aVal[40] = std::string("&L\xF6schen");  // a translation stays
  aVal[43] = std::string(" \t\r\n  ");    // blanks, tabs and line ends count as empty
  aVal[45] = dbf::Value{};                // nothing at all, too
  aVal[56] = std::string("bis");
  aVal[66] = std::string("kept 27");
  setup::TranslateDialog dialog(env, nullptr, dir, aVal, font);

  EXPECT_EQ(Slot(40), "&L\xF6schen");
  EXPECT_EQ(Slot(43), "Topic-filter :");
  EXPECT_EQ(Slot(45), "&Word");
  EXPECT_EQ(Slot(56), "bis");
  EXPECT_EQ(Slot(41), "&UnDelete ALL");  // no blanks added
  EXPECT_EQ(Slot(65), "&Exit");
  EXPECT_EQ(Slot(66), "kept 27");  // 27 .. 30 get no default
  EXPECT_EQ(Slot(67), std::string(20, ' '));
  // Each field shows its text cut or padded to its edit length.
  EXPECT_EQ(dialog.Field(1).text(), QString::fromUtf8("&Löschen "));
  // The default has 14 characters and the field edits 15, so one blank is added in the field,
  // though the array keeps the bare text.
  EXPECT_EQ(dialog.Field(4).text(), QString("Topic-filter :").left(15).leftJustified(15));
  EXPECT_EQ(dialog.Field(17).text(), QString("bis"));
  EXPECT_EQ(dialog.Field(16).text(), QString("Range :"));
  EXPECT_EQ(dialog.Field(26).text(), QString("&Exit   "));
  // Nothing reaches the record until Save.
  EXPECT_EQ(Stored(2), std::string(20, ' '));
}

TEST_F(Translate, FieldsFollowTheTemplateTable) {
  setup::TranslateDialog dialog(env, nullptr, dir, aVal, font);
  struct Case {
    int text, x, y, length;
  };
  // Positions in dialog units; the font's character cell of 8 x 16 pixels
  // is 4 x 8 units.
  const Case cases[] = {
      {1, 8, 6, 9}, {14, 8, 214, 9}, {15, 80, 6, 7}, {17, 80, 38, 3}, {26, 80, 182, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const QRect r = dialog.Field(c.text).geometry();
    // One dialog unit is two pixels both ways here: text 14 at 8,214 stands at pixel 16,428. The
    // size is the same for every field, however few characters it edits.
    EXPECT_EQ(r, QRect(c.x * 2, c.y * 2, 140, 24));
    EXPECT_EQ(dialog.Field(c.text).Length(), c.length);
  }
  EXPECT_EQ(dialog.ResetButton().geometry(), QRect(16, 472, 84, 42));
  EXPECT_EQ(dialog.SaveButton().geometry(), QRect(112, 472, 84, 42));
  EXPECT_EQ(dialog.ExitButton().geometry(), QRect(222, 472, 84, 42));
  EXPECT_EQ(dialog.Form().ClientSize(), QSize(324, 530));
  EXPECT_EQ(dialog.Window().windowTitle(), QString("DIALOG - Button- and Say-text"));
  // Tab order: the fields, then Exit, Reset, Save.
  EXPECT_EQ(dialog.Field(26).nextInFocusChain(), &dialog.ExitButton());
  EXPECT_EQ(dialog.ExitButton().nextInFocusChain(), &dialog.ResetButton());
  EXPECT_EQ(dialog.ResetButton().nextInFocusChain(), &dialog.SaveButton());
  EXPECT_EQ(dialog.SaveButton().Tip().title, "SPEICHERN");
  EXPECT_EQ(dialog.ExitButton().Tip().text, "Ende\r\nDialog-farben");
  // The 26 edit fields and the three buttons; texts 27 to 30 have no control.
  EXPECT_EQ(setup::TranslateTemplate().controls.size(), 29u);
}

// The dialog as it opens on a new settings table: the English defaults.
TEST_F(Translate, EveryTextFitsItsControl) {
  setup::TranslateDialog dialog(env, nullptr, dir, aVal, font);
  dialog.Window().show();
  QApplication::processEvents();
  for (const std::string& cut : testsupport::TextsThatDoNotFit(&dialog.Window()))
    ADD_FAILURE() << cut;
  EXPECT_EQ(dialog.Field(5).text(), QString("&Set Del. <NO like> "));
}

TEST_F(Translate, ResetThenExitLeavesTheRecordUnchanged) {
  // Record and array both get a text that differs from the default, so a Reset that wrote to the
  // table would show in the comparison with `before`.
  Store(3, "Packen");
  aVal[42] = std::string("Packen");
  aVal[66] = std::string("twenty-seven");
  const auto before = AllStored();
  setup::TranslateDialog dialog(env, nullptr, dir, aVal, font);
  QTest::keyClicks(&dialog.Field(2), "XY");
  // Typing reaches the array with the keys, without Save or leaving the field.
  EXPECT_EQ(Slot(41).substr(0, 2), "XY");

  dialog.ResetButton().click();
  EXPECT_EQ(Slot(41), "&UnDelete ALL");
  EXPECT_EQ(Slot(42), "&Pack file");
  // Reset puts the bare default into the array, while the field shows it padded: 13 characters and
  // two blanks make its 15.
  EXPECT_EQ(dialog.Field(2).text(), QString("&UnDelete ALL  "));
  EXPECT_EQ(dialog.Field(3).text(), QString("&Pack file     "));
  EXPECT_EQ(Slot(66), "twenty-seven");  // 66 .. 70 untouched
  EXPECT_EQ(Slot(70), " &Re-\r\nindex ");

  dialog.ExitButton().click();
  EXPECT_FALSE(dialog.Window().isVisible());
  EXPECT_EQ(AllStored(), before);
  EXPECT_TRUE(sys.started.empty());
}

TEST_F(Translate, SaveWritesAllThirtyTextsAndRestarts) {
  aVal[66] = std::string("twenty-seven");
  aVal[69] = std::string("thirty");
  setup::TranslateDialog dialog(env, nullptr, dir, aVal, font);
  dialog.Field(23).selectAll();  // typing replaces the selection
  // The literal is split after the escape because b and e are hex digits too and would be read as
  // part of it.
  TypeText(&dialog.Field(23), QString::fromLatin1("\xDC"
                                                  "bers."));  // a letter of Windows-1252
  dialog.SaveButton().click();

  EXPECT_EQ(Stored(1), Pad("&Delete", 40));
  EXPECT_EQ(Stored(2), Pad("&UnDelete ALL", 20));
  EXPECT_EQ(Stored(23), Pad("\xDC"
                            "bers.",
                            20));
  EXPECT_EQ(Stored(26), Pad("&Exit", 20));
  // Texts without an edit field are saved as well, straight from their array slots.
  EXPECT_EQ(Stored(27), Pad("twenty-seven", 20));
  EXPECT_EQ(Stored(28), std::string(20, ' '));
  EXPECT_EQ(Stored(30), Pad("thirty", 20));
  ASSERT_EQ(sys.started.size(), 1u);
  EXPECT_EQ(sys.started[0], "hidden|" + dir + "restart|Velmo.exe|    123456");
  EXPECT_TRUE(ui.log.empty());
  EXPECT_EQ(db.Dbf(), "SYSTEM");
}

// The default "to :" has four characters and the field edits three, so it shows "to ". Typing
// replaces these with "abc", drops "def", and the colon behind them stays: "abc:".
TEST_F(Translate, TypedTextOfAShortFieldKeepsTheStoredTail) {
  setup::TranslateDialog dialog(env, nullptr, dir, aVal, font);
  kit::FixedGet& to = dialog.Field(17);
  EXPECT_EQ(to.text(), QString("to "));
  QTest::keyClicks(&to, "abcdef");  // more than the field edits
  EXPECT_EQ(to.text(), QString("abc"));
  EXPECT_EQ(Slot(56), "abc:");
  dialog.SaveButton().click();
  EXPECT_EQ(Stored(17), Pad("abc:", 20));
}

TEST_F(Translate, SaveWithTheRecordLockedElsewhereAlertsAndDoesNotRestart) {
  const auto before = AllStored();
  // The lock has to belong to another process to stand for a second copy. The table is opened
  // shared by default, since this test has it open too.
  testsupport::TableHolder holder(dir + "SYSTEM.DBF", {.record = 1});
  ASSERT_EQ(holder.said(), "locked");
  setup::TranslateDialog dialog(env, nullptr, dir, aVal, font);
  dialog.Window().show();
  dialog.Field(6).selectAll();
  QTest::keyClicks(&dialog.Field(6), "Wort");
  dialog.SaveButton().click();

  EXPECT_EQ(AllStored(), before);
  EXPECT_TRUE(sys.started.empty());
  ASSERT_EQ(ui.Only("alert|").size(), 1u);
  EXPECT_EQ(ui.log[0].rfind("alert|ATTENTION|", 0), 0u);
  EXPECT_TRUE(dialog.Window().isVisible());  // the edited texts are still there
  EXPECT_EQ(Slot(45), "Wort   ");

  EXPECT_TRUE(holder.LetGo());
  EXPECT_EQ(holder.Wait(), 0);
  dialog.SaveButton().click();
  // The same dialog saves on the second try without the text being typed again.
  EXPECT_EQ(Stored(6), Pad("Wort", 20));
  // Counts both clicks, so the refused Save added no restart.
  EXPECT_EQ(sys.started.size(), 1u);
}

TEST_F(Translate, EnterInAFieldMovesOnAndNeverSaves) {
  setup::TranslateDialog dialog(env, nullptr, dir, aVal, font);
  dialog.Window().show();
  // Keyboard focus exists only in the active window, and offscreen there is no window manager to
  // activate it.
  QApplication::setActiveWindow(&dialog.Window());
  dialog.Field(25).setFocus();
  // Return leads from field 25 to 26, Enter from there to the Exit button, which gets the focus
  // but is not pressed.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    QWidget* before = QApplication::focusWidget();
    QTest::keyClick(before, static_cast<Qt::Key>(key));
    EXPECT_NE(QApplication::focusWidget(), before);
  }
  EXPECT_EQ(QApplication::focusWidget(), &dialog.ExitButton());
  EXPECT_TRUE(dialog.Window().isVisible());
  EXPECT_TRUE(sys.started.empty());
  EXPECT_EQ(Stored(1), std::string(40, ' '));
}

TEST_F(Translate, TheModalRunPaintsTheBackgroundAndEscapeWritesNothing) {
  aVal[20] = 1.0;  // solid background
  aVal[21] = 255.0;
  bool sawBrush = false;
  // TRANSLATE does not return until its dialog closes, so the steps are queued beforehand and run
  // from the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    ASSERT_NE(dlg, nullptr);
    sawBrush = kit::Background::Of(dlg).brush() != nullptr;
    QTest::keyClick(dlg, Qt::Key_Escape);
  });
  setup::TRANSLATE(env, nullptr, dir, dir, aVal, font);
  EXPECT_TRUE(sawBrush);
  EXPECT_EQ(Slot(40), "&Delete");  // the defaults stay in the array
  EXPECT_EQ(Stored(1), std::string(40, ' '));
  EXPECT_TRUE(sys.started.empty());
}

}  // namespace

namespace {

TEST_F(Translate, TheMainWindowsButtonSelectsSettingsAndThenItsCollectionAgain) {
  // Leaves the collection as the selected area, the one that must be selected again at the end.
  db.DbCreate(dir + "SAMPLES1.DBF", store::SampleFields(), "DBFCDX", true, "SAMPLES1");
  velmo::MainState st;
  st.C_PATH = dir;
  st.C_PATH1 = dir + "IMAGES/";
  st.aVal = aVal;
  std::string selectedDuringRun;
  QTimer::singleShot(0, [&] {
    // Noted while the dialog is open, because the selection is put back before OpenTranslation
    // returns.
    selectedDuringRun = db.Dbf();
    QWidget* dlg = QApplication::activeModalWidget();
    ASSERT_NE(dlg, nullptr);
    // The dialog object is out of reach here, so the button is found by its caption.
    for (auto* b : dlg->findChildren<kit::BtnBmp*>())
      if (b->Caption().text == "&Save") b->click();
  });
  setup::OpenTranslation(env, st, nullptr, font);
  EXPECT_EQ(selectedDuringRun, "SYSTEM");
  EXPECT_EQ(db.Dbf(), "SAMPLES1");
  EXPECT_EQ(Stored(24), Pad("&Setup", 20));
  // The dialog worked on the state's array, not on the fixture's, so Slot() would not show this
  // text; 63 is 39 + 24.
  EXPECT_EQ(std::get<std::string>(st.aVal[63]), "&Setup");
  EXPECT_EQ(sys.started.size(), 1u);
}

}  // namespace
