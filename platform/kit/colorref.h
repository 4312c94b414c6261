// Windows colour values (COLORREF, 0x00BBGGRR) as the settings and the
// windows' descriptions give them.
#pragma once

#include <QColor>

#include <cstdint>

namespace kit {

// A colour as the settings store it: 0x00BBGGRR.
using ColorRef = std::uint32_t;

inline QColor FromColorRef(unsigned long ref) {
  return QColor(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF),
                static_cast<int>((ref >> 16) & 0xFF));
}

inline unsigned long ToColorRef(const QColor& c) {
  return static_cast<unsigned long>(c.red()) | (static_cast<unsigned long>(c.green()) << 8) |
         (static_cast<unsigned long>(c.blue()) << 16);
}

}  // namespace kit
