#include "platform/os/system.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

extern char** environ;

namespace os {
namespace {

std::atomic<long long> g_mainWindowHandle{0};

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A web address the shell may open: http:// or https:// with something after
// the scheme and no control characters.
bool IsWebAddress(const std::string& address) {
  size_t scheme = StartsWithNoCase(address, "http://")    ? 7
                  : StartsWithNoCase(address, "https://") ? 8
                                                          : 0;
  if (scheme == 0 || address.size() == scheme) return false;
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Reaps a started program when it ends, so that it leaves no zombie while
// the parent stays its parent (the restart program relies on that).
void ReapWhenDone(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Starts `program` detached: its own session, default signal handling, no
// descriptors of ours beyond standard error, standard input (and output when
// hidden) from /dev/null. A program name without '/' is searched in PATH.
bool Spawn(const std::string& program, const std::vector<std::string>& args, bool hidden) {
  if (program.empty()) return false;
  std::vector<std::string> all;
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (hidden) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Open tables carry flock and record locks; a started program must not
  // hold them on after this copy has ended.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  bool viaPath = program.find('/') == std::string::npos;
  int rc = viaPath ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                   : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  ReapWhenDone(pid);
  return true;
}

class RealSystemImpl : public System {
 public:
  std::string ProgramPath() override {
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return std::string();
    buffer.resize(size_t(n));
    return buffer;
  }

  std::string NetworkUserName() override {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? size_t(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
      return found->pw_name;
    for (const char* var : {"LOGNAME", "USER"})
      if (const char* value = std::getenv(var); value && *value) return value;
    return std::to_string(::getuid());
  }

  bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                    bool hidden) override {
    return Spawn(program, args, hidden);
  }

  bool ShellOpen(const std::string& address) override {
    if (!IsWebAddress(address)) return false;
    return Spawn("xdg-open", {address}, true);
  }

  long long MainWindowHandle() override { return g_mainWindowHandle.load(); }

  [[noreturn]] void Quit(int code) override {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(code);
  }
};

}  // namespace

System& RealSystem() {
  static RealSystemImpl system;
  return system;
}

void SetMainWindowHandle(long long handle) {
  g_mainWindowHandle.store(handle);
}

}  // namespace os
