// Files looked up without regard to the case of their names, as the tables
// and bitmaps are named on Windows.
#pragma once

#include <optional>
#include <string>

namespace os {

// The folder part of a path, with a trailing '/'.
std::string FolderOf(const std::string& path);

// The existing entry of `folder` whose name equals `name` apart from ASCII
// case (an exact match wins), as a full path; nullopt when none.
std::optional<std::string> FindNoCase(const std::string& folder, const std::string& name);

// A path whose last component is looked up without regard to case: the
// existing file's real path, or `path` unchanged when none exists.
std::string ResolveNoCase(const std::string& path);

// True when a file (not a folder) exists at `path`, its last component
// matched without regard to case.
bool FileExists(const std::string& path);

bool FolderExists(const std::string& path);

}  // namespace os
