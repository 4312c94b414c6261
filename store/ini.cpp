
/*
 * Keeps the import start values in SAMPLES.INI and reads the board's host name from BOARD.INI.
 * Author, board and collection number travel in the main state, the start and end numbers in
 * IniValues. Either file is created with usable values when it does not exist yet.
 */
#include "platform/kit/core/profile.h"
#include "platform/os/files.h"
#include "store/store.h"

namespace store {
namespace {

const char kSection[] = "Samples";
// The author the INI file starts with: a neutral placeholder.
const char kDefaultAuthor[] = "Author";

std::string IniFile(const velmo::MainState& st) {
  return st.C_PATH + "SAMPLES.INI";
}

// Leading digits are enough for stol, so "12x" gives 12; text without a number, or one too large
// for a long, gives 0.
long Number(const std::string& text) {
  try {
    return std::stol(text);
  } catch (...) {
    return 0;
  }
}

}  // namespace

IniValues GET_INI(velmo::MainState& st) {
  IniValues ini;
  const std::string file = IniFile(st);
  // On a first start the main state is left as it is, and its current values go into the new file
  // with the range 33400 .. 33450.
  if (!os::FileExists(file)) {
    ini.nStart = 33400;
    ini.nEnd = 33450;
    SAVE_INI(st, ini);
    return ini;
  }
  st.cAuthorFilter = kit::GetPvProfString(kSection, "Autor", kDefaultAuthor, file);
  ini.nStart = Number(kit::GetPvProfString(kSection, "Start", "33400", file));
  ini.nEnd = Number(kit::GetPvProfString(kSection, "End", "33450", file));
  st.nBoard = static_cast<int>(Number(kit::GetPvProfString(kSection, "Velmo", "1", file)));
  st.nSampleNo = static_cast<int>(Number(kit::GetPvProfString(kSection, "Filename", "1", file)));
  return ini;
}

void SAVE_INI(const velmo::MainState& st, const IniValues& ini) {
  const std::string file = IniFile(st);
  kit::WritePProString(kSection, "Autor", st.cAuthorFilter, file);
  kit::WritePProString(kSection, "Start", std::to_string(ini.nStart), file);
  kit::WritePProString(kSection, "End", std::to_string(ini.nEnd), file);
  kit::WritePProString(kSection, "Velmo", std::to_string(st.nBoard), file);
  kit::WritePProString(kSection, "Filename", std::to_string(st.nSampleNo), file);
}

std::string BoardHost(const std::string& cPath) {
  const std::string file = os::ResolveNoCase(cPath + "BOARD.INI");
  std::string host = kit::GetPvProfString("Board", "Host", "", file);
  if (host.empty()) {
    host = "localhost";
    // An existing file without a host is not changed; localhost is then only the returned value.
    if (!os::FileExists(file)) kit::WritePProString("Board", "Host", host, file);
  }
  return host;
}

}  // namespace store
