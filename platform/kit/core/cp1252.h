// Windows-1252, the 8-bit text of the tables, and its way to and from Unicode.
#pragma once

#include <string>
#include <string_view>

namespace kit {

// The Unicode code point of a Windows-1252 byte. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of
// the same number, as Windows does.
char32_t Cp1252ToUnicode(unsigned char byte);

// The Windows-1252 byte of a code point, or -1 when the code page has none.
int UnicodeToCp1252(char32_t cp);

// UTF-8 to Windows-1252; a character without a Windows-1252 form, and every
// malformed UTF-8 sequence, becomes "?".
std::string Utf8ToCp1252(std::string_view utf8);

// Windows-1252 to UTF-8.
std::string Cp1252ToUtf8(std::string_view text);

// ISO-8859-1 to Windows-1252: the C1 controls 0x80 .. 0x9F have no
// Windows-1252 form (their bytes mean other characters there) and become "?".
std::string Latin1ToCp1252(std::string_view latin1);

}  // namespace kit
