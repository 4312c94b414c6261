#include <cmath>

#include "state/collections.h"
#include "store/store.h"

namespace store {
namespace {

// The settings table at its one record; the move re-reads it from the file.
dbf::Area& SettingsRecord(Env& env) {
  env.db.DbSelectArea("SYSTEM");
  dbf::Area& a = env.db.Current();
  a.DbGoTop();
  return a;
}

int Int(dbf::Area& a, const std::string& field) {
  // Table numbers arrive as doubles; rounding avoids losing one where a plain cast would cut
  // 2.9999 down to 2.
  return static_cast<int>(std::lround(a.GetN(field)));
}

// NTRECORD holds 0 .. 9999: a record number beyond it is stored as 1, the
// first record, rather than as some other record.
double FittingRecNo(long recNo) {
  return recNo >= 0 && recNo <= 9999 ? double(recNo) : 1.0;
}

}  // namespace

void READ_SYS(Env& env, velmo::MainState& st, bool lPartial) {
  dbf::Area& a = SettingsRecord(env);
  st.nSampleNo = Int(a, "NSAMPLE");
  // 8 and 9 fit in the field but name no collection: they read like 0.
  if (st.nSampleNo < 1 || st.nSampleNo > 7) st.nSampleNo = 0;
  if (!lPartial) {
    namespace slot = velmo::slot;
    st.aVal[slot::NDSTYLE] = a.FieldGet("NDSTYLE");
    st.aVal[slot::NDCOLORF] = a.FieldGet("NDCOLORF");
    st.aVal[slot::NDCOLORB] = a.FieldGet("NDCOLORB");
    st.aVal[slot::NDGRADPOS] = a.FieldGet("NDGRADPOS");
    st.aVal[slot::LDDIRECT] = a.FieldGet("LDDIRECT");
    st.aVal[slot::CDBRUSH] = a.FieldGet("CDBRUSH");
    st.aVal[slot::NBSCOLOR] = a.FieldGet("NBSCOLOR");
    for (int k = 1; k <= 6; ++k)
      st.aVal[slot::NBRCOLOR(k)] = a.FieldGet("NBRCOLOR" + std::to_string(k));
    st.nSeekMode = Int(a, "NFSELECT");
    if (st.nSeekMode == 0) st.nSeekMode = 1;
    for (int i = 1; i <= 30; ++i) st.aVal[slot::CLANG(i)] = a.FieldGet("CLANG" + std::to_string(i));
    for (int k = 1; k <= 5; ++k)
      st.aVal[slot::NFVALUE(k)] = a.FieldGet("NFVALUE" + std::to_string(k));
  }
  st.lUpdLinks = a.GetL("LVELMOUPD");
  st.nSourceDirNo = Int(a, "NFWHDIR");
  for (int k = 1; k <= 5; ++k) st.SourceDir(k) = a.GetC("CFWHDIR" + std::to_string(k));
  if (st.nSourceDirNo >= 1 && st.nSourceDirNo <= 5)
    st.cSourceDir = a.GetC("CFWHDIR" + std::to_string(st.nSourceDirNo));
  st.cEditorCmd = a.GetC("CEDITDIR");
  if (st.nSampleNo >= 1 && st.nSampleNo <= 7) {
    const int n = st.nSampleNo;
    st.cSampleNo = std::to_string(n);
    st.nBoard = Int(a, CollectionField("NTVELMO", n));
    st.nBrwOrder = Int(a, CollectionField("NORDER", n));
    st.nImportMode = Int(a, CollectionField("NNEWAPP", n));
    st.nTopicSel = Int(a, CollectionField("NTSELECT", n));
    st.cFilter1 = a.GetC(CollectionField("CTFILTER1", n));
    st.cFilter2 = a.GetC(CollectionField("CTFILTER2", n));
    st.nFilterSel = Int(a, CollectionField("NTFILTER", n));
    st.nTopicFrom = std::lround(a.GetN(CollectionField("NSTOPIC", n)));
    st.nTopicTo = std::lround(a.GetN(CollectionField("NETOPIC", n)));
    st.nNextFrom = std::lround(a.GetN(CollectionField("NSSTOPIC", n)));
    st.nNextTo = std::lround(a.GetN(CollectionField("NESTOPIC", n)));
    st.nRangeSize = Int(a, CollectionField("NRECORDS", n));
    st.nCurRecNo = std::lround(a.GetN(CollectionField("NTRECORD", n)));
    st.cSampleAlias = velmo::CollectionAlias(n);
  }
}

bool SAVE_SYS(Env& env, velmo::MainState& st, int nSaveNo) {
  dbf::Area& a = SettingsRecord(env);
  const bool locked = a.RLock();
  if (locked) {
    // The fields written belong to nSaveNo, while NSAMPLE gets st.nSampleNo. The two may differ,
    // so a collection can be saved while another is recorded as the active one. nSaveNo must be 1
    // .. 7, as no other numbers have fields.
    const int n = nSaveNo;
    a.FieldPut("NSAMPLE", double(st.nSampleNo));
    a.FieldPut(CollectionField("NORDER", n), double(st.nBrwOrder));
    a.FieldPut(CollectionField("NTVELMO", n), double(st.nBoard));
    a.FieldPut(CollectionField("NTSELECT", n), double(st.nTopicSel));
    a.FieldPut(CollectionField("CTFILTER1", n), st.cFilter1);
    a.FieldPut(CollectionField("CTFILTER2", n), st.cFilter2);
    a.FieldPut(CollectionField("NTFILTER", n), double(st.nFilterSel));
    a.FieldPut(CollectionField("NSTOPIC", n), double(st.nTopicFrom));
    a.FieldPut(CollectionField("NETOPIC", n), double(st.nTopicTo));
    a.FieldPut(CollectionField("NSSTOPIC", n), double(st.nNextFrom));
    a.FieldPut(CollectionField("NESTOPIC", n), double(st.nNextTo));
    a.FieldPut(CollectionField("NNEWAPP", n), double(st.nImportMode));
    a.FieldPut(CollectionField("NRECORDS", n), double(st.nRangeSize));
    a.FieldPut(CollectionField("NTRECORD", n), FittingRecNo(st.nCurRecNo));
    // Only the position of the chosen author is stored here; the preset texts themselves are not
    // written.
    a.FieldPut(CollectionField("NAUTHPOS", n), double(st.nAuthorSel));
  }
  a.DbCommit();
  a.DbUnlock();
  // False tells the caller that the lock was refused and no field was put.
  return locked;
}

void READ_AUTH(Env& env, velmo::MainState& st, kit::ComboBox& oAuthor) {
  dbf::Area& a = SettingsRecord(env);
  // The collection is taken from the text cSampleNo, not from nSampleNo, so that text must be set
  // before the call.
  int slot = Int(a, "NAUTHPOS" + st.cSampleNo);
  if (slot < 1 || slot > 9) slot = 1;
  for (int k = 1; k <= 9; ++k)
    st.aAuthors[k] = a.GetC("CAUTHOR" + std::to_string(k) + "_" + st.cSampleNo);
  // Element 0 is unused, so the list starts at element 1 and the box gets nine items.
  oAuthor.SetItems(std::vector<std::string>(st.aAuthors.begin() + 1, st.aAuthors.end()));
  std::string value = st.aAuthors[slot];
  // Cuts the trailing blanks. An all-blank preset gives npos, and npos + 1 is 0, so the filter
  // becomes empty.
  value.erase(value.find_last_not_of(' ') + 1);
  st.cAuthorFilter = value;
  oAuthor.Refresh();
}

void LOAD_DATA(Env& env, velmo::MainState& st) {
  dbf::Area& a = SettingsRecord(env);
  // Without a valid collection the state is not touched, though SYSTEM has been selected by then.
  if (st.nSampleNo < 1 || st.nSampleNo > 7) return;
  const int n = st.nSampleNo;
  st.nBoard = Int(a, CollectionField("NTVELMO", n));
  st.nImportMode = Int(a, CollectionField("NNEWAPP", n));
  st.nAuthorSel = Int(a, CollectionField("NAUTHPOS", n));
  for (int k = 1; k <= 9; ++k) st.aAuthors[k] = a.GetC(AuthorField(k, n));
  st.nTopicSel = Int(a, CollectionField("NTSELECT", n));
  st.cFilter1 = a.GetC(CollectionField("CTFILTER1", n));
  st.cFilter2 = a.GetC(CollectionField("CTFILTER2", n));
  st.nFilterSel = Int(a, CollectionField("NTFILTER", n));
  // The stored position may be 0 or missing; it is set to 1 before it serves as an index into
  // aAuthors, whose element 0 holds no preset.
  if (st.nAuthorSel < 1 || st.nAuthorSel > 9) st.nAuthorSel = 1;
  st.cAuthorFilter = st.aAuthors[st.nAuthorSel];
}

void SelectSettingsRecord(Env& env) {
  if (env.db.DbSelectArea("SYSTEM")) env.db.Current().DbGoTop();
}

void SelectCollection(Env& env, const velmo::MainState& st) {
  env.db.DbSelectArea(st.cSampleAlias);
}

}  // namespace store
