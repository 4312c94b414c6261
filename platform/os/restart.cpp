/*
 * Holds both ends of the restart hand-over. One side starts the helper beside the running program
 * with a file name and a window handle. The other side takes these apart again, accepts nothing
 * but a plain file name, and looks for a matching executable regular file in a given folder.
 */
#include "platform/os/restart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

bool EndsWithExe(const std::string& name) {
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
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path->c_str(), X_OK) != 0)
    return std::nullopt;
  return path;
}

}  // namespace

std::vector<std::string> RestartArguments(long long windowHandle) {
  char handle[32];
  // Width 10 pads on the left, so 123456 gets four leading blanks; a longer number is not cut, and
  // the buffer has room for it.
  std::snprintf(handle, sizeof handle, "%10lld", windowHandle);
  return {kRestartTargetName, handle};
}

bool StartRestartProgram(System& system) {
  std::string folder = FolderOf(system.ProgramPath());
  // Without a folder the program name would have no slash, and StartProcess would search PATH
  // instead.
  if (folder.empty()) return false;
  return system.StartProcess(folder + kRestartProgramName,
                             RestartArguments(system.MainWindowHandle()), true);
}

std::optional<RestartRequest> ParseRestartArguments(const std::vector<std::string>& args) {
  std::string joined;
  // Joining with blanks and splitting again makes one combined argument and two separate ones read
  // alike; words after the second are ignored.
  for (const auto& a : args) joined += a + " ";
  auto words = SplitAtBlanks(joined);
  if (words.empty() || !IsPlainFileName(words[0])) return std::nullopt;
  RestartRequest request;
  request.programName = words[0];
  if (words.size() > 1) request.handle = words[1];
  return request;
}

std::optional<std::string> FindRestartTarget(const std::string& folder, const std::string& name) {
  if (!IsPlainFileName(name)) return std::nullopt;
  if (auto path = ExecutableNoCase(folder, name)) return path;
  // "Velmo.exe" is tried as it stands first, then "Velmo".
  if (EndsWithExe(name)) return ExecutableNoCase(folder, name.substr(0, name.size() - 4));
  return std::nullopt;
}

}  // namespace os
