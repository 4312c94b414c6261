#include "import/scrape.h"

#include <cstdint>

#include "platform/kit/core/cp1252.h"
#include "platform/kit/core/uchartoval.h"

namespace importer {
namespace {

constexpr std::string_view kPageMark = "Page <strong>";
constexpr std::string_view kStrong = "<strong>";
// How far after the pagination marker the page total is looked for.
constexpr size_t kPageWindow = 50;
constexpr std::string_view kProfileMark = "/memberlist.php?mode=viewprofile&amp;u=";
constexpr std::string_view kUsernameMark = "\"username";
// How far from the author marker the name and the date are looked for.
constexpr size_t kAuthorWindow = 200;

constexpr size_t npos = std::string_view::npos;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The last occurrence of `mark` in `text`, occurrences counted from the left
// without overlap; npos when there is none.
size_t FindLast(std::string_view text, std::string_view mark) {
  if (mark.empty()) return npos;
  size_t last = npos;
  for (size_t p = text.find(mark); p != npos; p = text.find(mark, p + mark.size())) last = p;
  return last;
}

// The `occur`-th occurrence (1-based) of `mark` in `text`, or npos.
size_t FindNth(std::string_view text, std::string_view mark, int occur) {
  if (mark.empty() || occur < 1) return npos;
  size_t p = text.find(mark);
  for (int i = 1; i < occur && p != npos; ++i) p = text.find(mark, p + mark.size());
  return p;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (size_t p = text.find(from); p != npos; p = text.find(from, i)) {
    out.append(text, i, p - i);
    out.append(to);
    i = p + from.size();
  }
  out.append(text, i);
  return out;
}

bool IsBlankText(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == npos;
}

// Leading spaces, tabs, CR and LF, and trailing spaces, removed.
std::string_view TrimBoth(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e + 1 - b);
}

// Removes every "<" .. ">" pair from the left; the first pair whose inside is
// empty or blank stops the removal, and it and everything after it stay.
// Text before a "<" holds no "<" of its own, so one pass from the left does
// what repeated removal of the first tag would do.
std::string StripTags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (;;) {
    size_t lt = text.find('<', i);
    if (lt == npos) break;
    size_t gt = text.find('>', lt + 1);
    if (gt == npos || IsBlankText(text.substr(lt + 1, gt - lt - 1))) break;
    out.append(text, i, lt - i);
    i = gt + 1;
  }
  out.append(text, i);
  return out;
}

// The Windows-1252 byte of a code point named by a character reference, or
// "?" when it names no character there (0, surrogates, beyond Unicode).
char ReferencedChar(uint32_t cp) {
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return '?';
  int b = kit::UnicodeToCp1252(cp);
  return b < 0 ? '?' : static_cast<char>(b);
}

// Decodes "&#" digits ";" and "&#x" hex digits ";"; anything else that
// starts with "&#" is left as it stands.
std::string DecodeNumericReferences(std::string_view text) {
  constexpr uint32_t kBeyond = 0x110000;  // any larger number names nothing either
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (size_t amp = text.find("&#"); amp != npos; amp = text.find("&#", i)) {
    out.append(text, i, amp - i);
    size_t j = amp + 2;
    const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
    if (hex) ++j;
    const uint32_t base = hex ? 16 : 10;
    const size_t digits = j;
    uint32_t cp = 0;
    for (int d; j < text.size() && (d = HexValue(text[j])) >= 0 && (hex || d < 10); ++j)
      cp = cp >= kBeyond ? kBeyond : cp * base + static_cast<uint32_t>(d);
    if (j > digits && j < text.size() && text[j] == ';') {
      out += ReferencedChar(cp);
      i = j + 1;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
  out.append(text, i);
  return out;
}

}  // namespace

std::string TEXTBETWEEN(std::string_view text, std::string_view startMark, std::string_view endMark,
                        std::optional<int> occur, std::string* before, std::string* after) {
  // The out-parameters are filled last: they may be the string `text` views.
  std::string result, textBefore, textAfter;
  size_t start = startMark.empty() ? npos : text.find(startMark);
  if (start == npos) {
    textBefore = text;
  } else {
    start = occur ? FindNth(text, startMark, *occur) : FindLast(text, startMark);
    if (start != npos) {
      textBefore = text.substr(0, start);
      std::string_view rest = text.substr(start + startMark.size());
      size_t end = rest.find(endMark);
      if (end != npos) {
        result = rest.substr(0, end);
        textAfter = rest.substr(end + endMark.size());
      }
    }
  }
  if (before) *before = std::move(textBefore);
  if (after) *after = std::move(textAfter);
  return result;
}

int PAGECOUNT(std::string_view page) {
  size_t mark = page.find(kPageMark);
  if (mark == npos) return 1;
  // The current page number right after the marker is skipped.
  size_t from = mark + kPageMark.size() + 1;
  std::string_view window = from < page.size() ? page.substr(from, kPageWindow) : "";
  size_t strong = window.find(kStrong);
  if (strong == npos) return 0;
  int count = 0;
  for (size_t i = strong + kStrong.size(); i < window.size() && IsDigit(window[i]); ++i)
    count = count >= kMaxTopicPages ? kMaxTopicPages : count * 10 + (window[i] - '0');
  return count > kMaxTopicPages ? kMaxTopicPages : count;
}

std::string GETUSERNAME(std::string_view before, dbf::Date* postDate, os::Clock& clock) {
  size_t profile = FindLast(before, kProfileMark);
  size_t username = FindLast(before, kUsernameMark);
  size_t mark = profile == npos                          ? username
                : username == npos || profile > username ? profile
                                                         : username;
  if (mark == npos) return "";
  std::string_view window = before.substr(mark, kAuthorWindow);
  std::string author = TEXTBETWEEN(window, ">", "<", 1);

  const std::string between = TEXTBETWEEN(window, "&raquo;", "</p>");
  std::string_view dateText = TrimBoth(between);
  // The first word (the weekday) is dropped.
  size_t blank = dateText.find(' ');
  std::string date;
  if (blank != npos)
    for (char c : dateText.substr(blank + 1)) date += Upper(c);
  if (postDate) *postDate = kit::UCHARTOVAL(date, 'D', clock);
  return author;
}

std::string EXTRACTPRGCODE(std::string_view codeHtml) {
  std::string text = ReplaceAll(codeHtml, "<br />", "\r\n");
  text = ReplaceAll(text, "&nbsp;", " ");
  for (char& c : text)
    if (static_cast<unsigned char>(c) == 0xFF) c = ' ';
  text = ReplaceAll(text, "&quot;", "\"");
  text = StripTags(text);
  text = ReplaceAll(text, "&gt;", ">");
  text = ReplaceAll(text, "&lt;", "<");
  text = DecodeNumericReferences(text);
  // Last, so that an escaped entity ("&amp;lt;") comes out as posted.
  return ReplaceAll(text, "&amp;", "&");
}

}  // namespace importer
