// The help window on a real help table: which fields each page shows and
// saves, what a tab change does to unsaved text, a record locked by another
// copy, the page backgrounds and the texts' characters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "platform/kit/background.h"
#include "platform/kit/fonts.h"
#include "setup/help_window.h"
#include "setup/translate.h"
#include "store/store.h"
#include "tests/help/help_record.h"
#include "tests/support/child.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/table_holder.h"
#include "tests/support/tables_test.h"

namespace {

using testsupport::FakeClock;
using testsupport::FakeSystem;
using testsupport::FakeUi;

// Writes args[1] into the field args[2] of HELP.DBF (args[0]) and ends.
VELMO_CHILD(write_help) {
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", args[0], "HELP", true);
  db.Current().DbGoTop();
  // A record locked by someone else ends the child with 3, so the parent's check for 0 also
  // catches a refused lock.
  if (!db.Current().RLock()) return 3;
  db.Current().FieldPut(args[2], args[1]);
  // Committed while the lock is still held, so no other copy can lock the record before the new
  // text is written.
  db.Current().DbCommit();
  db.Current().DbUnlock();
  return 0;
}

// Sends each character straight to the widget as a key press, so neither focus nor keyboard layout
// matters. The character travels as the event's text with key code 0, which lets "€" or "Ω"
// through; "\n" becomes the Return key with "\r" as its text.
void TypeText(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    const bool newLine = ch == '\n';
    QKeyEvent press(QEvent::KeyPress, newLine ? Qt::Key_Return : 0, Qt::NoModifier,
                    newLine ? QString("\r") : QString(ch));
    QApplication::sendEvent(w, &press);
  }
}

// SetUp makes the help table and an images folder but opens no window, so a test can first fill
// the record, write the marble tile or have the record locked, and then see what opening makes of
// it.
struct Help : testsupport::TablesTest {
  std::string images = dir + "IMAGES/";
  velmo::Settings aVal;
  QFont font;
  std::unique_ptr<setup::HelpWindow> window;

  void SetUp() override {
    TestApp();
    font = kit::MakeFont("Arial", 14);  // the main window's, which it hands to the window
    std::filesystem::create_directories(images);
    store::CREATE_HELP(env, dir);
    aVal[65] = std::string("&Exit");
  }
  void Open() {
    window = std::make_unique<setup::HelpWindow>(env, nullptr, images, aVal, font);
    window->Initialise();
  }
  // Opens the window and forgets the alerts of a missing background tile.
  void OpenQuietly() {
    Open();
    ui.log.clear();
  }
  // Saved as "marble.BMP" although the window asks for "Marble.bmp", so the test that uses it also
  // needs the lookup to ignore case.
  void Marble() {
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(QColor(200, 200, 200));
    ASSERT_TRUE(tile.save(QString::fromStdString(images + "marble.BMP"), "BMP"));
  }
  // Every field "old <field>".
  void FillRecord() {
    // The record is locked for the writes and released afterwards, so the window or another
    // process can lock it. A failed ASSERT leaves only this helper, not the test that called it.
    dbf::Area& a = db.Get("HELP");
    a.DbGoTop();
    ASSERT_TRUE(a.RLock());
    for (const char* f : helptest::kFields) a.FieldPut(f, "old " + std::string(f));
    a.DbCommit();
    a.DbUnlock();
  }
  // Reading goes to the first record and leaves HELP there, so a test that needs the table
  // positioned elsewhere must move it after this call.
  std::vector<std::string> Record() { return helptest::Record(db); }
  // The editors are globals that are null once the window is gone, so this needs an open window;
  // it reads the page on show.
  QString Left() { return setup::oHelpEdit1->toPlainText(); }
  QString Right() { return setup::oHelpEdit2->toPlainText(); }
  // Selecting all first makes the typing replace the page's text. An empty string sends no key and
  // would leave the old text in place.
  void Type(const QString& left, const QString& right) {
    setup::oHelpEdit1->selectAll();
    TypeText(setup::oHelpEdit1, left);
    setup::oHelpEdit2->selectAll();
    TypeText(setup::oHelpEdit2, right);
  }
};

