/*
 * Cuts a path after its last slash or backslash, whichever comes later.
 */
#include "platform/kit/core/pickers.h"

namespace kit {

std::string cFileNoPath(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace kit
