// A case-blind word search over 8-bit text: the ASCII letters a-z of the
// text count as A-Z, every other byte only matches itself. It runs over the
// bytes where they lie (a record buffer, a memo in the file's mapping), and
// over texts given in parts as if they were joined.
//
// Each place where the word's first and last bytes both fit is a candidate;
// candidates are found sixteen places at a time with SSE2 on x86-64 (a plain
// loop elsewhere) and only they are compared in full. Text full of words that
// share the sought word's first letters ("ENDDO", "ENDIF" for "ENDWHILE")
// thus costs little more than text without them.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dbf {

class FoldedWord {
 public:
  // `upperWord` as the callers upper-case it (ASCII letters only); a word
  // holding a small letter a-z is never found.
  explicit FoldedWord(std::string_view upperWord);

  const std::string& text() const { return word_; }

  // True when the word occurs in `text` (an empty word always does).
  bool In(std::string_view text) const;
  // True when it occurs in the text that `parts` make when joined, also
  // across the seams.
  bool InJoined(std::span<const std::string_view> parts) const;

 private:
  std::string word_;
};

// The word search as one call.
bool ContainsFolded(std::string_view text, std::string_view upperWord);

class Area;
// A filter test: every word occurs in the record's stored bytes and memo
// texts joined (DbRecordInfoParts), read in place.
std::function<bool(Area&)> HoldsEveryWord(std::vector<FoldedWord> words);

}  // namespace dbf
