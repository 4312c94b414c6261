/*
 * Runs an import from start to end and clears the collection for it. ImportPrologue marks records
 * through DeleteRecords, then has RemoveDeleted zap or pack the same table, the one named by
 * cSampleAlias. T_IMPORT creates the meter, hands the work to the board or folder routine, and
 * reloads the window's fields from the first record. The board functions translate between
 * choices, numbers and codes.
 */
#include <cmath>
#include <functional>

#include "import/import.h"
#include "platform/kit/core/text_rules.h"
#include "state/collections.h"

namespace imp {

void DeleteRecords(Context& cx, const std::function<bool(dbf::Area&)>& doomed) {
  Env& env = cx.env;
  env.db.DbSelectArea(cx.st.cSampleAlias);
  dbf::Area& a = env.db.Current();
  // Collected first: deleting moves a record in an order keyed on DELETED().
  std::vector<uint32_t> recnos;
  for (a.DbGoTop(); !a.Eof(); a.DbSkip())
    if (doomed(a)) recnos.push_back(a.RecNo());
  for (uint32_t recno : recnos) {
    a.DbGoto(recno);
    // A record whose lock is refused is passed over unmarked, and the loop goes on with the next
    // one.
    if (!net::NET_RLOCK(env, net::kTries, net::kWaitSeconds)) continue;
    net::NET_DELETE(env, net::kTries);
    net::NET_ULOCK(env);
  }
}

void RemoveDeleted(Context& cx, bool zap) {
  const std::string alias = cx.st.cSampleAlias;
  const std::string file = cx.st.C_PATH + alias + ".DBF";
  if (zap)
    net::NET_ZAP(cx.env, file, alias, net::kTries, net::kWaitSeconds, true, true);
  else
    net::NET_PACK(cx.env, file, alias, net::kTries, net::kWaitSeconds, true, true);
  // Zap and pack may close and reopen the table, so its alias is selected anew before moving to
  // the top.
  cx.env.db.DbSelectArea(alias);
  cx.env.db.Current().DbGoTop();
}

void ImportPrologue(Context& cx, int nMode) {
  DeleteRecords(cx, [nMode](dbf::Area& a) {
    // In mode 2 a LIKE of 1 keeps the record and 0 dooms it; mode 3 dooms none, so the pack has
    // only earlier marks to act on.
    const bool keep = (nMode == 2 && a.GetN("LIKE") > 0) || nMode == 3;
    return !keep;
  });
  RemoveDeleted(cx, nMode == 1);
}

void T_IMPORT(Context& cx, int nImportType) {
  velmo::MainState& st = cx.st;
  st.cCurCode.clear();
  st.cCurLink.clear();
  st.cImpTopic.clear();
  cx.view.ShowLink("");
  int nMeterPos = 0;
  if (nImportType == 1) {
    // Both ends count: topics 120 down to 101 make 20 meter steps.
    Meter& meter = cx.view.CreateMeter(350, 680, 480, 40, int(st.nTopicTo - st.nTopicFrom + 1));
    NEW_DBF1(cx, st.nImportMode, st.nTopicTo, st.nTopicFrom, meter, nMeterPos);
  } else if (nImportType == 2) {
    if (st.nSourceDirNo >= 1 && st.nSourceDirNo <= 5) st.cSourceDir = st.SourceDir(st.nSourceDirNo);
    const auto files = ListSourceFiles(kit::TrimBoth(st.cSourceDir));
    Meter& meter = cx.view.CreateMeter(350, 700, 300, 40, int(files.size()));
    NEW_DBF2(cx, st.nImportMode, st.nSourceDirNo, st.cSourceDir, meter, nMeterPos);
  }
  cx.view.RefreshBrowse();
  cx.env.db.DbSelectArea(st.cSampleAlias);
  dbf::Area& a = cx.env.db.Current();
  if (nImportType == 1) {
    const int order = a.IndexOrd();
    a.DbSetOrder(1);
    a.DbGoBottom();
    // The last record in order 1 sets the next start, so TOPICNO 1200 gives 1201; the former order
    // is then put back.
    st.nNextFrom = std::lround(a.GetN("TOPICNO")) + 1;
    a.DbSetOrder(order);
  }
  a.DbGoTop();
  st.nNextTo = st.nNextFrom + st.nRangeSize;
  cx.view.RefreshProposal();
  st.cCurCode = a.GetC("CODE");
  cx.view.ShowCode(st.cCurCode);
  st.cCurLink = a.GetC("LINK");
  cx.view.ShowLink(st.cCurLink);
  st.cImpTopic = kit::TrimBoth(a.GetC("TOPIC"));
  cx.view.ShowTitle(st.cImpTopic);
  st.nImportMode = 1;
  cx.view.RefreshMode();
  cx.view.EndMeter();
}

int BoardNumber(int nBoard) {
  const auto& boards = velmo::kBoards;
  return nBoard >= 1 && nBoard <= int(boards.size()) ? boards[size_t(nBoard - 1)] : boards[0];
}

// Only the start of the text is compared, so "20&t=5" gives 3, while "2" alone matches nothing and
// gives 6.
int BoardCode(const std::string& b) {
  auto starts = [&](const char* p) { return b.rfind(p, 0) == 0; };
  if (starts("3")) return 1;
  if (starts("6")) return 2;
  if (starts("20")) return 3;
  if (starts("23")) return 4;
  if (starts("21")) return 5;
  return 6;
}

int LinkBoardNumber(int code) {
  return BoardNumber(code);  // code 6 counts as board choice 1, as any other
}

}  // namespace imp
