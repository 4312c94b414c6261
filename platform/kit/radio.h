// A radio button with the small round glyph of the platform's dialogs: the
// glyph 13 pixels wide and the text 4 pixels after it, so that a text fits
// the width the window gives the item.
#pragma once

#include <QRadioButton>

namespace kit {

class Radio : public QRadioButton {
 public:
  Radio(const QString& text, QWidget* parent);
  // Where the text is drawn, in the button's pixels.
  QRect TextRect() const;
};

}  // namespace kit