TEST_F(Help, ANewRecordShowsEmptyPagesAndTheWindowIsLaidOut) {
  Open();
  for (int p = 1; p <= 10; ++p) {
    window->Folder().SetOption(p);
    EXPECT_EQ(window->Folder().nOption(), p);
    EXPECT_TRUE(Left().isEmpty()) << p;
    EXPECT_TRUE(Right().isEmpty()) << p;
    // One pair of editors serves all ten pages, so choosing a page has to move the pair into it.
    EXPECT_EQ(setup::oHelpEdit1->parentWidget(), window->Folder().Page(p));
    // Across the folder's 860 pixels: 20 margin, 400 left editor, 20 gap, 400 right editor, 20
    // margin.
    EXPECT_EQ(setup::oHelpEdit1->geometry(), QRect(20, 10, 400, 540));
    EXPECT_EQ(setup::oHelpEdit2->geometry(), QRect(440, 10, 400, 540));
  }
  const char* captions[10] = {"1 a ", "1 b", "2 a", "2 b", "3 a",
                              "3 b ", "4 a", "4 b", "5 a", "5 b"};
  for (int p = 1; p <= 10; ++p) EXPECT_EQ(window->Folder().TabCaption(p), captions[p - 1]);
  EXPECT_EQ(window->Folder().geometry(), QRect(20, 20, 860, 590));
  EXPECT_EQ(window->SaveButton().geometry(), QRect(650, 620, 95, 40));
  EXPECT_EQ(window->ExitButton().geometry(), QRect(770, 620, 95, 40));
  EXPECT_EQ(window->ExitButton().Caption().text, QString("&Exit"));
  EXPECT_EQ(window->ExitButton().Tip().text, "Close\r\nsample collector");
  EXPECT_EQ(db.Dbf(), "HELP");
}

TEST_F(Help, TabColoursAreGradientsFromTheirColourToWhite) {
  Open();
  kit::TFolderEx& f = window->Folder();
  auto first = [](const kit::GradientList& g) { return g.at(0).from; };
  // Page 1 is on show after opening, so tab 1 has the selected gradient and tab 2 the other one.
  EXPECT_EQ(first(f.TabGradient(1)), 3926784u);   // selected
  EXPECT_EQ(first(f.TabGradient(2)), 16777172u);  // not selected
  EXPECT_EQ(first(f.aGradOver), 255u);
  EXPECT_EQ(first(f.aGradOverUnsel), 12824535u);
  EXPECT_EQ(first(f.aGradDis), 15790320u);
  // An ASSERT, since the lines below index both steps.
  ASSERT_EQ(f.aGradSel.size(), 2u);
  EXPECT_EQ(f.aGradSel[0].fraction, 1.0);
  EXPECT_EQ(f.aGradSel[0].to, 16777215u);
  EXPECT_EQ(f.aGradSel[1].fraction, 0.1);
  EXPECT_TRUE(f.Transparent());
}

TEST_F(Help, PageThreeSavesOnlyItsTwoFields) {
  FillRecord();
  // Page p owns entries 2(p-1) and 2(p-1)+1 of the record: page 3 has 4 and 5, TEXT2A and TEXT2B.
  // Comparing whole records shows that the other eighteen fields kept their text.
  auto expected = Record();
  OpenQuietly();
  window->Folder().SetOption(3);
  EXPECT_EQ(Left(), QString("old TEXT2A"));
  Type("links", "rechts");
  window->SaveButton().click();
  expected[4] = "links";
  expected[5] = "rechts";
  EXPECT_EQ(Record(), expected);
  EXPECT_EQ(window->Folder().nOption(), 3);  // the window stays on the page
  EXPECT_TRUE(ui.log.empty());
}

