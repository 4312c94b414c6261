// Stands in for the program: records how it was started in its own folder
// ("run.<pid>", then its pid appended to "runs.txt") and takes end requests
// as the program does. When the file "restart-me" lies beside it, it starts
// the restart program the way the main window does, says so with
// "restart-started" and waits to be asked to end; asked, it writes
// "asked.<pid>" and ends, or with "linger" beside it ends once "quit"
// appears (a copy whose window is busy). With "restart-twice" beside it, it
// runs a second restart program itself once asked and writes that one's
// exit code into "second-restart". "quit" also ends a copy never asked.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/end_request.h"
#include "platform/os/files.h"
#include "platform/os/restart.h"
#include "platform/os/system.h"

namespace {

std::string LinkOf(const std::string& path) {
  std::string target(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  target.resize(n > 0 ? size_t(n) : 0);
  return target;
}

// The descriptors above standard error that this process was given.
std::string InheritedDescriptors() {
  std::string list;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return "?";
  while (dirent* entry = ::readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != ::dirfd(dir)) list += std::to_string(fd) + " ";
  }
  ::closedir(dir);
  return list;
}

void Touch(const std::string& path) {
  std::ofstream(path) << "1\n";
}

extern "C" char** environ;

// Runs `program` with `args` as this process's child and returns its exit
// code (-1 when it could not run).
int RunChild(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
  os::System& system = os::RealSystem();
  std::string self = system.ProgramPath();
  std::string folder = os::FolderOf(self);
  std::string pid = std::to_string(::getpid());
  std::string inherited = InheritedDescriptors();
  {
    std::ofstream record(folder + "run." + pid);
    record << "exe=" << self << "\n";
    record << "session=" << (::getsid(0) == ::getpid() ? "own" : "shared") << "\n";
    record << "inherited=" << inherited << "\n";
    record << "stdout=" << LinkOf("/proc/self/fd/1") << "\n";
    for (int i = 1; i < argc; ++i) record << "arg=" << argv[i] << "\n";
  }
  std::string line = pid + "\n";
  int runs = ::open((folder + "runs.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (runs < 0 || ::write(runs, line.data(), line.size()) != ssize_t(line.size())) return 1;
  ::close(runs);

  os::EndRequestDescriptor();
  if (::unlink((folder + "restart-me").c_str()) != 0) return 0;
  os::SetMainWindowHandle(123456);
  if (!os::StartRestartProgram(system)) return 2;
  Touch(folder + "restart-started");
  os::Clock& clock = os::SystemClock();
  const double start = clock.Steady();
  bool asked = false;
  while (!os::FileExists(folder + "quit")) {
    if (clock.Steady() - start > 30) return 3;
    if (!asked && os::TakeEndRequests()) {
      asked = true;
      Touch(folder + "asked." + pid);
      if (os::FileExists(folder + "restart-twice")) {
        const int code = RunChild(folder + os::kRestartProgramName,
                                  os::RestartArguments(system.MainWindowHandle()));
        std::ofstream(folder + "second-restart") << code << "\n";
      }
      if (!os::FileExists(folder + "linger")) break;
    }
    clock.Sleep(0.02);
  }
  system.Quit(0);
}
