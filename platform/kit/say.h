// A static text: left-aligned, drawn transparent over the window's
// background, not updated.
#pragma once

#include <QLabel>
#include <string>

namespace kit {

class Say : public QLabel {
 public:
  // `text` is Windows-1252; `colour` invalid keeps the window's text colour.
  Say(QWidget* parent, int top, int left, int width, int height, const std::string& text,
      const QFont& font, const QColor& colour = QColor());
};

}  // namespace kit
