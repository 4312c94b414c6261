// Keeps the user's input away from the program while a long action or an
// import runs: windows go on painting, every keystroke, click, wheel turn
// and window-close request meant for the windows that were there when the
// run began is dropped, and an Enter among them is remembered as the last
// key so that a run can offer to stop. A box or dialog that the run itself
// opens takes the user's input as it always does.
#pragma once

#include <QObject>

#include "platform/kit/core/event_pump.h"

namespace kit {

// Active from construction to destruction; guards nest. Each guard holds
// off the windows that exist when it begins; windows opened later (the
// run's questions and messages) are not held off.
class InputGuard {
 public:
  InputGuard();
  ~InputGuard();
  InputGuard(const InputGuard&) = delete;
  InputGuard& operator=(const InputGuard&) = delete;

  // True while at least one guard is alive.
  static bool Active();
  // Drops the input that has queued up so far for the held-off windows (runs
  // the pending events with the guard in force).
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
