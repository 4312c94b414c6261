// The contract between the program and its restart program: how the program
// starts it, and how the restart program reads what it was given.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/os/system.h"

namespace os {

// The restart program's file name; it lives in the program's own folder.
inline constexpr const char* kRestartProgramName = "restart";
// The program file name the restart program is asked to start again.
inline constexpr const char* kRestartTargetName = "Velmo.exe";

// The restart program's arguments: the program file name, then the window
// handle in decimal right-aligned in 10 characters ("    123456").
std::vector<std::string> RestartArguments(long long windowHandle);

// Starts the restart program beside the running program (by its full path,
// hidden, not waited for) to end this copy and start the program again.
// Once one has started, a later call starts none and returns true: this copy
// is already on its way to being started again.
bool StartRestartProgram(System& system);

struct RestartRequest {
  std::string programName;  // a plain file name, e.g. "Velmo.exe"
  std::string handle;       // as given, without blanks; may be empty
};

// Reads the restart program's arguments. The name and the handle may come as
// separate arguments or in one ("Velmo.exe     123456"). nullopt when there
// is no name or the name is not a plain file name (folders, "..").
std::optional<RestartRequest> ParseRestartArguments(const std::vector<std::string>& args);

// The restart program's turn for the copy with process id `starter`: at most
// one restart program acts for a copy. True when this process has it; it
// keeps it until it ends. A lock keyed to the copy (its process id and
// start time, so that a later process with the same id is another copy).
bool TakeRestartTurn(int starter);

// The executable file in `folder` to start for `name`: `name` looked up
// without regard to case, else the same without a trailing ".exe" (the
// program has no extension on Linux). nullopt when neither exists.
std::optional<std::string> FindRestartTarget(const std::string& folder, const std::string& name);

}  // namespace os
