// The main window's module state: every variable that the window's
// handlers, the settings routines, the marking and deletion routines, the
// import and printing share, with its initial value. It sits below every
// subsystem and knows none of them, nor any window.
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

struct MainState {
  explicit MainState(const std::string& boardHost = "localhost")
      : cCurLink("http://" + boardHost + "/viewforum.php?f=21&t=35170"),
        cBoardUrl("http://" + boardHost + "/viewforum.php?f=21") {}

  // Folders: the program's, its images ("IMAGES/") and its exports ("EXPORT/").
  std::string C_PATH;
  std::string C_PATH1;
  std::string C_PATH2;

  // The current collection.
  int nSampleNo = 1;
  std::string cSampleNo = "1";
  std::string cSampleAlias = "SAMPLES1";
  int nOldSampleNo = 1;
  int nBrwOrder = 1;
  long nCurRecNo = 1;

  // The current row.
  std::string cCurTopic;
  std::string cCurCode = std::string(20, ' ');
  std::string cCurLink;
  std::string cCurDate = std::string(13, ' ');
  std::string cCurAuthor = std::string(13, ' ');

  // Filter words and the author filter.
  std::string cFilter1 = std::string(20, ' ');
  std::string cFilter2 = std::string(20, ' ');
  std::string cAuthorFilter = std::string(13, ' ');
  int nAuthorSel = 1;
  std::array<std::string, 10> aAuthors;  // 1-based
  int nTopicSel = 1;
  int nFilterSel = 1;

  // The import.
  int nBoard = 1;
  int nImportMode = 1;
  long nTopicFrom = 33400;
  long nTopicTo = 33507;
  long nNextFrom = 33400;
  long nNextTo = 33507;
  int nRangeSize = 100;
  std::string cImpTopic = std::string(20, ' ');
  std::string cSourceDir1, cSourceDir2, cSourceDir3, cSourceDir4, cSourceDir5;
  int nSourceDirNo = 1;
  std::string cSourceDir;

  // The editor and the browse.
  std::string cEditorCmd;
  std::string cEditFile;
  int nSeekMode = 1;
  Settings aVal;
  bool lUpdLinks = false;
  std::string cBoardUrl;

  // cSourceDir1 .. cSourceDir5 by number (1 .. 5).
  std::string& SourceDir(int k) {
    std::string* dirs[] = {&cSourceDir1, &cSourceDir2, &cSourceDir3, &cSourceDir4, &cSourceDir5};
    return *dirs[k - 1];
  }
};

}  // namespace velmo
