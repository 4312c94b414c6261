// Stands in for the program: records how it was started in its own folder
// ("run.<pid>", then its pid appended to "runs.txt"). When the file
// "restart-me" lies beside it, it starts the restart program the way the main
// window does, says so with "restart-started" and ends once "quit" appears.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/os/clock.h"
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

  if (::unlink((folder + "restart-me").c_str()) != 0) return 0;
  os::SetMainWindowHandle(123456);
  if (!os::StartRestartProgram(system)) return 2;
  Touch(folder + "restart-started");
  os::Clock& clock = os::SystemClock();
  for (double start = clock.Steady(); !os::FileExists(folder + "quit");) {
    if (clock.Steady() - start > 30) return 3;
    clock.Sleep(0.02);
  }
  system.Quit(0);
}
