#include "platform/kit/dialog.h"

#include <QCloseEvent>

#include "platform/kit/qt_text.h"

namespace kit {

Dialog::Dialog(QWidget* owner, const std::string& title, int top, int left, int width, int height,
               bool closeBox)
    : QDialog(owner,
              closeBox ? Qt::Dialog : Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      outer_(left, top, width, height) {
  setWindowTitle(FromCp1252(title));
  move(left, top);
  resize(width, height);
}

int Dialog::Run() {
  if (init_) {
    auto init = std::move(init_);
    init_ = nullptr;
    init();
  }
  ending_ = false;
  return exec();
}

void Dialog::End(int code) {
  ending_ = true;
  done(code);
}

void Dialog::Update() {
  for (QWidget* w : findChildren<QWidget*>())
    if (auto* u = dynamic_cast<Updatable*>(w)) u->Update();
}

void Dialog::reject() {
  if (ending_) return;
  ending_ = true;
  if (onCancel_) onCancel_();
  done(0);
}

void Dialog::closeEvent(QCloseEvent* e) {
  // A close that did not come through End is a cancel, like Escape.
  if (!ending_) reject();
  e->accept();
}

void Dialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (fitted_) return;
  fitted_ = true;
  // The rectangle is the outer one: take the frame from the client area.
  const int dw = frameGeometry().width() - geometry().width();
  const int dh = frameGeometry().height() - geometry().height();
  if (dw > 0 || dh > 0) resize(outer_.width() - dw, outer_.height() - dh);
  move(outer_.topLeft());
}

}  // namespace kit
