#include "velmo/end_on_request.h"

#include <QApplication>

#include "platform/kit/input_guard.h"
#include "platform/os/end_request.h"
#include "velmo/main_window.h"
#include "velmo/window_routines.h"

namespace velmo {
namespace {

// How often a window that is not idle is looked at again.
constexpr int kRetryMs = 50;

}  // namespace

EndOnRequest::EndOnRequest(MainWindow& window, net::Env& env, MainState& st)
    : window_(window),
      env_(env),
      st_(st),
      notifier_(os::EndRequestDescriptor(), QSocketNotifier::Read) {
  retry_.setSingleShot(true);
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, [this] { EndWhenIdle(); });
  connect(&notifier_, &QSocketNotifier::activated, this, [this] { Asked(); });
}

void EndOnRequest::Asked() {
  if (os::TakeEndRequests()) asked_ = true;
  if (asked_) EndWhenIdle();
}

void EndOnRequest::EndWhenIdle() {
  QWidget* modal = QApplication::activeModalWidget();
  const bool idle = (!modal || modal == &window_.oDlg()) && !QApplication::activePopupWidget() &&
                    !kit::InputGuard::Active();
  if (!idle) {
    retry_.start();
    return;
  }
  // The Exit command; with the tables already closed there is nothing to
  // save and nothing may read them.
  if (CollectionOpen(env_, st_))
    window_.Exit();
  else
    window_.oDlg().End(1);
}

}  // namespace velmo
