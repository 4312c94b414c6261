/*
 * Opens and closes tables for several copies of the program and shows the retry box while a table
 * is busy. NET_USE and the exclusive reopen share OpenRetrying and differ only in what a refusal
 * does. Waiting goes through NET_WAIT, which opens the meter box and lets SHOW_WAIT fill it and
 * pass the time.
 */
#include <algorithm>
#include <cstdlib>

#include "network/net_internal.h"
#include "platform/kit/core/text_rules.h"
#include "platform/os/files.h"

namespace net {

std::string Upper(std::string text) {
  return kit::UpperAscii(std::move(text));
}

namespace internal {

void EndProgram(Env& env) {
  env.db.DbCloseAll();
  env.sys.Quit(1);
  std::abort();  // Quit never returns; this tells the compiler so
}

bool OpenRetrying(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
                  int nWait, bool lShared, bool endOnRefusal) {
  const int NTRCOUNT = std::max(nTries, 1);
  int left = NTRCOUNT;
  // A missing file ends the program whatever endOnRefusal says, since retrying cannot help.
  if (!os::FileExists(cDbfFile)) {
    env.ui.MsgAlert("File -> " + cDbfFile + " is missing !", "Attention !");
    EndProgram(env);
  }
  for (;;) {
    env.db.DbUseArea(true, "DBFCDX", cDbfFile, cAliasName, lShared, false);
    if (!env.db.NetErr()) return true;
    // The question comes after the first failure of a cycle, not after the last. With nTries 3, a
    // Yes gives tries after waits at 2 and 1 left.
    if (left == NTRCOUNT) {
      const std::string mode = lShared ? "SHARED" : "EXCLUSIVE";
      bool again = env.ui.MsgYesNo(
          "Open " + mode + "  of " + Upper(cDbfFile) + " not possible !" + " try again ?",
          "Network-error -> " + env.sys.NetworkUserName() + " !");
      if (!again) {
        if (endOnRefusal) EndProgram(env);
        return false;
      }
      left = NTRCOUNT;
    }
    --left;
    if (left > 0 && nWait > 0) NET_WAIT(env, left, nWait, NTRCOUNT);
    // Starting the count again makes one more try without a wait; if that fails too, the user is
    // asked again.
    if (left == 0) left = NTRCOUNT;
  }
}

}  // namespace internal

bool NET_USE(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
             int nWait, bool lShared) {
  return internal::OpenRetrying(env, cDbfFile, cAliasName, nTries, nWait, lShared, true);
}

bool NET_CLOSE(Env& env, int nTries, int nWait) {
  (void)nTries;
  (void)nWait;
  // The engine reports no failure for a close, so there is nothing to retry.
  const std::string CDBNAME = env.db.Dbf();
  (void)CDBNAME;
  env.db.DbCloseArea();
  return true;
}

int NET_ORDER(Env& env) {
  // Without an open table there is no area to ask, so 0 (natural order) is returned.
  return env.db.Used() ? env.db.Current().IndexOrd() : 0;
}

void NET_WAIT(Env& env, int nTriesLeft, int nWait, int nCycle) {
  env.ui.MsgMeter([&](kit::MeterBox& meter) { SHOW_WAIT(env, nTriesLeft, nWait, nCycle, meter); },
                  "rest trials : " + std::to_string(nTriesLeft) + ". trial...");
}

void SHOW_WAIT(Env& env, int nTriesLeft, int nWait, int nCycle, kit::MeterBox& meter) {
  const double start = env.clock.Steady();
  meter.SetTotal(nCycle);
  meter.SetText("rest of trials : " + std::to_string(nTriesLeft));
  meter.Set(nTriesLeft);
  env.ui.SysRefresh();
  // A steady clock: the wait lasts nWait seconds also across midnight, and
  // no window message is handled meanwhile.
  for (;;) {
    // The remaining time is worked out from the start each round, so sleeps that run long do not
    // add up. Slices of at most 0.05 s keep the end close to nWait.
    const double left = start + nWait - env.clock.Steady();
    if (left <= 0) break;
    env.clock.Sleep(std::min(left, 0.05));
  }
}

}  // namespace net
