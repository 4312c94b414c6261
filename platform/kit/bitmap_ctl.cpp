/*
 * Loads a bitmap into a label and fits the label to it, at construction and again with each
 * SetFile.
 */
#include "platform/kit/bitmap_ctl.h"

#include "platform/kit/image_file.h"
#include "platform/kit/qt_text.h"

namespace kit {

BitmapCtl::BitmapCtl(QWidget* parent, int top, int left, const std::string& file, bool transparent)
    : QLabel(parent), transparent_(transparent) {
  move(left, top);
  setFrameShape(QFrame::NoFrame);
  setContentsMargins(0, 0, 0, 0);
  setAutoFillBackground(false);
  SetFile(file);
}

void BitmapCtl::SetFile(const std::string& file) {
  QPixmap pm = LoadBitmap(FromCp1252(file));
  if (transparent_) pm = MaskTopLeftColour(pm);
  setPixmap(pm);
  // A null pixmap shrinks the label to nothing, so no earlier size remains.
  resize(pm.isNull() ? QSize(0, 0) : pm.size());
}

}  // namespace kit
