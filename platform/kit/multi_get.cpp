/*
 * Ties a Qt text editor to a string the caller owns: edits and loss of focus write through var_,
 * and Update goes the other way. The string must be non-null and stay alive while it is bound.
 */
#include "platform/kit/multi_get.h"

#include "platform/kit/qt_text.h"

namespace kit {

MultiGet::MultiGet(QWidget* parent, int top, int left, int width, int height, std::string* var,
                   const QFont& font)
    : QPlainTextEdit(parent), var_(var) {
  setGeometry(left, top, width, height);
  setFont(font);
  setFrameShape(QFrame::StyledPanel);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!showing_) Store();
  });
  Update();
}

void MultiGet::Bind(std::string* var) {
  var_ = var;
  Update();
}

void MultiGet::Update() {
  // Showing the same text again would only move the caret to the start.
  if (ToCp1252(toPlainText()) == *var_ && !document()->isEmpty()) return;
  // setPlainText emits textChanged; the flag keeps that from calling Store, which would write the
  // converted text back over a variable that is only being shown.
  showing_ = true;
  setPlainText(FromCp1252(*var_));
  showing_ = false;
}

void MultiGet::Store() {
  *var_ = ToCp1252(toPlainText());
}

void MultiGet::focusOutEvent(QFocusEvent* e) {
  Store();
  QPlainTextEdit::focusOutEvent(e);
}

}  // namespace kit
