// The message loop as long runs see it: a pause that keeps dispatching
// window messages, and the last key the loop saw. The Qt implementation is
// kit::QtEventPump (platform/kit/input_guard.h); tests use a stand-in.
#pragma once

namespace kit {

// Key codes as the loop reports them.
constexpr int kKeyEnter = 13;

class EventPump {
 public:
  virtual ~EventPump() = default;
  // SYSWAIT: pauses `seconds` while pending window messages are dispatched
  // (windows repaint; during a guarded run user input is dropped).
  virtual void SysWait(double seconds) = 0;
  // _LASTKEY: the last key the loop saw (kKeyEnter for Enter), 0 for none.
  virtual int LastKey() = 0;
  virtual void SetLastKey(int key) = 0;
};

}  // namespace kit
