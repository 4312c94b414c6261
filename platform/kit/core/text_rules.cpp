/*
 * Upper-cases, trims, tests and searches 8-bit text by fixed ASCII rules that ignore the locale.
 * Bytes above 0x7F are never changed. Leading and trailing trims differ in what they remove.
 */
#include <cstring>

#include "platform/kit/core/text_rules.h"

namespace kit {
namespace {

inline char UpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool IsSpaceish(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string UpperAscii(std::string text) {
  for (char& c : text) c = UpperChar(c);
  return text;
}

std::string TrimBoth(const std::string& text) {
  size_t b = 0;
  while (b < text.size() && IsSpaceish(text[b])) ++b;
  // Only blanks go at this end: a tab, CR or LF stops the trim, so " a\t " becomes "a\t".
  size_t e = text.size();
  while (e > b && text[e - 1] == ' ') --e;
  return text.substr(b, e - b);
}

bool IsEmptyText(const std::string& text) {
  for (char c : text)
    if (!IsSpaceish(c)) return false;
  return true;
}

std::string TrimRight(const std::string& text) {
  size_t e = text.size();
  while (e > 0 && text[e - 1] == ' ') --e;
  return text.substr(0, e);
}

// The word must already be upper case, as only the text's letters are folded; an empty word is
// found in any text.
bool ContainsFolded(const std::string& text, const std::string& w) {
  if (w.empty()) return true;
  if (w.size() > text.size()) return false;
  const char upper = w[0];
  const char lower = upper >= 'A' && upper <= 'Z' ? static_cast<char>(upper + 32) : upper;
  // One past the last place the word can start: 4 characters and a word of 3 leave the starts 0
  // and 1.
  const char* const end = text.data() + text.size() - w.size() + 1;
  auto find = [end](const char* from, char ch) -> const char* {
    return from >= end
               ? nullptr
               : static_cast<const char*>(std::memchr(from, ch, static_cast<size_t>(end - from)));
  };
  // The next place of the first letter in either case, each found once.
  const char* nextUpper = find(text.data(), upper);
  const char* nextLower = lower == upper ? nullptr : find(text.data(), lower);
  for (;;) {
    const char* c = !nextUpper   ? nextLower
                    : !nextLower ? nextUpper
                                 : (nextUpper < nextLower ? nextUpper : nextLower);
    if (!c) return false;
    size_t i = 1;
    while (i < w.size() && UpperChar(c[i]) == w[i]) ++i;
    if (i == w.size()) return true;
    // Only the candidate just tried moves on; the other is still ahead, so no stretch is scanned
    // twice for the same letter.
    if (c == nextUpper)
      nextUpper = find(c + 1, upper);
    else
      nextLower = find(c + 1, lower);
  }
}

}  // namespace kit
