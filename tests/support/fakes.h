// Stand-ins for the kit's boxes, the clock and the process services, so that
// tests answer questions, see what was shown and skip real waits.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/kit/core/event_pump.h"
#include "platform/kit/core/ui.h"
#include "platform/os/clock.h"
#include "platform/os/system.h"

namespace testsupport {

// Thrown by FakeSystem::Quit in place of ending the test process.
struct QuitCalled {
  int code;
};

class FakeClock : public os::Clock {
 public:
  double Steady() override { return now; }
  void Sleep(double seconds) override {
    if (seconds > 0) now += seconds;
    slept += seconds;
    if (onSleep) onSleep(now);
  }
  os::Ymd Today() override { return today; }

  double now = 1000.0;
  double slept = 0;
  std::function<void(double now)> onSleep;  // runs after every sleep
  os::Ymd today{2026, 12, 21};
};

// Records every box as one line ("alert|title|text", "yesno|title|text",
// "run|title|text", "wait|title|text|seconds", "meter|title|text",
// "meter.total|n", "meter.set|n", "meter.text|text", "refresh") and answers
// questions from `answers` (No when empty). With `real` set, every box is
// recorded and then shown by `real` (the kit's own boxes), which answers.
class FakeUi : public kit::Ui, public kit::MeterBox {
 public:
  void MsgAlert(const std::string& text, const std::string& title) override {
    log.push_back("alert|" + title + "|" + text);
    if (real) real->MsgAlert(text, title);
  }
  void MsgStop(const std::string& text, const std::string& title) override {
    log.push_back("stop|" + title + "|" + text);
    if (real) real->MsgStop(text, title);
  }
  void MsgInfo(const std::string& text, const std::string& title) override {
    log.push_back("info|" + title + "|" + text);
    if (real) real->MsgInfo(text, title);
  }
  bool MsgYesNo(const std::string& text, const std::string& title) override {
    log.push_back("yesno|" + title + "|" + text);
    if (real) return real->MsgYesNo(text, title);
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void MsgRun(const std::string& text, const std::string& title,
              const std::function<void()>& action) override {
    log.push_back("run|" + title + "|" + text);
    if (real) return real->MsgRun(text, title, action);
    action();
  }
  void MsgWait(const std::string& text, const std::string& title, double seconds) override {
    log.push_back("wait|" + title + "|" + text + "|" + std::to_string(seconds));
    if (real) real->MsgWait(text, title, seconds);
  }
  void MsgMeter(const std::function<void(kit::MeterBox&)>& action, const std::string& text,
                const std::string& title) override {
    log.push_back("meter|" + title + "|" + text);
    if (real) return real->MsgMeter(action, text, title);
    action(*this);
  }
  void SysRefresh() override {
    log.push_back("refresh");
    if (real) real->SysRefresh();
  }

  void SetTotal(int total) override { log.push_back("meter.total|" + std::to_string(total)); }
  void Set(int pos) override { log.push_back("meter.set|" + std::to_string(pos)); }
  void SetText(const std::string& text) override { log.push_back("meter.text|" + text); }

  // The lines of `log` that start with `prefix`.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  std::vector<std::string> log;
  std::deque<bool> answers;
  kit::Ui* real = nullptr;
};

// SYSWAIT and _LASTKEY without a message loop: records every pause and
// "presses" the keys of `keys`, one per pause (0 presses nothing), so that a
// test decides at which pause the user hits Enter.
class FakeEventPump : public kit::EventPump {
 public:
  void SysWait(double seconds) override {
    waits.push_back(seconds);
    if (!keys.empty()) {
      int key = keys.front();
      keys.pop_front();
      if (key != 0) lastKey = key;
    }
    if (onWait) onWait(static_cast<int>(waits.size()));
  }
  int LastKey() override { return lastKey; }
  void SetLastKey(int key) override { lastKey = key; }

  std::vector<double> waits;  // every pause, in order
  std::deque<int> keys;       // the key pressed during each pause
  int lastKey = 0;
  std::function<void(int n)> onWait;  // runs after pause number n (1-based)
};

class FakeSystem : public os::System {
 public:
  std::string ProgramPath() override { return programPath; }
  std::string NetworkUserName() override { return userName; }
  bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                    bool hidden) override {
    std::string line = (hidden ? "hidden|" : "normal|") + program;
    for (const auto& a : args) line += "|" + a;
    started.push_back(line);
    return startResult;
  }
  bool ShellOpen(const std::string& address) override {
    opened.push_back(address);
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
  }
  long long MainWindowHandle() override { return windowHandle; }
  [[noreturn]] void Quit(int code) override { throw QuitCalled{code}; }

  std::string programPath = "/tmp/Velmo";
  std::string userName = "tester";
  std::vector<std::string> started;
  std::vector<std::string> opened;
  bool startResult = true;
  long long windowHandle = 123456;
};

}  // namespace testsupport
