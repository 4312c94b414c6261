/*
 * Drives the modal, waiting, timed and meter boxes of a QtUi and checks what they show, what they
 * return and which input they let through. A modal call blocks until it is answered, so AnswerBox
 * arms a callback beforehand; when the box opens, the callback copies its state into a Seen and
 * clicks a button. The other boxes are looked up by window name from inside the running action or
 * a timer, while they are still up. Input is posted to the event queue, so that a later event
 * round shows whether it was delivered or dropped.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "platform/kit/input_guard.h"
#include "platform/kit/qt_ui.h"
#include "tests/kit/kit_fixtures.h"
#include "tests/kit/qt_app.h"

namespace {

struct Seen {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
  QStringList buttons;
};

// Answers the next message box with `button` and records what it showed.
void AnswerBox(Seen* seen, QMessageBox::StandardButton button) {
  // Must be armed before the call that opens the box, because that call returns only after the
  // click. The pointer is kept until then, so the Seen has to outlive the box.
  kittest::WhenModalShows([seen, button](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    seen->icon = box->icon();
    seen->title = box->windowTitle();
    seen->text = box->text();
    for (QAbstractButton* b : box->buttons()) seen->buttons << b->text();
    // The click comes last because it ends the box, and everything above has to be read first. The
    // box must own this standard button, since button() gives null otherwise.
    box->button(button)->click();
  });
}

TEST(Boxes, MessageBoxesShowIconTitleTextAndAnswer) {
  kit::QtUi ui;
  struct Case {
    const char* name;
    std::function<bool()> call;
    QMessageBox::Icon icon;
    QString title;
    QMessageBox::StandardButton press;
    int buttons;
    bool result;
  } cases[] = {
      {"alert",
       [&] {
         // The message calls give no answer, so the lambda returns a fixed false to fit the
         // table's bool signature.
         ui.MsgAlert("File -> x is missing !", "Attention !");
         return false;
       },
       QMessageBox::Warning, "Attention !", QMessageBox::Ok, 1, false},
      {"stop",
       [&] {
         ui.MsgStop("Printer not ready!", "Stop");
         return false;
       },
       QMessageBox::Critical, "Stop", QMessageBox::Ok, 1, false},
      {"info",
       [&] {
         ui.MsgInfo("Done", "Information");
         return false;
       },
       QMessageBox::Information, "Information", QMessageBox::Ok, 1, false},
      {"yes", [&] { return ui.MsgYesNo("Again ?", "Network-Error !"); }, QMessageBox::Question,
       "Network-Error !", QMessageBox::Yes, 2, true},
      {"no", [&] { return ui.MsgYesNo("Again ?", "Network-Error !"); }, QMessageBox::Question,
       "Network-Error !", QMessageBox::No, 2, false},
  };
  for (auto& c : cases) {
    // A fresh record for each case: AnswerBox appends to the button list, so a reused one would
    // add up the counts of earlier boxes.
    Seen seen;
    AnswerBox(&seen, c.press);
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(seen.icon, c.icon) << c.name;
    EXPECT_EQ(seen.title, c.title) << c.name;
    EXPECT_EQ(seen.buttons.size(), c.buttons) << c.name;
  }
}

TEST(Boxes, TextsAreWindows1252WithCrLf) {
  kit::QtUi ui;
  Seen seen;
  AnswerBox(&seen, QMessageBox::Ok);
  // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so it tells the
  // two decodings apart. The title literal is split because a hex escape swallows all hex digits
  // after it, and "de" would become part of the number.
  ui.MsgInfo("Preis: 5 \x80\r\nzweite Zeile",
             "M\xFC"
             "de");
  EXPECT_EQ(seen.title, QString::fromUtf8("M\xC3\xBC"
                                          "de"));
  EXPECT_EQ(seen.text, QString::fromUtf8("Preis: 5 \xE2\x82\xAC\nzweite Zeile"));
}

// Posts a keystroke into `edit` and a click onto `button`, as a user would
// queue them; they are delivered (or dropped) by the next event round.
void QueueUserInput(QLineEdit* edit, QPushButton* button) {
  // postEvent takes ownership of the event, so it has to come from new and must not be deleted
  // here.
  QCoreApplication::postEvent(edit,
                              new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
  const QPoint mid = button->rect().center();
  // A click needs both press and release inside the button. The release carries NoButton as its
  // held buttons, because that state is the one after the event.
  QCoreApplication::postEvent(
      button, new QMouseEvent(QEvent::MouseButtonPress, mid, button->mapToGlobal(mid),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(
      button, new QMouseEvent(QEvent::MouseButtonRelease, mid, button->mapToGlobal(mid),
                              Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// A shown window whose edit and button are children of top and are deleted with it. The click
// handler captures this, so a Window must stay where it was built.
struct Window {
  Window() {
    edit = new QLineEdit(&top);
    button = new QPushButton("Go", &top);
    button->move(0, 40);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    top.show();
    // ASSERT macros return from the function and cannot be used in a constructor, so the failure
    // is only recorded and construction goes on.
    if (!QTest::qWaitForWindowExposed(&top)) ADD_FAILURE() << "window not exposed";
    edit->setFocus();
  }
  QWidget top;
  QLineEdit* edit;
  QPushButton* button;
  int clicks = 0;
};

TEST(Boxes, WaitBoxIsPaintedBeforeTheActionAndDropsInputQueuedDuringIt) {
  Window win;
  kit::QtUi ui(&win.top);
  bool ran = false;
  ui.MsgRun("Searching the topic-filter", "Please wait ...", [&] {
    // Set before the first ASSERT, which returns from this lambda only; a failure below is then
    // not also reported as an action that never ran.
    ran = true;
    QWidget* box = kittest::FindWindow(kit::kWaitBoxName);
    ASSERT_NE(box, nullptr);
    // The count is already above zero when the action starts, so the box was painted before and
    // not merely scheduled for painting.
    EXPECT_GT(box->property("paints").toInt(), 0);
    EXPECT_EQ(box->windowTitle(), "Please wait ...");
    auto* label = box->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Searching the topic-filter");
    EXPECT_GE(box->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_TRUE(kit::InputGuard::Active());
    QueueUserInput(win.edit, win.button);
    ui.SysRefresh();  // paints during the action do not let the input through
  });
  EXPECT_TRUE(ran);
  // If the guard had only held the input back, this round would deliver it now, giving the text
  // "a" and one click.
  QCoreApplication::processEvents();
  EXPECT_EQ(win.edit->text(), "");
  EXPECT_EQ(win.clicks, 0);
  EXPECT_FALSE(kit::InputGuard::Active());
  EXPECT_EQ(kittest::FindWindow(kit::kWaitBoxName), nullptr);

  // Once the box is gone, input reaches the window again.
  QueueUserInput(win.edit, win.button);
  QCoreApplication::processEvents();
  EXPECT_EQ(win.edit->text(), "a");
  EXPECT_EQ(win.clicks, 1);
}

TEST(Boxes, WaitBoxClosesAndReleasesInputWhenTheActionThrows) {
  kit::QtUi ui;
  // The exception has to pass through MsgRun unchanged, while the box and the guard are still
  // released on the way out.
  EXPECT_THROW(ui.MsgRun("x", "y", [] { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_FALSE(kit::InputGuard::Active());
  EXPECT_EQ(kittest::FindWindow(kit::kWaitBoxName), nullptr);
}

TEST(Boxes, TimedMessageStaysForItsSecondsThenCloses) {
  kit::QtUi ui;
  bool shownMidway = false;
  // Fires at 100 ms, inside the 250 ms wait, and can do so only if MsgWait keeps the event loop
  // running.
  QTimer::singleShot(100, [&] {
    QWidget* box = kittest::FindWindow(kit::kWaitBoxName);
    shownMidway =
        box && box->windowTitle() == "Note" && box->findChild<QLabel*>()->text() == "Saved";
  });
  QElapsedTimer t;
  t.start();
  ui.MsgWait("Saved", "Note", 0.25);
  // The lower bound leaves 10 ms for timer rounding; the generous upper one allows for a slow
  // machine.
  EXPECT_GE(t.elapsed(), 240);
  EXPECT_LT(t.elapsed(), 2000);
  EXPECT_TRUE(shownMidway);
  EXPECT_EQ(kittest::FindWindow(kit::kWaitBoxName), nullptr);
}

TEST(Boxes, MeterBoxShowsTitleTextMeterAndAnInertCancel) {
  kit::QtUi ui;
  int rounds = 0;
  ui.MsgMeter(
      [&](kit::MeterBox& meter) {
        QWidget* box = kittest::FindWindow(kit::kMeterBoxName);
        ASSERT_NE(box, nullptr);
        EXPECT_GT(box->property("paints").toInt(), 0);
        EXPECT_EQ(box->windowTitle(), "Please, wait");
        auto* label = box->findChild<QLabel*>();
        auto* bar = box->findChild<QProgressBar*>();
        auto* cancel = box->findChild<QPushButton*>();
        ASSERT_TRUE(label && bar && cancel);
        EXPECT_EQ(label->text(), "rest trials : 2. trial...");
        EXPECT_EQ(cancel->text(), "&Cancel");

        meter.SetTotal(3);
        meter.SetText("rest of trials : 2");
        meter.Set(2);
        EXPECT_EQ(bar->maximum(), 3);
        EXPECT_EQ(bar->value(), 2);
        EXPECT_EQ(label->text(), "rest of trials : 2");

        // The refresh after the click gives a queued close the chance to take effect before
        // visibility is checked.
        QTest::mouseClick(cancel, Qt::LeftButton);
        ui.SysRefresh();
        EXPECT_TRUE(box->isVisible());  // the click did not close or stop anything
        // Reached only if no ASSERT above returned early, so a count of 1 means the callback ran
        // once and to its end.
        ++rounds;
      },
      "rest trials : 2. trial...");
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(kittest::FindWindow(kit::kMeterBoxName), nullptr);
}

TEST(Boxes, SysRefreshPaintsPendingUpdates) {
  kittest::PaintCounter w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const int before = w.paints;
  // update() only schedules a paint. The count was taken after the first exposure, so a rise comes
  // from the refresh carrying this one out.
  w.update();
  kit::QtUi().SysRefresh();
  EXPECT_GT(w.paints, before);
}

}  // namespace
