// The help pages' texts: which two fields of the Help record each of the ten
// pages shows, the texts of the page on show, and their reading from and
// saving to the record. None of this needs a screen.
#pragma once

#include <string>
#include <utility>

#include "platform/dbf/dbf.h"

namespace setup {

// The texts of the page on show; they outlive the help window and are loaded
// afresh by its next opening.
extern std::string cHelpText1;
extern std::string cHelpText2;

// The help table becomes the current work area.
void SelectHelp(dbf::WorkAreas& db);

// The left and right fields of page 1 .. 10: "TEXT" + language (page + 1)
// div 2 + A and B on odd pages, C and D on even ones.
std::pair<std::string, std::string> HelpPageFields(int nPage);

// Reads page nPage's two fields from the Help record (afresh from the file)
// into cHelpText1 and cHelpText2.
void LoadHelpPage(dbf::WorkAreas& db, int nPage);
// Writes cHelpText1 and cHelpText2 into page nPage's fields of the Help
// record (made, with empty texts, when the table has none) under one try of
// the record lock. False, with nothing written, when the lock was refused.
bool SAVE_HELP(dbf::WorkAreas& db, int nPage);

}  // namespace setup
