// The main window's module state: every variable that the window's
// handlers, the settings routines, the marking and deletion routines, the
// import and printing share, with its initial value. It sits below every
// subsystem and knows none of them, nor any window.
#pragma once

#include <array>
#include <string>

#include "state/settings.h"

namespace velmo {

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
