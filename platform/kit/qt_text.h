// Text at the screen boundary: the program's Windows-1252 bytes with CR LF
// line ends on one side, Qt's Unicode strings with '\n' on the other.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kit {

// Windows-1252 to a screen string; CR LF (and a lone CR) become '\n'.
QString FromCp1252(std::string_view text);
// Windows-1252 to a string with the line ends kept as they are (the
// clipboard hands text to other programs byte for byte).
QString FromCp1252Exact(std::string_view text);

// A screen string to Windows-1252; '\n' becomes CR LF, characters without a
// Windows-1252 form become "?".
std::string ToCp1252(const QString& text);

}  // namespace kit
