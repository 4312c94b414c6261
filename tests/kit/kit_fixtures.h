// Small fixtures shared by the kit's tests.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

namespace kittest {

// A window that counts its paints.
struct PaintCounter : QWidget {
  int paints = 0;
  void paintEvent(QPaintEvent*) override { ++paints; }
};

// A fresh temporary folder ending in "/".
QString TempFolder();

// Writes a w x h BMP to `path`: a one-pixel frame of `key` (the colour the
// kit makes transparent) around a solid `fill`.
void WriteBitmap(const QString& path, int w, int h, QColor fill, QColor key = Qt::magenta);

// True when `a` and `b` differ by at most `tol` in each channel.
bool Near(QColor a, QColor b, int tol = 6);

// The bounding box of the pixels of `img` darker than `threshold` (grey
// level), inside `area`.
QRect DarkBox(const QImage& img, const QRect& area, int threshold = 80);

}  // namespace kittest
