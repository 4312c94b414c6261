// Ends the program when its restart program asks (see tools/restart): the
// way the Exit command does, with the collection's state saved, once the
// main window is idle — no box, dialog or popup of its own open and no run
// going on — so that nothing under way is cut short.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "network/net.h"
#include "state/main_state.h"

namespace velmo {

class MainWindow;

class EndOnRequest : public QObject {
 public:
  EndOnRequest(MainWindow& window, net::Env& env, MainState& st);

 private:
  void Asked();
  void EndWhenIdle();

  MainWindow& window_;
  net::Env& env_;
  MainState& st_;
  QSocketNotifier notifier_;
  QTimer retry_;
  bool asked_ = false;
};

}  // namespace velmo
