/*
 * Finds files whose names may differ in case from the one asked for. A lookup tries the exact
 * spelling first and reads the directory only when that fails. ResolveNoCase and FileExists build
 * on it by splitting off the last component, so the folder part of a path must already be spelled
 * as on disk.
 */
#include "platform/os/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace os {
namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Joins a folder given with or without its trailing '/' and a name.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// Keeps the slash: "a/b.dbf" gives "a/" and "/x" gives "/". A bare name gives an empty string,
// which FindNoCase reads as the current folder.
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::optional<std::string> FindNoCase(const std::string& folder, const std::string& name) {
  // A name with a slash would reach outside the folder, and the dot names stand for folders, not
  // for entries to be found.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return std::nullopt;
  std::string exact = Join(folder, name);
  if (Exists(exact)) return exact;

  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                          ::closedir);
  if (!dir) return std::nullopt;
  // Several entries may differ from each other only in case; take the
  // smallest name so that the choice does not depend on the directory order.
  std::optional<std::string> best;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string candidate = entry->d_name;
    if (SameNoCase(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  if (!best) return std::nullopt;
  return Join(folder, *best);
}

std::string ResolveNoCase(const std::string& path) {
  std::string folder = FolderOf(path);
  // The folder keeps its slash, so its length is where the name starts: "a/B.dbf" is split at 2.
  auto found = FindNoCase(folder, path.substr(folder.size()));
  return found ? *found : path;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(ResolveNoCase(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace os