TEST_F(Help, PageEightShowsAndSavesTheSecondGermanPage) {
  FillRecord();
  auto expected = Record();
  Open();
  // The fields must follow the page chosen, whichever page was on show before.
  for (int before : {1, 5, 10}) {
    window->Folder().SetOption(before);
    window->Folder().SetOption(8);
    EXPECT_EQ(Left(), QString("old TEXT4C")) << before;
    EXPECT_EQ(Right(), QString("old TEXT4D")) << before;
  }
  Type("c", "d");
  window->SaveButton().click();
  expected[14] = "c";
  expected[15] = "d";
  EXPECT_EQ(Record(), expected);
}

TEST_F(Help, ATabChangeDropsUnsavedTextButTheCurrentTabDoesNot) {
  FillRecord();
  const auto before = Record();
  Open();
  window->Folder().SetOption(5);
  Type("typed", "typed too");
  // A click on the tab on show changes nothing.
  QTest::mouseClick(&window->Folder(), Qt::LeftButton, {}, window->Folder().TabRect(5).center());
  EXPECT_EQ(Left(), QString("typed"));
  // Another tab and back: the stored texts again.
  QTest::mouseClick(&window->Folder(), Qt::LeftButton, {}, window->Folder().TabRect(6).center());
  EXPECT_EQ(window->Folder().nOption(), 6);
  EXPECT_EQ(Left(), QString("old TEXT3C"));
  window->Folder().SetOption(5);
  EXPECT_EQ(Left(), QString("old TEXT3A"));
  EXPECT_EQ(Right(), QString("old TEXT3B"));
  // Neither leaving page 5 nor coming back to it wrote the typed text.
  EXPECT_EQ(Record(), before);
}

TEST_F(Help, APageShowsWhatAnotherCopySavedMeanwhile) {
  OpenQuietly();
  // Gives up any lock held here on the record, which would make the child end with 3.
  db.Get("HELP").DbUnlock();
  ASSERT_EQ(
      testsupport::RunChild("write_help", {dir + "HELP.DBF", "from the other copy", "TEXT2B"}), 0);
  // The window was open before the child wrote, so the new text shows only if choosing the page
  // reads the record again.
  window->Folder().SetOption(3);
  EXPECT_EQ(Right(), QString("from the other copy"));
}

TEST_F(Help, SaveWithTheRecordLockedElsewhereWritesNothing) {
  db.Get("HELP").DbUnlock();
  testsupport::TableHolder holder(dir + "HELP.DBF", {.record = 1});
  // The lock must be in place before the click, or the first save would simply succeed.
  ASSERT_EQ(holder.said(), "locked");
  OpenQuietly();
  Type("mine", "also mine");
  window->SaveButton().click();
  EXPECT_EQ(Record(), std::vector<std::string>(20, ""));
  EXPECT_TRUE(ui.log.empty());
  EXPECT_EQ(Left(), QString("mine"));  // kept for another try
  EXPECT_TRUE(holder.LetGo());
  EXPECT_EQ(holder.Wait(), 0);
  window->SaveButton().click();
  EXPECT_EQ(Record()[0], "mine");
  EXPECT_EQ(Record()[1], "also mine");
}

TEST_F(Help, SaveGoesToTheRecordAfterTheTableWasLeftOffIt) {
  Open();
  Type("first", "second");
  dbf::Area& a = db.Get("HELP");
  // The last record is also the only one, so one skip reaches the end of the file. A save that
  // wrote at the current position would miss record 1, and one that appended would raise LastRec
  // to 2.
  a.DbGoBottom();
  a.DbSkip();  // off the record
  ASSERT_TRUE(a.Eof());
  window->SaveButton().click();
  EXPECT_EQ(a.LastRec(), 1u);
  EXPECT_EQ(Record()[0], "first");
}

