/*
 * Carries settings between the SYSTEM record and the program's memory. Reading and writing start
 * in SettingsRecord, which makes SYSTEM the current area, and READ_AUTHOR, SAVE_AUTHOR and
 * SAVE_DATA leave it selected. The two writers try the record lock once, put their fields, commit
 * and unlock. ReadSettingsAfterSetup reloads the state, puts back what belongs to the collection
 * on show and selects that collection's area again.
 */
#include "setup/setup_data.h"

#include <cmath>

#include "store/store.h"

namespace setup {

namespace slot = velmo::slot;

namespace {

// The settings table at its one record, read afresh from the file.
dbf::Area& SettingsRecord(dbf::WorkAreas& db) {
  db.DbSelectArea("SYSTEM");
  dbf::Area& a = db.Current();
  a.DbGoTop();
  return a;
}

// A numeric slot as the field takes it (an empty slot stores 0).
dbf::Value Number(const dbf::Value& v) {
  if (const double* d = std::get_if<double>(&v)) return *d;
  if (const bool* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
  return 0.0;
}

// A number counts as true unless it is 0; an empty or text slot gives false.
dbf::Value Logical(const dbf::Value& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b;
  if (const double* d = std::get_if<double>(&v)) return *d != 0;
  return false;
}

// Numbers are not converted: a slot without a string stores an empty text.
dbf::Value Text(const dbf::Value& v) {
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  return std::string();
}

}  // namespace

void READ_AUTHOR(dbf::WorkAreas& db, const std::string& cNumber, AuthorPresets& aSAuthor) {
  dbf::Area& a = SettingsRecord(db);
  // The field name joins both numbers: preset 3 of collection "2" is CAUTHOR3_2. Element 0 is left
  // alone.
  for (int k = 1; k <= 9; ++k)
    aSAuthor[static_cast<size_t>(k)] = a.GetC("CAUTHOR" + std::to_string(k) + "_" + cNumber);
}

bool SAVE_AUTHOR(dbf::WorkAreas& db, int n, const AuthorPresets& aSAuthor) {
  dbf::Area& a = SettingsRecord(db);
  if (!a.RLock()) return false;
  for (int k = 1; k <= 9; ++k) a.FieldPut(store::AuthorField(k, n), aSAuthor[size_t(k)]);
  // The commit precedes the unlock, so that the next holder of the lock finds the new presets
  // written.
  a.DbCommit();
  a.DbUnlock();
  return true;
}

bool SAVE_DATA(dbf::WorkAreas& db, const velmo::Settings& aVal, int nSeekMode, int nSourceDirNo,
               const std::string& cSourceDir1, const std::string& cSourceDir2,
               const std::string& cSourceDir3, const std::string& cSourceDir4,
               const std::string& cSourceDir5, const std::string& cEditorCmd) {
  dbf::Area& a = SettingsRecord(db);
  if (!a.RLock()) return false;
  a.FieldPut("NDSTYLE", Number(aVal[slot::NDSTYLE]));
  a.FieldPut("NDCOLORF", Number(aVal[slot::NDCOLORF]));
  a.FieldPut("NDCOLORB", Number(aVal[slot::NDCOLORB]));
  a.FieldPut("NDGRADPOS", Number(aVal[slot::NDGRADPOS]));
  a.FieldPut("LDDIRECT", Logical(aVal[slot::LDDIRECT]));
  a.FieldPut("CDBRUSH", Text(aVal[slot::CDBRUSH]));
  a.FieldPut("NBSCOLOR", Number(aVal[slot::NBSCOLOR]));
  for (int k = 1; k <= 6; ++k)
    a.FieldPut("NBRCOLOR" + std::to_string(k), Number(aVal[slot::NBRCOLOR(k)]));
  // dbf::Value keeps numbers as double, so the int is converted explicitly.
  a.FieldPut("NFSELECT", double(nSeekMode));
  for (int k = 1; k <= 5; ++k)
    a.FieldPut("NFVALUE" + std::to_string(k), Number(aVal[slot::NFVALUE(k)]));
  a.FieldPut("NFWHDIR", double(nSourceDirNo));
  const std::string* dirs[] = {&cSourceDir1, &cSourceDir2, &cSourceDir3, &cSourceDir4,
                               &cSourceDir5};
  // Field names count from 1 and the array from 0: CFWHDIR1 takes dirs[0].
  for (int k = 1; k <= 5; ++k) a.FieldPut("CFWHDIR" + std::to_string(k), *dirs[k - 1]);
  a.FieldPut("CEDITDIR", cEditorCmd);
  a.DbCommit();
  a.DbUnlock();
  return true;
}

void ReadSettingsAfterSetup(net::Env& env, velmo::MainState& st) {
  // A full copy, taken before READ_SYS changes st. A new member that has to survive the setup
  // dialog needs its own line below.
  const velmo::MainState kept = st;
  store::READ_SYS(env, st, false);
  // The collection on show and what the user chose for it since it was
  // last saved stay; only what the setup dialog saves is taken.
  st.nSampleNo = kept.nSampleNo;
  st.cSampleNo = kept.cSampleNo;
  st.cSampleAlias = kept.cSampleAlias;
  st.nBoard = kept.nBoard;
  st.nBrwOrder = kept.nBrwOrder;
  st.nImportMode = kept.nImportMode;
  st.nTopicSel = kept.nTopicSel;
  st.cFilter1 = kept.cFilter1;
  st.cFilter2 = kept.cFilter2;
  st.nFilterSel = kept.nFilterSel;
  st.nTopicFrom = kept.nTopicFrom;
  st.nTopicTo = kept.nTopicTo;
  st.nNextFrom = kept.nNextFrom;
  st.nNextTo = kept.nNextTo;
  st.nRangeSize = kept.nRangeSize;
  st.nCurRecNo = kept.nCurRecNo;
  AuthorPresets presets;
  // Uses the restored cSampleNo, so the presets belong to the collection on show and not to the
  // stored one.
  READ_AUTHOR(env.db, st.cSampleNo, presets);
  for (int k = 1; k <= 9; ++k) st.aAuthors[size_t(k)] = presets[size_t(k)];
  // Slot 0 is unused and 9 is the last preset, so a selection of 0 or 12 becomes 1.
  if (st.nAuthorSel < 1 || st.nAuthorSel > 9) st.nAuthorSel = 1;
  std::string filter = st.aAuthors[size_t(st.nAuthorSel)];
  // Cuts trailing blanks. For an all-blank preset find_last_not_of returns npos, and npos + 1
  // wraps to 0, so the whole text is erased.
  filter.erase(filter.find_last_not_of(' ') + 1);
  st.cAuthorFilter = filter;
  // READ_AUTHOR has left SYSTEM selected.
  env.db.DbSelectArea(st.cSampleAlias);
}

}  // namespace setup
