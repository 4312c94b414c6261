// Pieces shared by the routines of this folder.
#pragma once

#include <functional>
#include <string>

#include "network/net.h"

namespace net::internal {

// The retry-and-ask pattern: `nTries` tries of `attempt` separated by the
// retry box (none when nWait is 0), then `question`; Yes starts a new cycle,
// No shows `giveUp` (when not empty) and returns false.
bool RetryAndAsk(Env& env, int nTries, int nWait, const std::function<bool()>& attempt,
                 const std::string& question, const std::string& title, const std::string& giveUp);

// NET_USE's open loop. With `endOnRefusal` a No ends the program; without it
// the routine returns false instead (the pack and zap reopen use this, so
// that a refused exclusive open leaves the table as it was).
bool OpenRetrying(Env& env, const std::string& cDbfFile, const std::string& cAliasName, int nTries,
                  int nWait, bool lShared, bool endOnRefusal);

// Closes every table and ends the program.
[[noreturn]] void EndProgram(Env& env);

}  // namespace net::internal
