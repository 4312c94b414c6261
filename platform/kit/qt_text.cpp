/*
 * Maps text byte by byte or code point by code point through the lookups of cp1252.h, and converts
 * line ends along the way except in FromCp1252Exact.
 */
#include "platform/kit/qt_text.h"

#include <QList>

#include "platform/kit/core/cp1252.h"

namespace kit {

QString FromCp1252Exact(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (char c : text)
    out += QChar(static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(c))));
  return out;
}

QString FromCp1252(std::string_view text) {
  QString out = FromCp1252Exact(text);
  // The pair goes first; the other order would turn one CR LF into two line breaks.
  out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

std::string ToCp1252(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  // Whole code points, so that a character stored as a surrogate pair becomes one "?" and not two.
  const QList<uint> points = text.toUcs4();
  for (uint cp : points) {
    if (cp == '\n') {
      out += "\r\n";
      continue;
    }
    int b = UnicodeToCp1252(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

}  // namespace kit
