/*
 * Supplies the tests with temporary folders and small bitmaps, and measures or compares the pixels
 * that painting leaves behind.
 */
#include "tests/kit/kit_fixtures.h"

#include <QImage>
#include <cstdlib>

#include "tests/support/child.h"

namespace kittest {

QString TempFolder() {
  return QString::fromStdString(testsupport::MakeTempDir());
}

void WriteBitmap(const QString& path, int w, int h, QColor fill, QColor key) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(key);
  // Skipping the first and last index leaves the frame: a 4 x 3 bitmap gets just two `fill`
  // pixels.
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) img.setPixelColor(x, y, fill);
  img.save(path, "BMP");
}

bool Near(QColor a, QColor b, int tol) {
  return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
         std::abs(a.blue() - b.blue()) <= tol;
}

QRect DarkBox(const QImage& img, const QRect& area, int threshold) {
  // Uniting a null rectangle with a pixel gives that pixel, so the box stays null if nothing is
  // dark enough.
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(img.pixel(x, y)) < threshold) box |= QRect(x, y, 1, 1);
  return box;
}

}  // namespace kittest
