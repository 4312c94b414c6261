// A modal window built in code: its rectangle and its controls in pixels, an
// initialisation step before it is first shown, an update that re-shows
// every bound control, and one cancel path for Escape and the window
// manager's close.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

namespace kit {

// A control that shows a variable and re-reads it on the window's update.
class Updatable {
 public:
  virtual ~Updatable() = default;
  virtual void Update() = 0;
};

class Dialog : public QDialog {
 public:
  // The window's outer rectangle on the screen (`left`, `top`, `width` x
  // `height`, not centred); `title` is Windows-1252. Without `closeBox` the
  // title bar has no close, minimise or maximise buttons.
  Dialog(QWidget* owner, const std::string& title, int top, int left, int width, int height,
         bool closeBox = false);

  // Runs once, after the controls exist and before the window first shows.
  void SetInit(std::function<void()> init) { init_ = std::move(init); }
  // Runs when the window is cancelled (Escape, or closed by the window
  // manager), before it goes.
  void SetOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }

  // Shows the window modally; the code given to End, or 0 when cancelled.
  int Run();
  void End(int code = 1);
  // Every bound control of the window shows its variable again.
  void Update();

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QRect outer_;
  bool fitted_ = false;
  bool ending_ = false;
  std::function<void()> init_;
  std::function<void()> onCancel_;
};

}  // namespace kit
