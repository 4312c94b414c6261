// The two import buttons: a board run against a local HTTP server and a
// folder run, with the meter on the window, the proposal, the mode, and the
// window's input held off during the run.
#include <QKeyEvent>

#include "platform/kit/input_guard.h"
#include "platform/kit/meter_ex.h"

#include "tests/wiring/wiring_fixture.h"

namespace wiringtest {
namespace {

using mainwintest::Topic;
using velmo::TrimRight;

class ImportRunTest : public WiredWindowTest {
 protected:
  // Serves topics 1 to `topics` and sets the range to just those. The collection starts with one
  // old record, so a test can see whether the run replaces what was there.
  void StartWithBoard(int topics) {
    StartWired({Topic(9, "old", "Old topic", "old code")});
    for (int t = 1; t <= topics; ++t) server.Page(T(t), TopicPage(t, "code " + std::to_string(t)));
    st.nBoard = 1;
    st.nTopicFrom = 1;
    st.nTopicTo = topics;
    st.nRangeSize = 100;
    st.nImportMode = 2;
    st.cAuthorFilter = "*.*";
  }
  static std::string T(int topic) { return "/viewtopic.php?f=3&t=" + std::to_string(topic); }
  // Null while no run is showing a meter, which the tests use to check that it is removed.
  kit::MeterEx* Meter() { return window->oDlg().findChild<kit::MeterEx*>("oMeter"); }

  // Runs `during` once, at the run's first pause.
  void DuringRun(std::function<void()> during) {
    // A zero timer fires when events are next handled. Click() blocks until the run is over, so
    // that is inside the run; it must therefore be set up before the click.
    QTimer::singleShot(0, &window->oDlg(), std::move(during));
  }
  // Notes the meter's place and text at the run's first pause.
  void WatchMeter() {
    DuringRun([this] {
      if (kit::MeterEx* m = Meter()) {
        meterPlace = m->geometry();
        meterText = m->text();
      }
    });
  }
  void PressEnter() {
    // Posted rather than sent, so the key arrives through the event queue as a real one would,
    // while the run is handling events.
    QApplication::postEvent(&window->oDlg(),
                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  }
  // Copies taken during the run, because the meter itself no longer exists when Click() returns.
  QRect meterPlace;
  std::string meterText;

  std::vector<std::string> TopicsAndCodes() {
    return Each([](dbf::Area& a) {
      return std::to_string(int(a.GetN("TOPICNO"))) + "|" + TrimRight(a.GetC("CODE"));
    });
  }
};

TEST_F(ImportRunTest, BoardRunStoresTheTopicsAndShowsMeterProposalAndMode) {
  StartWithBoard(3);
  WatchMeter();
  Click(17);
  // The range is fetched from its upper end downwards, and the records are stored in that order
  // too.
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{T(3), T(2), T(1)}));
  EXPECT_EQ(TopicsAndCodes(), (std::vector<std::string>{"3|code 3", "2|code 2", "1|code 1"}));
  EXPECT_EQ(meterPlace, QRect(680, 350, 480, 40));
  EXPECT_EQ(meterText, "http://" + server.Host() + T(3));
  EXPECT_EQ(Meter(), nullptr);  // gone with the run
  // The proposal starts one past the last topic, 3 + 1 = 4, and ends a range size further on, 4 +
  // 100 = 104.
  EXPECT_EQ(st.nNextFrom, 4);
  EXPECT_EQ(st.nNextTo, 104);
  EXPECT_EQ(window->oSFirst().text().trimmed().toStdString(), "4");
  EXPECT_EQ(window->oSLast().text().trimmed().toStdString(), "104");
  EXPECT_EQ(st.nImportMode, 1);
  EXPECT_TRUE(window->oModeRadio().Item(1)->isChecked());
}

TEST_F(ImportRunTest, EnterStopsTheRunAfterTheTopicAndOtherInputIsIgnored) {
  StartWithBoard(3);
  // The answer to the exit question that Enter brings up; without it the run would have no reason
  // to stop.
  ui.answers = {true};
  DuringRun([&] {
    PressEnter();
    // Both clicks fall within the run and must be lost: no address is opened and the window stays
    // visible. The single question in the log belongs to Enter, not to the exit button.
    QTest::mouseClick(&window->Button(21), Qt::LeftButton);  // board list
    QTest::mouseClick(&window->Button(25), Qt::LeftButton);  // exit
  });
  Click(17);
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{T(3)}));
  EXPECT_EQ(ui.Only("yesno"), (std::vector<std::string>{"yesno|EXIT|Exit from sample collect ?"}));
  EXPECT_TRUE(sys.opened.empty());
  EXPECT_TRUE(window->oDlg().isVisible());
  EXPECT_FALSE(kit::InputGuard::Active());
}

