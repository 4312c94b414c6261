// Reading a board topic page: the text between two markers, the topic's page
// count, the author and date of a code block, and the conversion of a code
// element into plain source text. Plain substring search on the page's
// Windows-1252 bytes (nothing is parsed as HTML); all searches are
// case-sensitive. Pure functions: no state, no failures; a missing marker
// gives an empty text or the stated default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dbf/value.h"
#include "platform/os/clock.h"

namespace importer {

// Most pages a topic is taken to have, whatever its page says.
inline constexpr int kMaxTopicPages = 1000;

// The text between the `occur`-th occurrence of `startMark` (1 = the first;
// nullopt = the last; occurrences counted from the left without overlap) and
// the next `endMark` after it; "" when there are fewer occurrences, when no
// `endMark` follows, or when the end marker follows directly.
// `before` (when not null) receives the text in front of the chosen start
// marker: the whole text when `startMark` does not occur at all, "" when it
// occurs fewer than `occur` times. `after` (when not null) receives the text
// behind the end marker, "" when there is none.
std::string TEXTBETWEEN(std::string_view text, std::string_view startMark, std::string_view endMark,
                        std::optional<int> occur = std::nullopt, std::string* before = nullptr,
                        std::string* after = nullptr);

// The number of pages of a topic, from its first page: 1 without pagination,
// 0 when the pagination holds no page total, at most kMaxTopicPages.
int PAGECOUNT(std::string_view page);

// The author of the code block that follows `before` (the page text in front
// of it), taken from the last profile link or "username" marker. When a
// marker is found, `postDate` (when not null) receives the post date that
// stands beside the name (possibly the empty date); otherwise the result is
// "" and `postDate` is left as it was. `clock` gives the current year for a
// date without one.
std::string GETUSERNAME(std::string_view before, dbf::Date* postDate,
                        os::Clock& clock = os::SystemClock());

// The plain source text of a code element's inner HTML: line-break tags
// become CR LF, tags are stripped, entities and numeric character
// references are decoded to Windows-1252, "&amp;" last of all.
std::string EXTRACTPRGCODE(std::string_view codeHtml);

}  // namespace importer
