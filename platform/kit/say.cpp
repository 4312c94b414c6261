/*
 * Sets up a label at a fixed place that shows its text literally, without reading markup in it,
 * and wraps it to the width.
 */
#include "platform/kit/say.h"

#include "platform/kit/qt_text.h"

namespace kit {

Say::Say(QWidget* parent, int top, int left, int width, int height, const std::string& text,
         const QFont& font, const QColor& colour)
    : QLabel(FromCp1252(text), parent) {
  setGeometry(left, top, width, height);
  setFont(font);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setWordWrap(true);
  setAutoFillBackground(false);
  // Clicks on the text go to the widget beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (colour.isValid()) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour);
    setPalette(pal);
  }
}

}  // namespace kit
