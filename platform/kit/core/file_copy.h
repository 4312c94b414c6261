// The kit's file copy.
#pragma once

#include <string>

namespace kit {

// Copies `from` over `to` (an existing target is replaced) and flushes the
// copy to the disk. False when anything fails; a half-written target is
// removed then.
bool CopyFile(const std::string& from, const std::string& to);

}  // namespace kit
