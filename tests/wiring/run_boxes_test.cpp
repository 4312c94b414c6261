// The boxes that a long run raises take the user's answer through the real
// widgets while the window's own input is held off: an import against a
// board that is down, an upside-down range, Enter pressed during a run,
// another copy holding the collection for the import's pack, the folder
// import and a marking that meets a locked record. Each box is answered
// once by a key press and once by a click on its button; the run ends, the
// window takes input again and the collection is as it should be.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "platform/kit/input_guard.h"
#include "platform/kit/qt_ui.h"
#include "tests/support/table_holder.h"
#include "tests/wiring/wiring_fixture.h"

namespace wiringtest {
namespace {

using mainwintest::Topic;
using velmo::TrimRight;

// How the user answers a box.
enum class By { Key, Click };

std::string Name(By by) {
  return by == By::Key ? "Key" : "Click";
}

// Answers the message boxes that come up, one after another, as a user
// would: Return (or Escape for No) or a click on the button. Each box is
// expected by a part of its text. A box that does not take the answer
// within two seconds fails the test and is closed by force, so that a box
// that stays deaf never hangs the test.
class BoxAnswers : public QObject {
 public:
  struct Step {
    std::string text;  // a part of the box's text
    QMessageBox::StandardButton button;
    std::function<void()> before = nullptr;  // runs once the box is up
  };

  BoxAnswers(By by, std::vector<Step> steps) : by_(by), steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(20);
  }
  // Every expected box came and took its answer.
  bool AllAnswered() const { return next_ == steps_.size() && !box_; }

  std::vector<std::string> seen;  // "title|text" of each box, in order

 private:
  void Poll() {
    if (box_) {
      if (!box_->isVisible()) {
        box_ = nullptr;
      } else if (since_.msecsTo(QDateTime::currentDateTime()) > 2000) {
        ADD_FAILURE() << "the box \"" << box_->text().toStdString() << "\" did not take the "
                      << Name(by_);
        box_->done(steps_[next_ - 1].button);
        box_->hide();  // done() alone may leave a box that the input guard holds
        box_ = nullptr;
      }
      return;
    }
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    const std::string text = box->text().toStdString();
    seen.push_back(box->windowTitle().toStdString() + "|" + text);
    if (next_ == steps_.size() || text.find(steps_[next_].text) == std::string::npos) {
      ADD_FAILURE() << "unexpected box: " << text;
      box->done(QMessageBox::No);
      box->hide();
      return;
    }
    const Step& step = steps_[next_++];
    if (step.before) step.before();
    box_ = box;
    since_ = QDateTime::currentDateTime();
    if (by_ == By::Key) {
      const bool accept = step.button == QMessageBox::Yes || step.button == QMessageBox::Ok;
      QTest::keyClick(box, accept ? Qt::Key_Return : Qt::Key_Escape);
    } else {
      QTest::mouseClick(box->button(step.button), Qt::LeftButton);
    }
  }

  By by_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  QPointer<QMessageBox> box_;
  QDateTime since_;
  QTimer timer_;
};

// A port of 127.0.0.1 where nothing listens.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class RunBoxesTest : public WiredWindowTest, public ::testing::WithParamInterface<By> {
 protected:
  // The window over two old topics (one rated), the boxes the kit's own.
  void StartOverOldTopics() {
    StartWired({Topic(8, "old", "Old topic", "old code", 0),
                Topic(9, "older", "Older topic", "older code", 3)});
    boxes.SetOwner(&window->oDlg());
    ui.real = &boxes;
    st.nBoard = 1;
    st.nRangeSize = 100;
    st.cAuthorFilter = "*.*";
  }
  void ServeTopics(int from, int to) {
    for (int t = from; t <= to; ++t) server.Page(T(t), TopicPage(t, "code " + std::to_string(t)));
    st.nTopicFrom = from;
    st.nTopicTo = to;
  }
  static std::string T(int topic) { return "/viewtopic.php?f=3&t=" + std::to_string(topic); }
  std::string CollectionFile() const { return dir + "SAMPLES1.DBF"; }

