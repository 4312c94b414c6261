// Bitmap files of the image folder, named as on Windows: looked up without
// regard to the case of the file name.
#pragma once

#include <QPixmap>
#include <QString>

namespace kit {

// The real path of the file `path` names, its last component matched without
// regard to ASCII case (an exact match wins); empty when there is none.
QString FindFileNoCase(const QString& path);

// The bitmap in `path` (found as above); a null pixmap when the file is
// missing or unreadable. Nothing is reported.
QPixmap LoadBitmap(const QString& path);

// `pixmap` with every pixel of the colour of its top-left pixel made
// transparent, the way the kit draws bitmaps "transparent". A pixmap that has
// an alpha channel of its own is returned as it is.
QPixmap MaskTopLeftColour(const QPixmap& pixmap);

}  // namespace kit
