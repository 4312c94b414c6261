// A picture from a bitmap file in its own size, without border; drawn
// transparent (the colour of its top-left pixel lets the window show).
#pragma once

#include <QLabel>
#include <string>

namespace kit {

class BitmapCtl : public QLabel {
 public:
  // `file` is a full path, looked up without regard to case; a missing file
  // shows nothing.
  BitmapCtl(QWidget* parent, int top, int left, const std::string& file, bool transparent = true);
  void SetFile(const std::string& file);
  bool HasBitmap() const { return !pixmap().isNull(); }

 private:
  bool transparent_;
};

}  // namespace kit
