// The kit's message boxes, wait boxes and meters, as the system's routines
// call them. The Qt implementation is kit::QtUi (platform/kit/qt_ui.h); tests
// use a recording stand-in. All texts are Windows-1252.
#pragma once

#include <functional>
#include <string>

namespace kit {

// The meter box handed to the routine that runs inside MsgMeter.
class MeterBox {
 public:
  virtual ~MeterBox() = default;
  virtual void SetTotal(int total) = 0;  // the meter's range
  virtual void Set(int pos) = 0;         // the meter's position
  virtual void SetText(const std::string& text) = 0;
};

class Ui {
 public:
  virtual ~Ui() = default;

  // Alert box: exclamation icon, OK.
  virtual void MsgAlert(const std::string& text, const std::string& title = "Attention") = 0;
  // Stop box: stop icon, OK.
  virtual void MsgStop(const std::string& text, const std::string& title = "Stop") = 0;
  // Information box: information icon, OK.
  virtual void MsgInfo(const std::string& text, const std::string& title = "Information") = 0;
  // Yes/No question with the question icon; true for Yes.
  virtual bool MsgYesNo(const std::string& text, const std::string& title = "Please, select") = 0;

  // Wait box: shows `text` under `title`, painted before `action` starts,
  // while `action` runs; the window takes no input meanwhile and what the
  // user typed or clicked during it is dropped.
  virtual void MsgRun(const std::string& text, const std::string& title,
                      const std::function<void()>& action) = 0;
  // Timed message: shows `text` under `title` for `seconds`, then closes.
  virtual void MsgWait(const std::string& text, const std::string& title, double seconds) = 0;
  // Meter box: the default title "Please, wait", one text line, a progress
  // meter and an inert "&Cancel"; `action` runs once the box is up, and the
  // box closes when it returns.
  virtual void MsgMeter(const std::function<void(MeterBox&)>& action, const std::string& text,
                        const std::string& title = "Please, wait") = 0;
  // Processes pending window messages once (paints), without user input.
  virtual void SysRefresh() = 0;
};

}  // namespace kit
