// The restart program: started by the program with its file name and window
// handle, it asks the copy that started it to end (the copy ends as its Exit
// command ends it, its state saved), waits until it has ended and then
// starts the program again from its own folder. One restart program acts for
// a copy: a second one started for the same copy ends at once, starting
// nothing, so that no two copies are ever started in its place.
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/end_request.h"
#include "platform/os/files.h"
#include "platform/os/restart.h"
#include "platform/os/system.h"

namespace {

// A copy that is asked to end waits until its window is idle (no box or
// dialog open, no run going on); a user who leaves one open may keep it for
// a working day. Past that the request is dropped rather than starting a
// second copy beside it.
constexpr double kMaxWaitSeconds = 12 * 60 * 60;
constexpr double kPollSeconds = 0.1;

enum ExitCode {
  kStarted = 0,
  kBadCommandLine = 2,
  kNoProgram = 3,
  kStartFailed = 4,
  kGaveUp = 5,
  kAnotherActs = 6,
};

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// True when process `pid` runs the program file `program` (also a copy
// whose file has since been replaced by a new build).
bool RunsProgram(pid_t pid, const std::string& program) {
  std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  if (SameFile(exe, program)) return true;
  std::string target(4096, '\0');
  ssize_t n = ::readlink(exe.c_str(), target.data(), target.size());
  if (n <= 0) return false;
  target.resize(size_t(n));
  return target == program + " (deleted)";
}

// Waits while `starter` is still our parent: when it ends we are handed to
// another parent. False when it is still running after the longest wait.
bool WaitUntilEnded(pid_t starter, os::Clock& clock) {
  double start = clock.Steady();
  while (::getppid() == starter) {
    if (clock.Steady() - start > kMaxWaitSeconds) return false;
    clock.Sleep(kPollSeconds);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Taken first: the copy that started us may end at any moment.
  pid_t starter = ::getppid();

  auto request = os::ParseRestartArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!request) {
    std::cerr << "usage: restart PROGRAM-FILE [WINDOW-HANDLE]\n";
    return kBadCommandLine;
  }

  os::System& system = os::RealSystem();
  std::string self = system.ProgramPath();
  auto program = os::FindRestartTarget(os::FolderOf(self), request->programName);
  if (!program) {
    std::cerr << "restart: no program \"" << request->programName << "\" in " << os::FolderOf(self)
              << "\n";
    return kNoProgram;
  }
  if (SameFile(*program, self)) {
    std::cerr << "restart: will not restart itself\n";
    return kBadCommandLine;
  }

  // Only a parent that is a copy of the program is asked and waited for;
  // any other parent means the copy has already ended and we were handed on
  // (or we were started by hand).
  if (starter > 1 && RunsProgram(starter, *program)) {
    if (!os::TakeRestartTurn(starter)) {
      std::cerr << "restart: another restart program acts for this copy\n";
      return kAnotherActs;
    }
    os::AskToEnd(starter);
    if (!WaitUntilEnded(starter, os::SystemClock())) {
      std::cerr << "restart: the running copy did not end; nothing started\n";
      return kGaveUp;
    }
  }

  if (!system.StartProcess(*program, {}, false)) {
    std::cerr << "restart: cannot start " << *program << "\n";
    return kStartFailed;
  }
  return kStarted;
}
