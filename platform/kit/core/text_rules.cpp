/*
 * Byte-wise text helpers that change the case of ASCII letters only and leave bytes above 127 as
 * they are; the folded search is passed on to the table engine.
 */
#include "platform/kit/core/text_rules.h"

#include "platform/dbf/word_search.h"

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
  // Only blanks go at this end: "\tA\n " becomes "A\n". Stopping at b keeps the length from going
  // below zero for an all-blank text.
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

bool ContainsFolded(std::string_view text, std::string_view upperWord) {
  return dbf::ContainsFolded(text, upperWord);
}

}  // namespace kit
