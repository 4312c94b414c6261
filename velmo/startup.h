// The program's start-up up to the main window, and its shutdown.
#pragma once

#include "network/net.h"
#include "state/main_state.h"

namespace velmo {

// The program folder of a program file path, with a trailing '/'.
std::string ProgramFolder(const std::string& programPath);

// Start-up: the folders, the help and settings tables (opened, or created),
// the settings read, the seven collections opened, and the current row of
// the current collection copied into the state.
void StartUp(net::Env& env, MainState& st);

// Copies the current record of the current collection into the current-row
// variables, as the start-up does.
void LoadCurrentRow(net::Env& env, MainState& st);

// Shutdown: every table of every work area closed.
void ShutDown(net::Env& env);

}  // namespace velmo