TEST_F(ImportRunTest, AnEnterFromBeforeTheRunDoesNotStopIt) {
  StartWithBoard(2);
  // Leaves an Enter behind as the guard's last key. The run must forget it at the start, or it
  // would ask to exit after the first topic.
  kit::SetGuardLastKey(kit::kKeyEnter);
  Click(17);
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{T(2), T(1)}));
  EXPECT_TRUE(ui.Only("yesno").empty());
}

// The run leaves the collection on its first record: the grid shows that
// row in view, and the panes and the current-row copies are that row's,
// also when the grid stood far down before the run.
TEST_F(ImportRunTest, AfterARunTheGridAndThePanesShowTheSameRow) {
  std::vector<Topic> kept;
  for (int i = 1; i <= 30; ++i) kept.emplace_back(100 + i, "aa", "Old " + std::to_string(i), "c");
  PrepareSettings({{"NORDER1", 5.0}});  // by author: the new topics of carol come last
  StartWired(kept);
  for (int t = 1; t <= 3; ++t) server.Page(T(t), TopicPage(t, "code " + std::to_string(t)));
  st.nBoard = 1;
  st.nTopicFrom = 1;
  st.nTopicTo = 3;
  st.nImportMode = 3;
  st.cAuthorFilter = "*.*";
  Grid().GoBottom();
  ASSERT_GT(Grid().TopRow(), 1);
  Click(17);
  ASSERT_EQ(Grid().KeyCount(), 33);
  EXPECT_EQ(Grid().Source()->CurrentRow(), 1);
  EXPECT_EQ(Grid().TopRow(), 1);
  dbf::Area& a = Collection();
  EXPECT_EQ(velmo::TrimBoth(a.GetC("TOPIC")), "Old 1");
  EXPECT_EQ(window->oTopic().GetText(), "Old 1");
  EXPECT_EQ(st.cCurTopic, "Old 1");
  EXPECT_EQ(TrimRight(window->oCode().GetText()), "c");
  EXPECT_EQ(st.nCurRecNo, long(a.RecNo()));
}

TEST_F(ImportRunTest, FolderRunStoresTheSampleFilesOfTheChosenFolder) {
  StartWired({Topic(9, "old", "Old topic", "old code")});
  const std::string folder = dir + "src/";
  std::filesystem::create_directory(folder);
  // The files are written out of order and with the extension in both cases, to show that the run
  // sorts by name and ignores case. Each stream is a temporary, so its file is closed before the
  // run reads it.
  std::ofstream(folder + "b.PRG", std::ios::binary) << "second\x1A";
  std::ofstream(folder + "a.prg", std::ios::binary) << "first";
  std::ofstream(folder + "c.txt", std::ios::binary) << "not a sample";
  st.cSourceDir1 = folder;
  st.nSourceDirNo = 1;
  st.nImportMode = 1;
  WatchMeter();
  Click(18);
  EXPECT_EQ(meterPlace, QRect(700, 350, 300, 40));
  EXPECT_EQ(meterText, "a.prg");
  // The file name is stored as the author. The code is compared untrimmed, which shows that the
  // end-of-file character of b.PRG was dropped.
  EXPECT_EQ(Each([](dbf::Area& a) { return TrimRight(a.GetC("AUTHOR")) + "|" + a.GetC("CODE"); }),
            (std::vector<std::string>{"a.prg|first", "b.PRG|second"}));
  EXPECT_EQ(Meter(), nullptr);
  EXPECT_EQ(st.nImportMode, 1);
}

}  // namespace
}  // namespace wiringtest
