// The runtime's rules for 8-bit text: ASCII-only upper case, the trims, the
// empty text, and a case-blind search.
#pragma once

#include <string>
#include <string_view>

namespace kit {

std::string UpperAscii(std::string text);
// Removes trailing blanks and leading blanks, tabs, CR and LF.
std::string TrimBoth(const std::string& text);
// True for a text of only blanks, tabs, CR and LF (or nothing).
bool IsEmptyText(const std::string& text);
// Removes trailing blanks.
std::string TrimRight(const std::string& text);
// True when `upperWord` occurs in `text` with its ASCII letters upper-cased
// (the engine's word search, platform/dbf/word_search.h).
bool ContainsFolded(std::string_view text, std::string_view upperWord);

}  // namespace kit
