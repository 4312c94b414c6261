/*
 * Looks for upper-case words in 8-bit text without copying the text. FoldedWord::In and
 * ContainsFolded both lead to Find, which turns away words that cannot match, tests places in
 * blocks of sixteen where SSE2 is there, and leaves the rest to ScanPlaces. InJoined first tries
 * each part alone and then copies only the few bytes around each seam into a window, which it
 * searches the same way. HoldsEveryWord wraps that as a filter that stops at the first word a
 * record lacks.
 */
#include "platform/dbf/word_search.h"

#include <algorithm>
#include <cstring>

#include "platform/dbf/dbf.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dbf {
namespace {

inline unsigned char Fold(unsigned char c) {
  // One unsigned comparison tests both ends of a-z: bytes below 'a' wrap to huge numbers, and '{'
  // gives 26, just outside.
  return static_cast<unsigned char>(c - (static_cast<unsigned>(c - 'a') < 26u ? 32 : 0));
}

inline unsigned char Lower(unsigned char c) {
  return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

// The bytes between the word's first and last, folded, at `at`.
inline bool InnerMatches(const unsigned char* at, const unsigned char* w, size_t n) {
  // Starts at 1 and stops before n-1, as the callers have matched both end bytes; a word of one or
  // two bytes passes at once.
  for (size_t k = 1; k + 1 < n; ++k)
    if (Fold(at[k]) != w[k]) return false;
  return true;
}

// True when the word occurs at one of the places first .. last (inclusive)
// of `t`; each place is checked by its first and last byte first.
bool ScanPlaces(const unsigned char* t, size_t first, size_t last, const unsigned char* w,
                size_t n) {
  const unsigned char f = w[0], l = w[n - 1];
  for (size_t i = first; i <= last; ++i)
    if (Fold(t[i]) == f && Fold(t[i + n - 1]) == l && InnerMatches(t + i, w, n)) return true;
  return false;
}

bool Find(const unsigned char* t, size_t size, const unsigned char* w, size_t n) {
  if (n == 0) return true;
  // The length test keeps the subtraction below from wrapping. The end bytes need their own test
  // because the SSE2 code compares them unfolded and would accept a small letter; inside the word
  // InnerMatches fails on one by itself.
  if (n > size || w[0] != Fold(w[0]) || w[n - 1] != Fold(w[n - 1])) return false;
  const size_t places = size - n + 1;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i firstUp = _mm_set1_epi8(static_cast<char>(w[0]));
  const __m128i firstLow = _mm_set1_epi8(static_cast<char>(Lower(w[0])));
  const __m128i lastUp = _mm_set1_epi8(static_cast<char>(w[n - 1]));
  const __m128i lastLow = _mm_set1_epi8(static_cast<char>(Lower(w[n - 1])));
  // Both loads stay inside the text: with 20 bytes and a word of 5 there are 16 places, and the
  // second load reads bytes 4 to 19, the last one.
  for (; i + 16 <= places; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + n - 1));
    const __m128i hit =
        _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, firstUp), _mm_cmpeq_epi8(a, firstLow)),
                      _mm_or_si128(_mm_cmpeq_epi8(b, lastUp), _mm_cmpeq_epi8(b, lastLow)));
    // Bit k stands for place i + k; mask & (mask - 1) drops the lowest bit, so candidates are
    // tried from left to right.
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask; mask &= mask - 1)
      if (InnerMatches(t + i + static_cast<size_t>(__builtin_ctz(mask)), w, n)) return true;
  }
#endif
  return i < places && ScanPlaces(t, i, places - 1, w, n);
}

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

FoldedWord::FoldedWord(std::string_view upperWord) : word_(upperWord) {}

bool FoldedWord::In(std::string_view text) const {
  return Find(Bytes(text), text.size(), Bytes(word_), word_.size());
}

bool FoldedWord::InJoined(std::span<const std::string_view> parts) const {
  if (word_.empty()) return true;
  for (std::string_view p : parts)
    if (In(p)) return true;
  const size_t n = word_.size();
  // A single byte cannot lie across a seam.
  if (n < 2) return false;
  // A match across a seam starts in the n-1 bytes before it and ends in the
  // n-1 bytes after it; those bytes may come from several short parts.
  char small[256];
  std::string large;
  // The seam sits at offset n-1 of the window. Words of up to 129 bytes fit the stack buffer,
  // longer ones use the heap.
  char* window = 2 * (n - 1) <= sizeof small ? small : (large.resize(2 * (n - 1)), large.data());
  for (size_t seam = 1; seam < parts.size(); ++seam) {
    size_t before = 0;
    // Goes backwards through the parts and fills the window from the seam to the left. For "ABCD"
    // in "xA", "B", "CDy", the first seam gets "xA" before it and "BCD" after it, and the word is
    // found.
    for (size_t j = seam; j-- > 0 && before < n - 1;) {
      const size_t take = std::min(parts[j].size(), n - 1 - before);
      before += take;
      std::memcpy(window + (n - 1) - before, parts[j].data() + parts[j].size() - take, take);
    }
    size_t after = 0;
    for (size_t j = seam; j < parts.size() && after < n - 1; ++j) {
      const size_t take = std::min(parts[j].size(), n - 1 - after);
      std::memcpy(window + (n - 1) + after, parts[j].data(), take);
      after += take;
    }
    if (before && after && In(std::string_view(window + (n - 1) - before, before + after)))
      return true;
  }
  return false;
}

bool ContainsFolded(std::string_view text, std::string_view upperWord) {
  return Find(Bytes(text), text.size(), Bytes(upperWord), upperWord.size());
}

std::function<bool(Area&)> HoldsEveryWord(std::vector<FoldedWord> words) {
  return [words = std::move(words)](Area& r) {
    const auto raw = r.DbRecordInfoParts();
    for (const auto& w : words)
      if (!w.InJoined(raw)) return false;
    return true;
  };
}

}  // namespace dbf
