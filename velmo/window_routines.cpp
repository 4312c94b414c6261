#include "velmo/window_routines.h"

#include <cmath>

#include "setup/setup_data.h"
#include "store/store.h"
#include "velmo/commands.h"
#include "velmo/routines.h"
#include "velmo/startup.h"

namespace velmo {

bool CollectionOpen(net::Env& env, const MainState& st) {
  return env.db.Find(st.cSampleAlias) != nullptr;
}

bool AtRecord(net::Env& env, const MainState& st) {
  dbf::Area* a = env.db.Find(st.cSampleAlias);
  return a && !a->Eof();
}

void LoadStoredLink(net::Env& env, MainState& st) {
  if (dbf::Area* a = env.db.Find(st.cSampleAlias)) st.cCurLink = a->GetC("LINK");
}

void StartStepState(net::Env& env, MainState& st) {
  store::LOAD_DATA(env, st);
  dbf::Area& a = env.db.Get(st.cSampleAlias);
  st.cCurLink = TrimBoth(a.GetC("LINK"));
  st.cCurCode = a.GetC("CODE");
}

void RowChanged(net::Env& env, MainState& st) {
  ReloadRow(env, st);
  // The row change keeps the link as stored, trailing blanks and all.
  st.cCurLink = env.db.Get(st.cSampleAlias).GetC("LINK");
}

bool SwitchToCollection(net::Env& env, MainState& st, kit::ComboBox& oAuthor) {
  if (!store::SAVE_SYS(env, st, st.nOldSampleNo)) {
    // The settings record is held by another copy: nothing was saved, so
    // the window stays on the collection it shows, with its unsaved state.
    st.nSampleNo = st.nOldSampleNo;
    return false;
  }
  st.nOldSampleNo = st.nSampleNo;
  store::READ_SYS(env, st, true);
  if (st.nSampleNo == 0) st.nSampleNo = st.nOldSampleNo;

  store::READ_AUTH(env, st, oAuthor);
  dbf::Area& settings = env.db.Get("SYSTEM");
  int slot = static_cast<int>(
      std::lround(settings.GetN(store::CollectionField("NAUTHPOS", st.nSampleNo))));
  if (slot < 1 || slot > 9) slot = 1;
  st.nAuthorSel = slot;
  st.cAuthorFilter = TrimRight(st.aAuthors[static_cast<size_t>(slot)]);
  oAuthor.Refresh();
  return true;
}

std::string BandText(const std::string& alias, dbf::Area& area, int saved) {
  const int order = area.IndexOrd();
  return alias + "  =>  Index : " + area.OrdKey(order) + "    Tag : " + area.OrdName(order) +
         "    Order : " + std::to_string(area.OrdNumber(area.OrdName(order))) +
         "    saved : " + std::to_string(saved);
}

std::string SetCollectionOrder(dbf::WorkAreas& db, int n, int k) {
  const std::string alias = "Samples" + std::to_string(n);
  dbf::Area& area = db.Get(alias);
  SetControllingOrder(area, k);
  return BandText(alias, area, k);
}

std::string SortByColumn(net::Env& env, MainState& st, int column, const std::string& bandAlias) {
  st.nBrwOrder = column;
  env.db.DbSelectArea(st.cSampleAlias);
  dbf::Area& a = env.db.Current();
  a.DbSetOrder(st.nBrwOrder);
  return BandText(bandAlias, a, st.nBrwOrder);
}

bool FilterBrowse(net::Env& env, const std::string& alias, const std::string& text) {
  env.db.DbSelectArea(alias);
  return BRWFILTER(env.db, text);
}

void WriteNote(net::Env& env, MainState& st, int column, const std::string& text) {
  env.db.DbSelectArea(st.cSampleAlias);
  dbf::Area& a = env.db.Current();
  if (net::NET_RLOCK(env, net::kTries, net::kWaitSeconds)) {
    a.FieldPut(column == 7 ? "INFO1" : "INFO2", text);
    net::NET_ULOCK(env);
  }
  // The filter words follow the record, as after a row change, so that a
  // rating step that follows writes the notes now stored.
  st.cFilter1 = a.GetC("INFO1");
  st.cFilter2 = a.GetC("INFO2");
}

void AfterSetup(net::Env& env, MainState& st, kit::ComboBox& oAuthor) {
  setup::ReadSettingsAfterSetup(env, st);
  store::SelectCollection(env, st);
  // The combo lists the presets as saved and shows the filter in use; the
  // slot the re-read chose stays, so that filter and slot agree.
  const int slot = st.nAuthorSel;
  const std::string filter = st.cAuthorFilter;
  oAuthor.SetItems(std::vector<std::string>(st.aAuthors.begin() + 1, st.aAuthors.end()));
  st.nAuthorSel = slot;
  st.cAuthorFilter = filter;
  oAuthor.Refresh();
}

}  // namespace velmo
