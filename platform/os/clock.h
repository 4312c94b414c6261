// Time as the system's waits and dates need it; tests inject their own clock.
#pragma once

namespace os {

struct Ymd {
  int year = 0, month = 0, day = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a steady clock (never jumps, unaffected by midnight).
  virtual double Steady() = 0;
  // Blocks the thread for `seconds` without handling any window message.
  virtual void Sleep(double seconds) = 0;
  // Today's local date.
  virtual Ymd Today() = 0;
};

// The real clock.
Clock& SystemClock();

}  // namespace os