  // Runs `during` at the run's first pause.
  void DuringRun(std::function<void()> during) {
    QTimer::singleShot(0, &window->oDlg(), std::move(during));
  }
  // Keys the user types into the window while the run goes on.
  void TypeIntoTheWindow() {
    QApplication::postEvent(&window->oDlg(),
                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QApplication::postEvent(&window->oFilter1(),
                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q"));
  }

  // The run is over: no guard, the window takes a key and a click.
  void ExpectTheWindowTakesInput() {
    EXPECT_FALSE(kit::InputGuard::Active());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    window->oFilter1().clear();
    QTest::keyClicks(&window->oFilter1(), "zz");
    EXPECT_EQ(window->oFilter1().text().toStdString().substr(0, 2), "zz");
    st.nImportMode = 3;
    QTest::mouseClick(&window->Button(16), Qt::LeftButton);  // take the proposed range
    EXPECT_EQ(st.nImportMode, 2);
  }

  // TOPICNO|deleted flag of every record, in record order.
  std::vector<std::string> Records() {
    return Each([](dbf::Area& a) {
      return std::to_string(int(a.GetN("TOPICNO"))) + (a.Deleted() ? "|deleted" : "");
    });
  }

  kit::QtUi boxes;
};

TEST_P(RunBoxesTest, ABoardThatIsDownIsToldAndTheCollectionStays) {
  StartOverOldTopics();
  services->boardHost = "127.0.0.1:" + std::to_string(ClosedPort());
  st.nTopicFrom = 1;
  st.nTopicTo = 3;
  st.nImportMode = 1;
  BoxAnswers answers(GetParam(), {{"Nothing was imported.", QMessageBox::Ok}});
  Click(17);
  EXPECT_TRUE(answers.AllAnswered());
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].rfind("Attention !|No answer from http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(Records(), (std::vector<std::string>{"8", "9"}));
  EXPECT_EQ(st.nImportMode, 1);
  ExpectTheWindowTakesInput();
}

TEST_P(RunBoxesTest, AnUpsideDownRangeIsToldAndNothingIsFetched) {
  StartOverOldTopics();
  st.nTopicFrom = 5;
  st.nTopicTo = 2;
  BoxAnswers answers(GetParam(), {{"2 < 5", QMessageBox::Ok}});
  Click(17);
  EXPECT_TRUE(answers.AllAnswered());
  EXPECT_EQ(answers.seen, (std::vector<std::string>{"Error on values !|2 < 5"}));
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(Records(), (std::vector<std::string>{"8", "9"}));
  ExpectTheWindowTakesInput();
}

TEST_P(RunBoxesTest, EnterDuringTheRunAsksAndYesEndsItAfterTheTopic) {
  StartOverOldTopics();
  ServeTopics(1, 3);
  st.nImportMode = 3;
  DuringRun([this] { TypeIntoTheWindow(); });
  BoxAnswers answers(GetParam(), {{"Exit from sample collect ?", QMessageBox::Yes}});
  Click(17);
  EXPECT_TRUE(answers.AllAnswered());
  EXPECT_EQ(answers.seen, (std::vector<std::string>{"EXIT|Exit from sample collect ?"}));
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{T(3)}));
  EXPECT_EQ(Records(), (std::vector<std::string>{"8", "9", "3"}));
  // What was typed into the window during the run went with it.
  EXPECT_EQ(window->oFilter1().text().trimmed().toStdString(), "");
  ExpectTheWindowTakesInput();
}

TEST_P(RunBoxesTest, EnterDuringTheRunAndNoGoesOnToTheEnd) {
  StartOverOldTopics();
  ServeTopics(1, 2);
  st.nImportMode = 3;
  DuringRun([this] { TypeIntoTheWindow(); });
  BoxAnswers answers(GetParam(), {{"Exit from sample collect ?", QMessageBox::No}});
  Click(17);
  EXPECT_TRUE(answers.AllAnswered());
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{T(2), T(1)}));
  EXPECT_EQ(Records(), (std::vector<std::string>{"8", "9", "2", "1"}));
  ExpectTheWindowTakesInput();
}

