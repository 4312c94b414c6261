// Process-level services: the program's folder, starting other programs, the
// shell "open", the user name and ending the process. Tests inject their own.
#pragma once

#include <string>
#include <vector>

namespace os {

class System {
 public:
  virtual ~System() = default;
  // Full path of the running program file.
  virtual std::string ProgramPath() = 0;
  // Login name of the user running the program.
  virtual std::string NetworkUserName() = 0;
  // Starts `program` with `args` (no shell; each argument passed as it is),
  // in a normal or hidden window, without waiting. A `program` with a '/' is
  // used as it is, a bare name is searched in PATH. The started program runs
  // on after this one ends and inherits none of its open files. False when it
  // cannot start.
  virtual bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                            bool hidden) = 0;
  // Opens an http:// or https:// address in the user's browser; any other
  // text is refused (false).
  virtual bool ShellOpen(const std::string& address) = 0;
  // The native id of the main window, for the restart command line (0 none).
  virtual long long MainWindowHandle() = 0;
  // Ends the process at once with `code`; never returns.
  [[noreturn]] virtual void Quit(int code) = 0;

  // Set once this copy has started its restart program (see
  // StartRestartProgram): a copy starts one at most.
  bool restartStarted = false;
};

// The real system.
System& RealSystem();

// Tells the real system the native id of the main window once it exists
// (0 when it is gone); MainWindowHandle() returns it.
void SetMainWindowHandle(long long handle);

}  // namespace os
