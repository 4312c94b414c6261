/*
 * Puts converted text on Qt's clipboard; when Qt returns no clipboard the call does nothing.
 */
#include "platform/kit/clipboard_qt.h"

#include <QClipboard>
#include <QGuiApplication>

#include "platform/kit/qt_text.h"

namespace kit {

void QtClipboard::SetText(const std::string& text) {
  if (QClipboard* board = QGuiApplication::clipboard()) board->setText(FromCp1252Exact(text));
}

}  // namespace kit
