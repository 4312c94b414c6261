#include "platform/kit/input_guard.h"

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace kit {
namespace {

int g_depth = 0;
int g_lastKey = 0;
// For each active guard, the top-level windows that existed when it began.
std::vector<std::vector<QPointer<QWidget>>> g_heldOff;

// The top-level window an event for `receiver` is meant for, or null.
QWidget* TopLevelOf(QObject* receiver) {
  if (receiver->isWidgetType()) return static_cast<QWidget*>(receiver)->window();
  if (receiver->isWindowType()) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowHandle() == receiver) return w;
  }
  return nullptr;
}

// Input for a window that a guard holds off, or for none of ours, is
// dropped; a window opened since (a box the run shows) takes its input.
bool HeldOff(QObject* receiver) {
  QWidget* top = TopLevelOf(receiver);
  if (!top) return true;
  for (const auto& windows : g_heldOff)
    for (const auto& w : windows)
      if (w == top) return true;
  return false;
}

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
    // The window manager's close button: a held-off window stays.
    const bool closeAsked = t == QEvent::Close && event->spontaneous();
    if ((!IsUserInput(t) && !closeAsked) || !HeldOff(watched))
      return QObject::eventFilter(watched, event);
    if (t == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) g_lastKey = kKeyEnter;
    }
    if (closeAsked) event->ignore();
    return true;
  }
};

Filter* g_filter = nullptr;

}  // namespace

InputGuard::InputGuard() {
  std::vector<QPointer<QWidget>> windows;
  if (qApp)
    for (QWidget* w : QApplication::topLevelWidgets()) windows.emplace_back(w);
  g_heldOff.push_back(std::move(windows));
  if (g_depth++ == 0 && qApp) {
    g_filter = new Filter;
    qApp->installEventFilter(g_filter);
  }
}

InputGuard::~InputGuard() {
  if (g_depth == 1 && g_filter) {
    // What the user typed or clicked during the run goes now, unhandled.
    DropPending();
    if (qApp) qApp->removeEventFilter(g_filter);
    delete g_filter;
    g_filter = nullptr;
  }
  --g_depth;
  g_heldOff.pop_back();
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
