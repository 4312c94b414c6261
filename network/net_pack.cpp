/*
 * Packs, zaps or re-indexes a table that is open exclusively. The public routines choose a Job and
 * pass it to RunExclusive, which for a shared table closes it, reopens it exclusively, runs the
 * job's action and reopens it shared under the same alias. NET_PACK, NET_ZAP and NET_REIND stand
 * in front and may ask the user first; the other public routines go straight to the work.
 */
#include "network/net_internal.h"
#include "platform/kit/core/cdxcreate.h"

namespace net {
namespace {

// What distinguishes pack, zap and re-index: the action on the exclusive
// table and the texts of their boxes.
struct Job {
  // Gets the area that is current when the action runs, which after a reopen is the exclusive one.
  void (*act)(dbf::Area&);
  const char* waitError;  // "Error PACK file"
  const char* failure;    // "Error during Pack of File : "
  const char* running;    // "Pack File :  "
  const char* done;       // "  Packed !"
};

void Pack(dbf::Area& a) {
  a.DbPack();
}
void Zap(dbf::Area& a) {
  a.DbZap();
}
void Reindex(dbf::Area& a) {
  kit::FW_CDXCREATE(a);
}

const Job kPack{Pack, "Error PACK file",
                "Error during Pack of File : ", "Pack File :  ", "  Packed !"};
const Job kZap{Zap, "Error ZAP file", "Error during Zap of File : ", "Zap File :  ", "  Zapped !"};
const Job kReindex{Reindex, "Error RE-INDEX file",
                   "Error during Re-Index of File : ", "Re-Index File :  ", "  Re-Indexed !"};

// Reopens the table shared under its alias with the remembered order.
void ReopenShared(Env& env, const std::string& file, const std::string& alias, int order) {
  // NET_USE returns only with the table open, so the current area is the reopened one when the
  // order is set.
  NET_USE(env, file, alias, kTries, kWaitSeconds, true);
  env.db.Current().DbSetOrder(order);
}

// The shape every pack, zap and re-index routine shares. `inWaitBox` runs the
// action inside the kit's wait box and ends with a success message.
bool RunExclusive(Env& env, const Job& job, const std::string& file, const std::string& alias,
                  int nTries, int nWait, bool lShared, bool inWaitBox) {
  auto act = [&] {
    if (inWaitBox)
      env.ui.MsgRun(job.running + Upper(file), "Please wait.......",
                    [&] { job.act(env.db.Current()); });
    else
      job.act(env.db.Current());
  };
  const int order = NET_ORDER(env);
  env.db.DbSelectArea(alias);
  bool result = false;
  // With lShared false the table is taken to be open exclusively already, so the action runs on it
  // with no close or reopen.
  if (!lShared) {
    act();
    result = true;
  } else if (!NET_CLOSE(env, nTries, nWait)) {
    // The close did not succeed, so no reopen is tried; result stays false and the failure alert
    // follows this box.
    env.ui.MsgWait(job.waitError, "Error !!!", 1);
  } else if (!internal::OpenRetrying(env, file, alias, kTries, kWaitSeconds, false, false)) {
    // The exclusive open was given up: the table goes back to how it was.
    ReopenShared(env, file, alias, order);
  } else {
    // If the action throws, the table is still reopened shared with its order before the exception
    // goes on, so the caller finds the alias open; no result box is shown.
    try {
      act();
    } catch (...) {
      NET_CLOSE(env, nTries, nWait);
      ReopenShared(env, file, alias, order);
      throw;
    }
    NET_CLOSE(env, nTries, nWait);
    ReopenShared(env, file, alias, order);
    result = true;
  }
  // A failure is reported in both variants, a success only after a run inside the wait box.
  if (!result)
    env.ui.MsgAlert(job.failure + file, "Attention !");
  else if (inWaitBox)
    env.ui.MsgWait("File : " + file + job.done, "Attention !", 1);
  return result;
}

// A No is answered with a cancel notice, and the caller then returns false before the table is
// touched.
bool AskFirst(Env& env, const std::string& question, const std::string& title) {
  if (env.ui.MsgYesNo(question, title)) return true;
  env.ui.MsgAlert("Process canceled !", "Attention !");
  return false;
}

}  // namespace

bool PACK_FILE1(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
                int nWait, bool lShared) {
  return RunExclusive(env, kPack, cDbfFile, cAliasName, nTries, nWait, lShared, true);
}

bool PACK_FILE2(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
                int nWait, bool lShared) {
  return RunExclusive(env, kPack, cDbfFile, cAliasName, nTries, nWait, lShared, false);
}

bool ZAP_FILE1(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
               int nWait, bool lShared) {
  return RunExclusive(env, kZap, cDbfFile, cAliasName, nTries, nWait, lShared, true);
}

bool ZAP_FILE2(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
               int nWait, bool lShared) {
  return RunExclusive(env, kZap, cDbfFile, cAliasName, nTries, nWait, lShared, false);
}

bool INDEX_FILE(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
                int nWait, bool lShared) {
  return RunExclusive(env, kReindex, cDbfFile, cAliasName, nTries, nWait, lShared, true);
}

bool NET_PACK(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
              int nWait, bool lShared, bool lNoAsk) {
  // Skipping the question also means no wait box and no success message, because PACK_FILE2 runs
  // the action bare.
  if (lNoAsk) return PACK_FILE2(env, cDbfFile, cAliasName, nTries, nWait, lShared);
  if (!AskFirst(env, "Pack File : " + Upper(cDbfFile), "DBF Pack !")) return false;
  return PACK_FILE1(env, cDbfFile, cAliasName, nTries, nWait, lShared);
}

bool NET_ZAP(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
             int nWait, bool lShared, bool lNoAsk) {
  if (lNoAsk) return ZAP_FILE2(env, cDbfFile, cAliasName, nTries, nWait, lShared);
  if (!AskFirst(env, "Zap File : " + Upper(cDbfFile), "DBF Zap !")) return false;
  return ZAP_FILE1(env, cDbfFile, cAliasName, nTries, nWait, lShared);
}

// Re-indexing has a single work routine, so lNoAsk drops only the question: the wait box and the
// success message remain, unlike in pack and zap.
bool NET_REIND(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
               int nWait, bool lShared, bool lNoAsk) {
  if (!lNoAsk && !AskFirst(env, "Re-Index File : " + Upper(cDbfFile), "DBF Re-Index !"))
    return false;
  return INDEX_FILE(env, cDbfFile, cAliasName, nTries, nWait, lShared);
}

}  // namespace net
