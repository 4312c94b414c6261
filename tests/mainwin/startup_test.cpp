// The program's start in a folder and its ways out of the main window.
#include <QKeyEvent>
#include <filesystem>

#include "tests/mainwin/window_fixture.h"

namespace mainwintest {
namespace {

using StartUpTest = WindowTest;

// Runs the whole start-up over real tables in a fresh folder and checks both what lands on disk
// and what the window shows. Tables a test needs are written before Start, since Start is what
// opens them. Where a test starts the program again, it first resets the window and then calls
// ShutDown, the order the fixture's TearDown uses too. The last two tests compare the ways out:
// Escape and close must leave SYSTEM.DBF as it was, while button 25 must write the window's state
// into it.
TEST_F(StartUpTest, EmptyFolderCreatesEveryTableAndShowsNoMessage) {
  Start();
  for (const char* name : {"HELP.DBF", "HELP.FPT", "SYSTEM.DBF"})
    EXPECT_TRUE(std::filesystem::exists(dir + name)) << name;
  for (int n = 1; n <= 7; ++n)
    for (const char* ext : {".DBF", ".FPT"})
      EXPECT_TRUE(std::filesystem::exists(dir + "SAMPLES" + std::to_string(n) + ext)) << n << ext;
  EXPECT_TRUE(std::filesystem::is_directory(dir + "EXPORT"));
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // log.
  EXPECT_TRUE(ui.log.empty()) << ui.log.front();

  EXPECT_EQ(window->oDlg().windowTitle().toStdString(),
            "SAMPLES IN FWH ZURERU Release 2.1  ( 10.02.2018 ) ->  FWH-version FWHX 18.01");
  EXPECT_EQ(st.nSampleNo, 1);
  EXPECT_EQ(st.cSampleAlias, "SAMPLES1");
  EXPECT_EQ(Grid().Source()->RowCount(), 0);
  EXPECT_TRUE(window->oTopic().GetText().empty());
  EXPECT_TRUE(window->oCode().GetText().empty());
  EXPECT_TRUE(TrimRight(window->oLink().GetText()).empty());
}

TEST_F(StartUpTest, PanesShowTheSavedRecord) {
  WriteCollection(1, {{101, "Ann", "  first topic ", "code one", 0},
                      {102, "Bob", "second topic", "code two\r\nline 2", 0}});
  // Records count from 1 in the order written, so 2 selects Bob's topic 102.
  PrepareSettings({{"NTRECORD1", 2.0}});
  Start();
  EXPECT_EQ(window->oTopic().GetText(), "second topic");
  EXPECT_EQ(window->oCode().GetText(), "code two\r\nline 2");
  EXPECT_EQ(TrimRight(window->oLink().GetText()), "http://localhost/viewtopic.php?f=3&t=102");
  EXPECT_EQ(st.cCurLink, "http://localhost/viewtopic.php?f=3&t=102");
  EXPECT_EQ(TrimRight(st.cCurAuthor), "Bob");
  EXPECT_EQ(st.cCurDate, "10/02/2018");
  EXPECT_EQ(Grid().Source()->CurrentRow(), 2);
}

TEST_F(StartUpTest, TheSavedRecordStandsOnItsScreenRowAsFarAsRowsAreShown) {
  std::vector<Topic> topics;
  for (int i = 1; i <= 60; ++i) topics.emplace_back(100 + i, "A", "t", "c");
  WriteCollection(1, topics);
  PrepareSettings({{"NTRECORD1", 12.0}});
  Start();
  EXPECT_EQ(Grid().Source()->CurrentRow(), 12);
  EXPECT_EQ(Grid().SelectedScreenRow(), 12);
  window.reset();
  velmo::ShutDown(env);

  // Record 12 fits on the screen and keeps its own row; record 50 lies further down than the grid
  // can show, so the selection must stand on the last shown row.
  PrepareSettings({{"NTRECORD1", 50.0}});
  Start();
  EXPECT_EQ(Grid().Source()->CurrentRow(), 50);
  EXPECT_EQ(Grid().SelectedScreenRow(), Grid().RowsShown());
}

TEST_F(StartUpTest, SavedRecordBeyondTheEndLeavesEmptyPanes) {
  WriteCollection(1, {{101, "Ann", "first", "code one", 0}});
  // With one record in the table, 9 points past the end; the grid then reports row 0, which means
  // no current row.
  PrepareSettings({{"NTRECORD1", 9.0}});
  Start();
  EXPECT_EQ(Grid().Source()->CurrentRow(), 0);
  EXPECT_TRUE(window->oTopic().GetText().empty());
  EXPECT_TRUE(TrimRight(window->oCode().GetText()).empty());
}

TEST_F(StartUpTest, BackgroundComesFromTheSettings) {
  Start();
  // A new settings table asks for the circle gradient.
  const auto& brush = kit::Background::Of(&window->oDlg()).brush();
  ASSERT_TRUE(brush);
  EXPECT_EQ(brush->kind(), kit::Brush::Kind::Circle);
}

// Escape and the window manager's close leave without writing the settings.
TEST_F(StartUpTest, EscapeAndCloseLeaveTheSettingsByteIdentical) {
  for (bool viaEscape : {true, false}) {
    SCOPED_TRACE(viaEscape ? "Escape" : "close");
    window.reset();
    velmo::ShutDown(env);
    // Each pass wipes the folder, so the second way out does not begin with a settings table left
    // by the first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    WriteCollection(1, {{101, "Ann", "first", "code", 0}, {102, "Bob", "second", "code", 0}});
    Start();
    // Taken after Start, because start-up itself creates the table in this empty folder.
    const std::string before = ReadBytes(dir + "SYSTEM.DBF");
    // State that Exit would save.
    ClickCell(2, 5);
    QTest::keyClicks(&window->oFilter1(), "window");
    // Makes sure there is a change to lose; otherwise the byte comparison could pass with nothing
    // at stake.
    ASSERT_EQ(st.nCurRecNo, 2);
    if (viaEscape)
      QTest::keyClick(&window->oDlg(), Qt::Key_Escape);
    else
      window->oDlg().close();
    EXPECT_EQ(window->oDlg().result(), 0);
    EXPECT_FALSE(window->oDlg().isVisible());
    window.reset();
    // The tables are closed before the file is read, so a write made on the way down would be
    // noticed too.
    velmo::ShutDown(env);
    EXPECT_EQ(ReadBytes(dir + "SYSTEM.DBF"), before);
  }
}

TEST_F(StartUpTest, ExitSavesTheCollectionsState) {
  WriteCollection(1, {{101, "Ann", "first", "code", 0}, {102, "Bob", "second", "code", 0}});
  Start();
  ClickCell(2, 5);
  QTest::keyClicks(&window->oFilter1(), "window");
  window->oBoardRadio().Choose(4);
  window->Button(25).click();
  EXPECT_EQ(window->oDlg().result(), 1);
  // The last digit of the first three field names is the collection number, here 1; text comes
  // back padded to the field's 20 characters.
  EXPECT_EQ(SettingNumber("NTRECORD1"), 2);
  EXPECT_EQ(SettingText("CTFILTER11"), Padded("window", 20));
  EXPECT_EQ(SettingNumber("NTVELMO1"), 4);
  EXPECT_EQ(SettingNumber("NSAMPLE"), 1);
}

}  // namespace
}  // namespace mainwintest
