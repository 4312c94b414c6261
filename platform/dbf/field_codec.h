// The stored text forms of field values: numbers right-aligned with their
// decimals, logical flags and memo block references.
#pragma once

#include <cstdint>
#include <string_view>

namespace dbf::internal {

// Writes `value` into `len` bytes at `dst` as right-aligned decimal text
// with `dec` decimals. A value too wide for the field stores the largest
// value of its sign that fits (0 when none does, as for a negative number in
// a one-byte field); NaN stores 0. Returns false when the value was clamped.
bool PutNumber(char* dst, int len, int dec, double value);

// Reads stored number text: blanks read 0. The digits are gathered into a
// 64-bit integer and divided by the exact power of ten, so that the same
// text always gives the same double.
double ParseNumber(std::string_view text);

// 'T', 't', 'Y' and 'y' read true; anything else false.
inline bool ParseLogical(char c) {
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

// A memo reference: 10 bytes of right-aligned decimal block number (blanks
// or NULs for none), or 4 bytes little-endian in tables that use that form.
// Returns 0 for none; `ok` false when the bytes are neither.
uint32_t ParseMemoRef(std::string_view raw, bool* ok = nullptr);
void PutMemoRef(char* dst, int len, uint32_t block);

}  // namespace dbf::internal
