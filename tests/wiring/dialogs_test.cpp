// The help, translation and setup windows opened from the main window, and
// what the main window holds after each closes.
#include "tests/wiring/wiring_fixture.h"

namespace wiringtest {
namespace {

using mainwintest::Topic;
using velmo::TrimRight;

class DialogsTest : public WiredWindowTest {
 protected:
  // Clicks `button` and closes the modal window it opens as the window
  // manager's close box would; the window's class name, "" when none opened.
  std::string OpenAndClose(int button) {
    std::string opened;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == &window->oDlg()) return;
      opened = modal->metaObject()->className();
      modal->close();
    });
    poll.start(10);
    Click(button);
    return opened;
  }
  // Writes author preset k of collection n as another program would.
  void StorePreset(int k, int n, const std::string& name) {
    dbf::WorkAreas other;
    other.DbUseArea(true, "DBFCDX", dir + "SYSTEM.DBF", "S", true);
    dbf::Area& a = other.Current();
    a.DbGoTop();
    ASSERT_TRUE(a.RLock());
    a.FieldPut(store::AuthorField(k, n), name);
    a.DbCommit();
    other.DbCloseAll();
  }
};

TEST_F(DialogsTest, HelpAndTranslationOpenModallyAndTheWindowWorksOnAfterwards) {
  StartWired({Topic(101, "alice", "Grid", "code")});
  int rating = 0;
  for (int button : {1, 23}) {
    SCOPED_TRACE(button);
    EXPECT_NE(OpenAndClose(button), "");
    Click(6 + rating);  // a rating lands on the collection, not on a table the dialog used
    EXPECT_EQ(Record(1).GetN("LIKE"), ++rating);
  }
  EXPECT_EQ(env.db.Dbf(), st.cSampleAlias);  // the translation selects it again
}

TEST_F(DialogsTest, SetupReadsThePresetsAgainAndKeepsTheWindowsUnsavedChoices) {
  StartWired({Topic(101, "alice", "Grid", "code")});
  StorePreset(1, 1, "zed");
  StorePreset(2, 1, "amy");
  st.cFilter1 = mainwintest::Padded("unsaved", 20);
  st.nTopicFrom = 777;
  EXPECT_NE(OpenAndClose(24), "");
  EXPECT_EQ(st.nSampleNo, 1);
  EXPECT_EQ(st.cSampleAlias, "SAMPLES1");
  EXPECT_EQ(env.db.Dbf(), "SAMPLES1");
  EXPECT_EQ(TrimRight(st.cFilter1), "unsaved");
  EXPECT_EQ(st.nTopicFrom, 777);
  EXPECT_EQ(window->oFilter1().text().trimmed().toStdString(), "unsaved");
  EXPECT_EQ(window->oFirst().text().trimmed().toStdString(), "777");
  // The combo lists the stored presets and shows the filter of the slot in use.
  EXPECT_EQ(window->oAuthor().itemText(0).trimmed().toStdString(), "zed");
  EXPECT_EQ(window->oAuthor().itemText(1).trimmed().toStdString(), "amy");
  EXPECT_EQ(st.nAuthorSel, 1);
  EXPECT_EQ(st.cAuthorFilter, "zed");
  EXPECT_EQ(window->oAuthor().currentText().trimmed().toStdString(), "zed");
}

}  // namespace
}  // namespace wiringtest
