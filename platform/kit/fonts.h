// Fonts by face and character height in pixels, as the windows ask for them.
#pragma once

#include <QFont>
#include <QString>

namespace kit {

// The face that stands in for `face` on this machine: the face itself when
// installed, "Liberation Sans" for a missing "Arial" (metric-compatible),
// otherwise `face` unchanged and left to Qt's own substitution.
QString ResolveFace(const QString& face);

// A font of `face` whose characters are `pixelHeight` pixels high.
QFont MakeFont(const QString& face, int pixelHeight, bool bold = false);

}  // namespace kit
