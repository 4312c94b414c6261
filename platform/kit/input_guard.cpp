/*
 * Swallows user input through one event filter on the application, shared by nested guards and
 * counted in g_depth. The first guard installs it and the last one removes it after draining the
 * queue. Enter presses are noted in g_lastKey before they are dropped, where a running action can
 * read them. SysWait keeps the event loop turning for a given time.
 */
#include "platform/kit/input_guard.h"

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QThread>

namespace kit {
namespace {

int g_depth = 0;
// Guards do not reset this when they start or end, so an old Enter stays until SetGuardLastKey
// replaces it.
int g_lastKey = 0;

bool IsUserInput(QEvent::Type t) {
  switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// Installed on the application while a guard is alive.
class Filter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type t = event->type();
    if (t == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) g_lastKey = kKeyEnter;
      return true;
    }
    if (IsUserInput(t)) return true;
    // The window manager's close button: the window stays.
    if (t == QEvent::Close && event->spontaneous()) {
      // Closes from the window system are spontaneous; a close() made by the program is not and
      // passes through.
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

Filter* g_filter = nullptr;

}  // namespace

InputGuard::InputGuard() {
  if (g_depth++ == 0 && qApp) {
    g_filter = new Filter;
    qApp->installEventFilter(g_filter);
  }
}

InputGuard::~InputGuard() {
  // The filter must still be installed and g_depth still 1 here: DropPending does nothing once
  // Active is false, and without the filter the queued clicks would reach the windows.
  if (g_depth == 1 && g_filter) {
    // What the user typed or clicked during the run goes now, unhandled.
    DropPending();
    if (qApp) qApp->removeEventFilter(g_filter);
    delete g_filter;
    g_filter = nullptr;
  }
  --g_depth;
}

bool InputGuard::Active() {
  return g_depth > 0;
}

void InputGuard::DropPending() {
  if (!Active() || !qApp) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int GuardLastKey() {
  return g_lastKey;
}
void SetGuardLastKey(int key) {
  g_lastKey = key;
}

void QtEventPump::SysWait(double seconds) {
  QElapsedTimer timer;
  timer.start();
  const qint64 total = seconds > 0 ? static_cast<qint64>(seconds * 1000.0 + 0.5) : 0;
  // The body runs at least once, so a wait of zero or less still handles the pending events.
  do {
    const qint64 left = total - timer.elapsed();
    QCoreApplication::processEvents(QEventLoop::AllEvents, left > 0 ? static_cast<int>(left) : 0);
    if (timer.elapsed() < total) QThread::msleep(std::min<qint64>(5, total - timer.elapsed()));
  } while (timer.elapsed() < total);
}

}  // namespace kit
