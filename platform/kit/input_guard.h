// Keeps the user's input away from the program while a long action or an
// import runs: windows go on painting, every keystroke, click, wheel turn
// and window-close request is dropped, and an Enter is remembered as the
// last key so that a run can offer to stop.
#pragma once

#include <QObject>

#include "platform/kit/core/event_pump.h"

namespace kit {

// Active from construction to destruction; guards nest.
class InputGuard {
 public:
  InputGuard();
  ~InputGuard();
  InputGuard(const InputGuard&) = delete;
  InputGuard& operator=(const InputGuard&) = delete;

  // True while at least one guard is alive.
  static bool Active();
  // Drops the input that has queued up so far (runs the pending events
  // with the guard in force).
  static void DropPending();
};

// The last key seen while a guard was active; shared by the whole program.
int GuardLastKey();
void SetGuardLastKey(int key);

// SYSWAIT and _LASTKEY on Qt's event loop.
class QtEventPump : public EventPump {
 public:
  void SysWait(double seconds) override;
  int LastKey() override { return GuardLastKey(); }
  void SetLastKey(int key) override { SetGuardLastKey(key); }
};

}  // namespace kit
