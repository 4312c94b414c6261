// The kit's boxes on Qt Widgets: message boxes, the Yes/No question, the
// wait box, the timed message and the meter box.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/kit/core/ui.h"

namespace kit {

// Object names of the boxes, so that a test or a caller can find the box on
// screen while its action runs.
inline constexpr const char* kWaitBoxName = "kitWaitBox";
inline constexpr const char* kMeterBoxName = "kitMeterBox";

class QtUi : public Ui {
 public:
  // `owner`: the window the boxes belong to (may be null, or set later).
  explicit QtUi(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }

  void MsgAlert(const std::string& text, const std::string& title = "Attention") override;
  void MsgStop(const std::string& text, const std::string& title = "Stop") override;
  void MsgInfo(const std::string& text, const std::string& title = "Information") override;
  bool MsgYesNo(const std::string& text, const std::string& title = "Please, select") override;
  void MsgRun(const std::string& text, const std::string& title,
              const std::function<void()>& action) override;
  void MsgWait(const std::string& text, const std::string& title, double seconds) override;
  void MsgMeter(const std::function<void(MeterBox&)>& action, const std::string& text,
                const std::string& title = "Please, wait") override;
  void SysRefresh() override;

 private:
  QPointer<QWidget> owner_;
};

// Shows `window` and returns once it is on screen and painted, handling no
// user input meanwhile.
void ShowPainted(QWidget* window);

}  // namespace kit
