/*
 * Holds both sides of a restart. The running program calls StartRestartProgram, which passes the
 * target name and window handle to a helper in its own folder. The helper reads them with
 * ParseRestartArguments, claims the starting copy with TakeRestartTurn and finds the file to start
 * with FindRestartTarget. The restartStarted flag stops a second start within one copy, while the
 * bound socket name stops a second helper from acting for it.
 */
#include "platform/os/restart.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/os/files.h"

namespace os {
namespace {

std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Refusing both kinds of separator and the dot names keeps a name, once joined to a folder, inside
// that folder.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

bool EndsWithExe(const std::string& name) {
  // A bare .exe does not count, so cutting off the ending never leaves an empty name.
  if (name.size() <= 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return tail == ".exe";
}

std::optional<std::string> ExecutableNoCase(const std::string& folder, const std::string& name) {
  auto path = FindNoCase(folder, name);
  if (!path) return std::nullopt;
  struct stat st;
  // Folders can pass the X_OK test too, hence the check for a regular file; stat follows links, so
  // a link to an executable is accepted.
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path->c_str(), X_OK) != 0)
    return std::nullopt;
  return path;
}

// The start time of process `pid` (clock ticks since boot, field 22 of its
// stat line), "" when it is gone.
std::string StartTimeOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return "";
  // The command name in parentheses may hold blanks: fields count after it.
  const size_t close = line.rfind(')');
  // The search runs from the end because the command name may itself contain a closing
  // parenthesis.
  if (close == std::string::npos) return "";
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // The first word after the parenthesis is field 3, the process state, so counting starts there.
  for (int n = 3; n <= 22 && fields >> field; ++n)
    if (n == 22) return field;
  return "";
}

}  // namespace

std::vector<std::string> RestartArguments(long long windowHandle) {
  char handle[32];
  // Ten is a minimum width: a longer handle is printed whole, and the buffer has room for the
  // longest value.
  std::snprintf(handle, sizeof handle, "%10lld", windowHandle);
  return {kRestartTargetName, handle};
}

bool StartRestartProgram(System& system) {
  if (system.restartStarted) return true;
  std::string folder = FolderOf(system.ProgramPath());
  // A bare name without a folder would be searched in PATH and could start some other program.
  if (folder.empty()) return false;
  // A failed start leaves the flag false, so a later call tries again.
  system.restartStarted = system.StartProcess(folder + kRestartProgramName,
                                              RestartArguments(system.MainWindowHandle()), true);
  return system.restartStarted;
}

std::optional<RestartRequest> ParseRestartArguments(const std::vector<std::string>& args) {
  std::string joined;
  // Joining and splitting again makes one argument or two read alike; the added blank keeps
  // neighbours apart, and the handle's padding drops out.
  for (const auto& a : args) joined += a + " ";
  auto words = SplitAtBlanks(joined);
  if (words.empty() || !IsPlainFileName(words[0])) return std::nullopt;
  RestartRequest request;
  request.programName = words[0];
  if (words.size() > 1) request.handle = words[1];
  return request;
}

bool TakeRestartTurn(int starter) {
  const std::string started = StartTimeOf(starter);
  if (started.empty()) return false;
  // A name in the abstract socket namespace: bound by one process at a
  // time, and free again the moment that process ends, however it ends.
  const std::string name =
      "velmo-restart/" + std::to_string(::getuid()) + "/" + std::to_string(starter) + "/" + started;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The extra byte is the leading null that marks an abstract name; no terminator is needed.
  if (name.size() + 1 > sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // Close-on-exec keeps a program started from here from holding the name after this process ends.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The exact length matters, since trailing zero bytes would count as part of an abstract name.
  const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  // Binding is the whole lock, so nothing listens. A second call for the same copy fails too, even
  // in this process.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open for the life of the process
}

std::optional<std::string> FindRestartTarget(const std::string& folder, const std::string& name) {
  if (!IsPlainFileName(name)) return std::nullopt;
  if (auto path = ExecutableNoCase(folder, name)) return path;
  // Also reached when the .exe file exists but is not executable: Velmo.exe then gives way to
  // Velmo.
  if (EndsWithExe(name)) return ExecutableNoCase(folder, name.substr(0, name.size() - 4));
  return std::nullopt;
}

}  // namespace os
