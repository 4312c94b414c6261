#include "setup/help_data.h"

namespace setup {

std::string cHelpText1;
std::string cHelpText2;

void SelectHelp(dbf::WorkAreas& db) {
  db.DbSelectArea("HELP");
}

std::pair<std::string, std::string> HelpPageFields(int nPage) {
  const std::string stem = "TEXT" + std::to_string((nPage + 1) / 2);
  return nPage % 2 == 1 ? std::pair{stem + "A", stem + "B"} : std::pair{stem + "C", stem + "D"};
}

void LoadHelpPage(dbf::WorkAreas& db, int nPage) {
  dbf::Area& help = db.Get("HELP");
  // Positioning reads the record afresh: another copy may have saved pages.
  help.DbGoTop();
  const auto [left, right] = HelpPageFields(nPage);
  cHelpText1 = help.GetC(left);
  cHelpText2 = help.GetC(right);
}

bool SAVE_HELP(dbf::WorkAreas& db, int nPage) {
  db.DbSelectArea("HELP");
  dbf::Area& help = db.Current();
  // The table's single record; a table left without one gets it now.
  help.DbGoTop();
  if (help.Eof()) {
    if (!help.DbAppend()) return false;
  } else if (!help.RLock()) {
    return false;
  }
  const auto [left, right] = HelpPageFields(nPage);
  help.FieldPut(left, cHelpText1);
  help.FieldPut(right, cHelpText2);
  help.DbCommit();
  help.DbUnlock();
  return true;
}

}  // namespace setup
