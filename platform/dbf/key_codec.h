// Index key bytes for the field types that can be keys. Keys compare as plain
// bytes (memcmp), so numbers and dates are turned into 8 bytes whose byte
// order follows the numeric order, exactly as other FoxPro-compatible engines
// do: keys built here must be bit-identical to theirs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dbf/value.h"

namespace dbf {

// The 8-byte key of a number: IEEE double big-endian; non-negative values
// (−0 counts as +0) get the sign bit flipped, negative ones every bit.
std::string NumberKey(double v);
void NumberKeyTo(double v, char* out);
// The number back from its key (8 bytes).
double NumberFromKey(std::string_view key);

// The 8-byte key of a date (the Julian day as a number; the empty date is 0).
std::string DateKey(int32_t julian);

// A character key: the text cut or padded with blanks to `width`.
std::string CharKey(std::string_view text, int width);

// A logical key: "T" or "F".
std::string LogicalKey(bool v);

// Key bytes for a value to seek: text as given (a prefix for character keys),
// numbers and dates as their 8 bytes, logicals as "T"/"F"; nil gives "".
std::string KeyFromValue(const Value& v);

// Case folding of ASCII letters only, as UPPER in keys does (Windows-1252
// letters stay); names of fields and tags compare the same way.
inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
std::string UpperAscii(std::string_view text);
bool SameNoCase(std::string_view a, std::string_view b);

}  // namespace dbf