// The import's pack needs the collection alone; another copy has it open.
TEST_P(RunBoxesTest, TheRetryQuestionOfThePackIsAnsweredOnceTheOtherCopyLetsGo) {
  StartOverOldTopics();
  ServeTopics(1, 2);
  st.nImportMode = 2;  // keeps the rated topic, packs the rest away
  testsupport::TableHolder other(CollectionFile());
  ASSERT_EQ(other.said(), "open");
  BoxAnswers answers(
      GetParam(), {{"Open EXCLUSIVE  of ", QMessageBox::Yes, [&] { EXPECT_TRUE(other.LetGo()); }}});
  Click(17);
  EXPECT_TRUE(answers.AllAnswered());
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_NE(answers.seen[0].find(" not possible ! try again ?"), std::string::npos);
  EXPECT_EQ(Records(), (std::vector<std::string>{"9", "2", "1"}));
  ExpectTheWindowTakesInput();
  EXPECT_EQ(other.Wait(), 0);
}

TEST_P(RunBoxesTest, NoToTheRetryQuestionOfThePackLeavesTheCollectionAsItWas) {
  StartOverOldTopics();
  ServeTopics(1, 1);
  st.nImportMode = 3;  // deletes nothing itself
  testsupport::TableHolder other(CollectionFile());
  ASSERT_EQ(other.said(), "open");
  BoxAnswers answers(GetParam(), {{"Open EXCLUSIVE  of ", QMessageBox::No},
                                  {"Error during Pack of File : ", QMessageBox::Ok}});
  Click(17);
  EXPECT_TRUE(answers.AllAnswered());
  EXPECT_EQ(Records(), (std::vector<std::string>{"8", "9", "1"}));
  EXPECT_TRUE(window->oDlg().isVisible());
  ExpectTheWindowTakesInput();
  EXPECT_TRUE(other.LetGo());
}

TEST_P(RunBoxesTest, TheFolderRunAsksOnEnterAndTellsOfAMissingFolder) {
  StartOverOldTopics();
  const std::string folder = dir + "src/";
  std::filesystem::create_directory(folder);
  for (const char* name : {"a.prg", "b.prg", "c.prg"}) std::ofstream(folder + name) << name;
  st.cSourceDir1 = folder;
  st.nSourceDirNo = 1;
  st.nImportMode = 3;
  DuringRun([this] { TypeIntoTheWindow(); });
  {
    BoxAnswers answers(GetParam(), {{"Exit from sample collect ?", QMessageBox::Yes}});
    Click(18);
    EXPECT_TRUE(answers.AllAnswered());
  }
  // The Enter came in the pause after the first file: the second is stored,
  // then the run stops.
  EXPECT_EQ(Records(), (std::vector<std::string>{"8", "9", "1", "2"}));
  ExpectTheWindowTakesInput();

  st.cSourceDir1 = dir + "gone";
  BoxAnswers answers(GetParam(), {{"does not exist !", QMessageBox::Ok}});
  Click(18);
  EXPECT_TRUE(answers.AllAnswered());
  ExpectTheWindowTakesInput();
}

TEST_P(RunBoxesTest, AMarkingThatMeetsALockedRecordAsksAndGoesOn) {
  StartOverOldTopics();
  testsupport::TableHolder other(CollectionFile(), {.record = 2});
  ASSERT_EQ(other.said(), "locked");
  st.cFilter1 = "code";  // both topics hold it; the second is locked
  st.cFilter2.clear();
  BoxAnswers answers(GetParam(),
                     {{"Not possible, to lock the record ! Try again ?", QMessageBox::No},
                      {"Files are not saved !!!", QMessageBox::Ok}});
  Click(13);
  EXPECT_TRUE(answers.AllAnswered());
  EXPECT_EQ(Each([](dbf::Area& a) { return std::to_string(int(a.GetN("LIKE"))); }),
            (std::vector<std::string>{"4", "3"}));
  ExpectTheWindowTakesInput();
  EXPECT_TRUE(other.LetGo());
}

INSTANTIATE_TEST_SUITE_P(KeyAndClick, RunBoxesTest, ::testing::Values(By::Key, By::Click),
                         [](const auto& info) { return Name(info.param); });

}  // namespace
}  // namespace wiringtest
