/*
 * Puts the kit's messages and progress boxes on screen as modal Qt dialogs. The plain messages and
 * the question share one helper that blocks until it is answered. The boxes that run an action or
 * a wait follow one pattern: build the dialog on the stack, start an InputGuard, paint the dialog
 * with ShowPainted, then do the work on the same thread. As that work holds up the event loop,
 * meter changes repaint at once, and SysRefresh lets windows catch up.
 */
#include "platform/kit/qt_ui.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/kit/input_guard.h"
#include "platform/kit/qt_text.h"

namespace kit {
namespace {

QMessageBox::StandardButton Box(QWidget* owner, QMessageBox::Icon icon, const std::string& text,
                                const std::string& title, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, FromCp1252(title), FromCp1252(text), buttons, owner);
  // Left to itself, Qt guesses the format, and a text that looks like HTML would lose its tags.
  box.setTextFormat(Qt::PlainText);
  // As on Windows: Return answers Yes, Escape No.
  if (buttons.testFlag(QMessageBox::Yes)) {
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
  }
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

// A small modal box without a close button; counts its paints so that the
// caller knows it has been drawn.
class BoxDialog : public QDialog {
 public:
  BoxDialog(QWidget* owner, const std::string& title, const char* name)
      : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(name);
    setWindowTitle(FromCp1252(title));
    setWindowModality(Qt::ApplicationModal);
    setProperty("paints", 0);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QDialog::paintEvent(e);
    setProperty("paints", property("paints").toInt() + 1);
  }
  // Escape does not close a box while its action runs.
  void reject() override {}
};

// The wait box: the text under the title, as wide as the text.
class WaitBox : public BoxDialog {
 public:
  WaitBox(QWidget* owner, const std::string& text, const std::string& title)
      : BoxDialog(owner, title, kWaitBoxName) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    auto* label = new QLabel(FromCp1252(text), this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    setFixedSize(sizeHint());
  }
};

class MeterDialog : public BoxDialog, public MeterBox {
 public:
  MeterDialog(QWidget* owner, const std::string& text, const std::string& title)
      : BoxDialog(owner, title, kMeterBoxName) {
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(FromCp1252(text), this);
    label_->setTextFormat(Qt::PlainText);
    label_->setMinimumWidth(300);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    // Inert: the action running in the box does not look at it.
    auto* cancel = new QPushButton("&Cancel", this);
    cancel->setAutoDefault(false);
    layout->addWidget(label_);
    layout->addWidget(bar_);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    // The size is fixed on the first text; a longer one set later through SetText does not widen
    // the box.
    setFixedSize(sizeHint());
  }

  void SetTotal(int total) override {
    // A total of 0 or less gives the range 0 to 0, which Qt shows as a busy bar without a
    // position.
    bar_->setRange(0, total > 0 ? total : 0);
    bar_->repaint();
  }
  void Set(int pos) override {
    // QProgressBar ignores a value outside its range, so without the clamp a position of 120 out
    // of 100 would leave the bar where it was instead of full.
    bar_->setValue(std::clamp(pos, bar_->minimum(), bar_->maximum()));
    bar_->repaint();
  }
  void SetText(const std::string& text) override {
    label_->setText(FromCp1252(text));
    label_->repaint();
  }

 private:
  QLabel* label_;
  QProgressBar* bar_;
};

}  // namespace

void ShowPainted(QWidget* window) {
  window->show();
  QElapsedTimer timer;
  timer.start();
  // Exposure is up to the window system and may not come, so the wait gives up after about a
  // second.
  while (timer.elapsed() < 1000) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    QWindow* handle = window->windowHandle();
    if (handle && handle->isExposed()) break;
  }
  window->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtUi::MsgAlert(const std::string& text, const std::string& title) {
  Box(owner_, QMessageBox::Warning, text, title, QMessageBox::Ok);
}

void QtUi::MsgStop(const std::string& text, const std::string& title) {
  Box(owner_, QMessageBox::Critical, text, title, QMessageBox::Ok);
}

void QtUi::MsgInfo(const std::string& text, const std::string& title) {
  Box(owner_, QMessageBox::Information, text, title, QMessageBox::Ok);
}

bool QtUi::MsgYesNo(const std::string& text, const std::string& title) {
  return Box(owner_, QMessageBox::Question, text, title, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void QtUi::MsgRun(const std::string& text, const std::string& title,
                  const std::function<void()>& action) {
  WaitBox box(owner_, text, title);
  // Begun after the box exists, so the guard holds off the box too and clicks on it are dropped.
  // Being declared last, the guard also ends first and clears the queued input while the box still
  // stands.
  InputGuard guard;
  ShowPainted(&box);
  action();
}

void QtUi::MsgWait(const std::string& text, const std::string& title, double seconds) {
  WaitBox box(owner_, text, title);
  InputGuard guard;
  ShowPainted(&box);
  QtEventPump().SysWait(seconds);
}

void QtUi::MsgMeter(const std::function<void(MeterBox&)>& action, const std::string& text,
                    const std::string& title) {
  MeterDialog box(owner_, text, title);
  InputGuard guard;
  ShowPainted(&box);
  // The box lives only for this call, so the action must not keep the reference.
  action(box);
}

void QtUi::SysRefresh() {
  // User input stays in the queue and is handled by a later pass that allows it.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace kit
