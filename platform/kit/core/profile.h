// Private profile (INI) files: a value by section and key, as the kit reads
// and writes them.
#pragma once

#include <string>

namespace kit {

// The value of `key` in `section` of `file` (names compared without regard
// to case), or `def` when the file, the section or the key is missing.
std::string GetPvProfString(const std::string& section, const std::string& key,
                            const std::string& def, const std::string& file);

// Writes `key`=`value` into `section` of `file`, creating what is missing;
// the file is replaced as a whole, so it is never left half-written.
// False when it cannot be written.
bool WritePProString(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& file);

}  // namespace kit
