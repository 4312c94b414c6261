/*
 * Key events are posted to a real line edit while a guard is alive, and the tests look at what got
 * through. Posted events only wait in the queue, so a check means something only after SysWait()
 * or processEvents() has dispatched them. The text in the edit shows which keys arrived, and the
 * pump's last key shows which one was remembered.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "platform/kit/input_guard.h"
#include "tests/kit/kit_fixtures.h"

namespace {

void PostKey(QWidget* target, int key, const QString& text) {
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

TEST(InputGuard, DropsKeysButRemembersEnter) {
  QLineEdit edit;
  edit.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
  edit.setFocus();
  kit::QtEventPump pump;
  pump.SetLastKey(0);
  {
    kit::InputGuard guard;
    PostKey(&edit, Qt::Key_X, "x");
    pump.SysWait(0.01);
    EXPECT_EQ(pump.LastKey(), 0);  // other keys are not recorded
    PostKey(&edit, Qt::Key_Return, "\r");
    PostKey(&edit, Qt::Key_Y, "y");
    pump.SysWait(0.01);
    EXPECT_EQ(pump.LastKey(), kit::kKeyEnter);  // a later key does not hide the Enter
    pump.SetLastKey('A');
    EXPECT_EQ(pump.LastKey(), 'A');
    // No wait follows inside the block, so this key is still queued when the guard ends; the two
    // checks below cover that moment.
    PostKey(&edit, Qt::Key_Enter, "\r");  // the keypad's Enter counts too
  }
  EXPECT_EQ(pump.LastKey(), kit::kKeyEnter);
  EXPECT_EQ(edit.text(), "");
}

TEST(InputGuard, NestedGuardsKeepInputAwayUntilTheOuterEnds) {
  QLineEdit edit;
  edit.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
  edit.setFocus();
  {
    kit::InputGuard outer;
    { kit::InputGuard inner; }
    // A plain flag cleared by the inner guard would already read false here.
    EXPECT_TRUE(kit::InputGuard::Active());
    PostKey(&edit, Qt::Key_X, "x");
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), "");
  }
  EXPECT_FALSE(kit::InputGuard::Active());
  PostKey(&edit, Qt::Key_X, "x");
  QCoreApplication::processEvents();
  EXPECT_EQ(edit.text(), "x");
}

TEST(InputGuard, SysWaitDispatchesWindowMessagesForItsTime) {
  kittest::PaintCounter w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  kit::InputGuard guard;
  int fired = 0;
  QTimer::singleShot(20, [&] { ++fired; });
  const int before = w.paints;
  // update() only schedules a paint, so the count rises only if SysWait() dispatches it.
  w.update();
  QElapsedTimer t;
  t.start();
  kit::QtEventPump().SysWait(0.1);
  EXPECT_GE(t.elapsed(), 95);
  EXPECT_EQ(fired, 1);
  EXPECT_GT(w.paints, before);
}

}  // namespace
