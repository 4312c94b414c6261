/*
 * Resolves a path by trying it as given and then scanning its directory for a name equal but for
 * ASCII case, and loads the file found into a pixmap. Masking is a separate step that LoadBitmap
 * does not apply.
 */
#include "platform/kit/image_file.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace kit {
namespace {

// Equal apart from the case of ASCII letters.
bool SameNoCase(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a[i].unicode(), y = b[i].unicode();
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

}  // namespace

QString FindFileNoCase(const QString& path) {
  if (path.isEmpty()) return {};
  QFileInfo exact(path);
  if (exact.isFile()) return path;
  QDir dir = exact.dir();
  const QString name = exact.fileName();
  const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
  for (const QString& e : entries)
    if (SameNoCase(e, name)) return dir.filePath(e);
  return {};
}

QPixmap LoadBitmap(const QString& path) {
  const QString real = FindFileNoCase(path);
  if (real.isEmpty()) return {};
  QPixmap pm;
  if (!pm.load(real)) return {};
  return pm;
}

QPixmap MaskTopLeftColour(const QPixmap& pixmap) {
  // A null pixmap must leave here, as its image has no pixel (0, 0) to read.
  if (pixmap.isNull() || pixmap.hasAlphaChannel()) return pixmap;
  // ARGB32 stores each pixel as one QRgb, so the scan lines can be edited in place. The comparison
  // below leaves out the alpha byte, and 0 is fully transparent.
  QImage img = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  const QRgb key = img.pixel(0, 0);
  for (int y = 0; y < img.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
  }
  return QPixmap::fromImage(img);
}

}  // namespace kit
