// Shared table access: every table is opened, closed, locked, appended to,
// packed and zapped through these routines, so that several copies of the
// program can work on one folder. A busy table or record is no error: the
// routines retry with a retry box between tries, ask the user whether to try
// again, and give up with a message.
#pragma once

#include <functional>
#include <string>

#include "platform/dbf/dbf.h"
#include "platform/kit/core/ui.h"
#include "platform/os/clock.h"
#include "platform/os/system.h"

namespace net {

// What the routines work with: the work areas of this copy, the kit's boxes,
// the clock the retry box waits on, and the process (for ending it).
struct Env {
  dbf::WorkAreas& db;
  kit::Ui& ui;
  os::Clock& clock;
  os::System& sys;
};

// The tries of one cycle and the seconds between two tries that every caller
// in the program passes to the retrying routines below.
inline constexpr int kTries = 3;
inline constexpr int kWaitSeconds = 3;

// Opens `cDbfFile` in a new work area under `cAliasName`, shared or
// exclusive; returns only on success (true). Ends the program, every table
// closed, when the file is missing or the user refuses to try again.
bool NET_USE(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
             int nWait, bool lShared);
// Closes the current work area; true when closed.
bool NET_CLOSE(Env& env, int nTries, int nWait);
// The controlling order of the current work area (0 = natural).
int NET_ORDER(Env& env);
// The retry box: "rest trials : n. trial..." with a meter, for nWait seconds.
void NET_WAIT(Env& env, int nTriesLeft, int nWait, int nCycle);
// Fills the retry box and waits; runs inside NET_WAIT's box.
void SHOW_WAIT(Env& env, int nTriesLeft, int nWait, int nCycle, kit::MeterBox& meter);

// Record routines on the current work area and its current record.
bool NET_RLOCK(Env& env, int nTries, int nWait);
bool NET_ULOCK(Env& env);  // always false
bool NET_DELETE(Env& env, int nTries);
bool NET_RECALL(Env& env, int nTries);
bool NET_APPEND(Env& env, int nTries, int nWait);
// One change of the current record: NET_RLOCK (its tries and questions), then
// `change` on the area, DbCommit and NET_ULOCK. False, with nothing run, when
// the lock is refused. A lock already held on the record alone is taken over
// as NET_RLOCK does. Under a deferred flush the commit leaves the flush to the
// end of the deferral.
bool NET_CHANGE(Env& env, int nTries, int nWait, const std::function<void(dbf::Area&)>& change);

// Pack, zap and re-index through an exclusive reopen; with lShared the table
// is open shared again afterwards under the same alias, in its former order.
bool NET_PACK(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
              int nWait, bool lShared, bool lNoAsk);
bool NET_ZAP(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
             int nWait, bool lShared, bool lNoAsk);
bool NET_REIND(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
               int nWait, bool lShared, bool lNoAsk);
bool PACK_FILE1(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
                int nWait, bool lShared);
bool PACK_FILE2(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
                int nWait, bool lShared);
bool ZAP_FILE1(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
               int nWait, bool lShared);
bool ZAP_FILE2(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
               int nWait, bool lShared);
bool INDEX_FILE(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
                int nWait, bool lShared);

// ASCII upper case, as the routines' messages show paths and aliases.
std::string Upper(std::string text);

}  // namespace net
