// The restart program's request to end reaches the window through the real
// signal: the window ends as Exit ends it, the state saved, but only once no
// box is open and no run goes on.
#include <signal.h>

#include <QElapsedTimer>
#include <QMessageBox>

#include "platform/kit/input_guard.h"
#include "platform/kit/qt_ui.h"
#include "tests/wiring/wiring_fixture.h"
#include "velmo/end_on_request.h"

namespace wiringtest {
namespace {

using mainwintest::Topic;
using velmo::TrimRight;

class EndRequestTest : public WiredWindowTest {
 protected:
  void SetUp() override {
    WiredWindowTest::SetUp();
    StartWired({Topic(1, "ann", "First", "first code")});
    endOnRequest = std::make_unique<velmo::EndOnRequest>(*window, env, st);
    window->oFilter1().setFocus();
    QTest::keyClicks(&window->oFilter1(), "kept");
  }
  void TearDown() override {
    endOnRequest.reset();
    WiredWindowTest::TearDown();
  }
  // Events for `ms` milliseconds, as the window's loop runs them.
  static void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  bool Ended() { return !window->oDlg().isVisible(); }

  std::unique_ptr<velmo::EndOnRequest> endOnRequest;
};

TEST_F(EndRequestTest, AnIdleWindowEndsAsExitEndsItWithItsStateSaved) {
  ::raise(SIGUSR1);
  Pump(300);
  EXPECT_TRUE(Ended());
  EXPECT_EQ(TrimRight(SettingText("CTFILTER11")), "kept");
}

TEST_F(EndRequestTest, AWindowWithABoxOpenEndsOnceTheBoxIsAnswered) {
  kit::QtUi boxes(&window->oDlg());
  bool endedWhileOpen = true;
  QTimer::singleShot(0, [&] {
    ::raise(SIGUSR1);
    Pump(300);
    endedWhileOpen = Ended();
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      QTest::keyClick(box, Qt::Key_Return);
  });
  boxes.MsgInfo("Done", "Information");
  EXPECT_FALSE(endedWhileOpen);
  Pump(300);
  EXPECT_TRUE(Ended());
  EXPECT_EQ(TrimRight(SettingText("CTFILTER11")), "kept");
}

TEST_F(EndRequestTest, ARunGoesOnToItsEndBeforeTheWindowEnds) {
  bool endedDuringTheRun = true;
  {
    kit::InputGuard run;
    ::raise(SIGUSR1);
    kit::QtEventPump().SysWait(0.3);
    endedDuringTheRun = Ended();
  }
  EXPECT_FALSE(endedDuringTheRun);
  Pump(300);
  EXPECT_TRUE(Ended());
}

}  // namespace
}  // namespace wiringtest
