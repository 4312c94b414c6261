/*
 * Locks, deletes, recalls, appends and changes records of the current work area. RetryAndAsk
 * drives the retrying: a routine gives it one attempt as a function plus the texts of its boxes,
 * and the attempt is repeated until it succeeds or the user says No. NET_DELETE and NET_RECALL
 * lock the record themselves but do not unlock it, so the caller follows them with NET_ULOCK.
 */
#include <algorithm>

#include "network/net_internal.h"

namespace net {
namespace internal {

bool RetryAndAsk(Env& env, int nTries, int nWait, const std::function<bool()>& attempt,
                 const std::string& question, const std::string& title, const std::string& giveUp) {
  // At least one try is made even for nTries 0. With 3, the attempts are parted by two waits,
  // showing 2 and then 1 left, and the question comes after the third.
  const int cycle = std::max(nTries, 1);
  int left = cycle;
  for (;;) {
    if (attempt()) return true;
    --left;
    if (left > 0) {
      if (nWait > 0) NET_WAIT(env, left, nWait, cycle);
      continue;
    }
    if (env.ui.MsgYesNo(question, title)) {
      left = cycle;
      continue;
    }
    if (!giveUp.empty()) env.ui.MsgAlert(giveUp, "Attention !");
    return false;
  }
}

}  // namespace internal

namespace {
// Delete and recall always wait this long between tries.
constexpr int kDeleteWait = 3;
}  // namespace

bool NET_RLOCK(Env& env, int nTries, int nWait) {
  dbf::Area& area = env.db.Current();
  return internal::RetryAndAsk(
      env, nTries, nWait, [&] { return area.RLock(); },
      "Not possible, to lock the record ! Try again ?", "Network Error !",
      "Files are not saved !!!");
}

bool NET_ULOCK(Env& env) {
  // Unlocks only where a table with a named first field is open; the result is false either way
  // and says nothing about success.
  if (env.db.Used() && !env.db.Current().FieldName(1).empty()) env.db.Current().DbUnlock();
  return false;
}

bool NET_DELETE(Env& env, int nTries) {
  dbf::Area& area = env.db.Current();
  return internal::RetryAndAsk(
      env, nTries, kDeleteWait,
      [&] {
        if (!area.RLock()) return false;
        area.DbDelete();
        return true;
      },
      "Not possible to delete a Record of" + Upper(env.db.Dbf()) + " try again ?",
      "Network-Error !", "The Record is not deleted !!!");
}

bool NET_RECALL(Env& env, int nTries) {
  dbf::Area& area = env.db.Current();
  // The question says "delete" here too: it is the same box as NET_DELETE's.
  return internal::RetryAndAsk(
      env, nTries, kDeleteWait,
      [&] {
        if (!area.RLock()) return false;
        area.DbRecall();
        return true;
      },
      "Not possible to delete a Record of" + Upper(env.db.Dbf()) + " try again ?",
      "Network-Error !", "The Record is not recalled !!!");
}

bool NET_APPEND(Env& env, int nTries, int nWait) {
  dbf::Area& area = env.db.Current();
  // An append counts only when DbAppend succeeds and no network error is flagged; otherwise it is
  // tried again.
  return internal::RetryAndAsk(
      env, nTries, nWait, [&] { return area.DbAppend() && !env.db.NetErr(); },
      "Append in : " + Upper(env.db.Dbf()) + " not possible !" + " Try again ?", "Network Error !",
      "No Record appended !!!");
}

bool NET_CHANGE(Env& env, int nTries, int nWait, const std::function<void(dbf::Area&)>& change) {
  if (!NET_RLOCK(env, nTries, nWait)) return false;
  dbf::Area& area = env.db.Current();
  change(area);
  // The commit is made while the lock is still held, so no other copy can lock the record between
  // the change and its commit.
  area.DbCommit();
  NET_ULOCK(env);
  return true;
}

}  // namespace net
