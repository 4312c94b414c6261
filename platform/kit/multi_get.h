// A multi-line editor bound to a text variable (Windows-1252, CR LF line
// ends): every change copies the whole text into the variable, Update shows
// the variable again. Enter starts a new line, long lines wrap at the
// editor's width under a vertical scroll bar, Tab moves on to the next
// control.
#pragma once

#include <QPlainTextEdit>
#include <string>

#include "platform/kit/dialog.h"

namespace kit {

class MultiGet : public QPlainTextEdit, public Updatable {
 public:
  MultiGet(QWidget* parent, int top, int left, int width, int height, std::string* var,
           const QFont& font);

  // Binds the editor to another variable and shows it.
  void Bind(std::string* var);
  void Update() override;

 protected:
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void Store();

  std::string* var_;
  bool showing_ = false;
};

}  // namespace kit
