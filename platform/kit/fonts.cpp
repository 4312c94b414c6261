#include "platform/kit/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace kit {
namespace {

bool Installed(const QString& face) {
  const QStringList families = QFontDatabase::families();
  for (const QString& f : families)
    if (f.compare(face, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

QString ResolveFace(const QString& face) {
  if (Installed(face)) return face;
  if (face.compare("Arial", Qt::CaseInsensitive) == 0 && Installed("Liberation Sans"))
    return "Liberation Sans";
  return face;
}

QFont MakeFont(const QString& face, int pixelHeight, bool bold) {
  QFont font(ResolveFace(face));
  // QFont does not accept a pixel size of zero or less.
  font.setPixelSize(pixelHeight > 0 ? pixelHeight : 1);
  font.setBold(bold);
  return font;
}

}  // namespace kit