TEST_F(Help, TextsKeepTheirAccentsAndLineEnds) {
  Open();
  window->Folder().SetOption(4);
  Type(QString::fromUtf8("Año\nseñal €"), QString::fromUtf8("Ω ok"));
  window->SaveButton().click();
  // The ñ is stored as byte F1, the € as 80 and the line end as CR LF. The literal is split after
  // the second F1 because "a" is a hex digit and would be read as part of the escape; the "o"
  // after the first one is not.
  EXPECT_EQ(Record()[6],
            "A\xF1o\r\nse\xF1"
            "al \x80");
  EXPECT_EQ(Record()[7], "? ok");  // no Windows-1252 form

  // Destroyed first, because the assignment in Open builds the new window before it deletes the
  // old one, and both would use the same global editors.
  window.reset();
  Open();
  window->Folder().SetOption(4);
  EXPECT_EQ(Left(), QString::fromUtf8("Año\nseñal €"));
}

TEST_F(Help, AMissingMarbleGivesFiveAlertsAndLightBlueEvenPages) {
  Open();
  const auto alerts = ui.Only("alert|");
  // As many alerts as there are odd pages, the ones that want the tile.
  ASSERT_EQ(alerts.size(), 5u);
  EXPECT_EQ(alerts[0], "alert|ATTENTION|File : " + images +
                           "Marble.bmp\r\ndoes not exist to create\r\nBrush-Background !");
  for (int p = 1; p <= 10; ++p) {
    const auto& brush = kit::Background::Of(window->Folder().Page(p)).brush();
    if (p % 2 == 1) {
      EXPECT_EQ(brush, nullptr) << p;
    } else {
      ASSERT_NE(brush, nullptr) << p;
      EXPECT_EQ(brush->Render(QSize(2, 2)).pixelColor(0, 0), QColor(169, 200, 245)) << p;
    }
  }
}

TEST_F(Help, TheMarbleTilesTheOddPages) {
  Marble();
  Open();
  EXPECT_TRUE(ui.log.empty());
  for (int p : {1, 3, 5, 7, 9}) {
    const auto& brush = kit::Background::Of(window->Folder().Page(p)).brush();
    ASSERT_NE(brush, nullptr) << p;
    EXPECT_EQ(brush->kind(), kit::Brush::Kind::Pattern);
  }
}

TEST_F(Help, TheExitCaptionIsText26AsTheArrayHoldsItNow) {
  store::CREATE_SYS(env, dir);
  // Blanked so that the caption set in SetUp cannot satisfy the check at the end.
  aVal[65] = std::string(20, ' ');
  {
    setup::TranslateDialog translate(env, nullptr, images, aVal, font);
    translate.Field(26).selectAll();
    QTest::keyClicks(&translate.Field(26), "&Ende");
    translate.ExitButton().click();  // not saved
  }
  OpenQuietly();
  EXPECT_EQ(window->ExitButton().Caption().text, QString("&Ende"));
}

TEST_F(Help, ClosingTheModalWindowAfterTypingWritesNothing) {
  FillRecord();
  const auto before = Record();
  aVal[65] = std::string("&Ende     ");
  QString exitCaption;
  // Queued before T_HELP, which does not return until its modal window closes; the lambda runs
  // inside that window's event loop.
  QTimer::singleShot(0, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    ASSERT_NE(dlg, nullptr);
    Type("typed", "typed");
    // The Exit button is told from the other buttons by its left edge, 770.
    for (auto* b : dlg->findChildren<kit::BtnBmp*>())
      if (b->geometry().left() == 770) exitCaption = b->Caption().text;
    dlg->close();
  });
  setup::T_HELP(env, nullptr, dir, images, aVal, font);
  EXPECT_EQ(exitCaption, QString("&Ende"));
  EXPECT_EQ(Record(), before);
  EXPECT_EQ(setup::oHelpEdit1, nullptr);  // the editors went with the window
  // The typed text did reach the page variable; only the record was left alone.
  EXPECT_EQ(setup::cHelpText1, "typed");
}

}  // namespace
