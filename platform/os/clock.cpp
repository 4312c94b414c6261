/*
 * Supplies the process-wide clock: waits are measured on the monotonic clock, so setting the wall
 * clock does not disturb them, while dates come from local calendar time.
 */
#include "platform/os/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace os {
namespace {

class RealClock : public Clock {
 public:
  double Steady() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
  }

  void Sleep(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }

  Ymd Today() override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return Ymd{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace os
