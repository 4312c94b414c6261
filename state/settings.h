// The Settings array that the main window owns and hands to the setup,
// translation and help windows: its 70 slots by the settings field each is
// filled from, and the slots read as the routines read them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/dbf/value.h"

namespace velmo {

// The Settings array: 70 slots, 1-based (slot 0 unused), holding field
// values as the table returns them.
using Settings = std::array<dbf::Value, 71>;

// A slot as the routines read it: a number (a logical counts 1 or 0), a
// colour (0x00BBGGRR; anything that is none reads black), a logical (a number
// counts when not 0), a text; a slot of another kind reads 0, black, false or "".
inline double SlotNumber(const Settings& aVal, int slot) {
  const dbf::Value& v = aVal[static_cast<size_t>(slot)];
  if (const double* d = std::get_if<double>(&v)) return *d;
  if (const bool* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  return 0;
}

inline std::uint32_t SlotColor(const Settings& aVal, int slot) {
  const double d = SlotNumber(aVal, slot);
  if (!(d >= 0) || d > 0xFFFFFF) return 0;
  return static_cast<std::uint32_t>(std::llround(d));
}

inline bool SlotFlag(const Settings& aVal, int slot) {
  const dbf::Value& v = aVal[static_cast<size_t>(slot)];
  if (const bool* b = std::get_if<bool>(&v)) return *b;
  return SlotNumber(aVal, slot) != 0;
}

inline std::string SlotText(const Settings& aVal, int slot) {
  const dbf::Value& v = aVal[static_cast<size_t>(slot)];
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// The slots by the settings field that fills them. Slots 6 .. 19 and 33 .. 39
// are not used.
namespace slot {

enum : int {
  NFVALUE1 = 1,  // .. NFVALUE5 = 5: the five numbers beside the setup dialog's flags
  NDSTYLE = 20,  // background style 1 .. 4
  NDCOLORF,      // first background colour
  NDCOLORB,      // second background colour
  NDGRADPOS,     // gradient split 0.0 .. 1.0
  LDDIRECT,      // gradient direction switch
  CDBRUSH,       // brush bitmap file name
  NBSCOLOR,      // record-selector colour of the browses
  NBRCOLOR1,     // browse: background of the rows at an even key position
  NBRCOLOR2,     // browse: background of the rows at an odd key position
  NBRCOLOR3,     // browse: background of the focused row
  NBRCOLOR4,     // browse: background of the selected cell
  NBRCOLOR5,     // browse: text colour
  NBRCOLOR6,     // browse: background of the ordered column
  CLANG1 = 40,   // .. CLANG30 = 69: the interface texts
  CLANG30 = 69,
  REINDEX = 70,  // the re-index button's caption, built by the main window
};

// NFVALUE k (k = 1 .. 5), NBRCOLOR k (k = 1 .. 6), CLANG i (i = 1 .. 30).
constexpr int NFVALUE(int k) {
  return NFVALUE1 + k - 1;
}
constexpr int NBRCOLOR(int k) {
  return NBRCOLOR1 + k - 1;
}
constexpr int CLANG(int i) {
  return CLANG1 + i - 1;
}

}  // namespace slot

}  // namespace velmo
