/*
 * Imports the .prg files of a folder into the sample table, one record per file. NEW_DBF2 lists
 * the folder before it touches the table, then runs ImportPrologue and appends the files in list
 * order, reading each through SOURCE. A file's place in the sorted list, counted from 1, is both
 * the number SOURCE takes and the TOPICNO stored.
 */
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "import/import.h"
#include "platform/kit/core/text_rules.h"

namespace imp {
namespace {

bool EndsWithPrg(const std::string& name) {
  if (name.size() < 4) return false;
  return kit::UpperAscii(name.substr(name.size() - 4)) == ".PRG";
}

std::string Mask(const std::string& cSourceDir) {
  return kit::TrimBoth(cSourceDir) + "/*.prg";
}

}  // namespace

// An empty result alone can't tell a missing folder from one without sources; `exists`, which may
// be null, does.
std::vector<SourceFile> ListSourceFiles(const std::string& folder, bool* exists) {
  std::vector<SourceFile> files;
  std::error_code ec;
  const bool isDir = std::filesystem::is_directory(folder, ec);
  if (exists) *exists = isDir;
  if (!isDir) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!EndsWithPrg(name)) continue;
    struct stat sb {};
    // stat follows symbolic links, so a link to a regular file is listed, while a folder named
    // x.prg is not.
    if (stat(entry.path().c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
    std::tm tm{};
    localtime_r(&sb.st_mtime, &tm);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    files.push_back(
        {name, static_cast<long long>(sb.st_size), tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday});
  }
  // Directory order is unspecified; sorting by bytes keeps the numbering repeatable, with B.prg
  // before a.prg.
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  return files;
}

// nFileNo must lie in 1 .. aSourceFiles.size(). An unreadable file gives the same empty text as an
// empty one.
std::string SOURCE(const std::string& cSourceDir, const std::vector<SourceFile>& aSourceFiles,
                   int nFileNo) {
  const std::string path = kit::TrimBoth(cSourceDir) + "/" + aSourceFiles[nFileNo - 1].name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return "";
  // Drops a single closing Ctrl-Z, the DOS end-of-file mark.
  if (!text.empty() && text.back() == '\x1A') text.pop_back();
  return text;
}

void NEW_DBF2(Context& cx, int nMode, int nSourceDirNo, const std::string& cSourceDir,
              Meter& oMeter, int& nMeterPos) {
  Env& env = cx.env;
  const std::string cSourceMask = Mask(cSourceDir);
  bool exists = false;
  const std::vector<SourceFile> aSourceFiles = ListSourceFiles(kit::TrimBoth(cSourceDir), &exists);
  // Nothing can be imported from a folder that is not there: the collection
  // stays as it is.
  if (!exists) {
    env.ui.MsgAlert("Folder " + kit::TrimBoth(cSourceDir) + " does not exist !", "Attention !");
    return;
  }
  env.db.DbSelectArea(cx.st.cSampleAlias);
  env.db.Current().DbGoTop();
  ImportPrologue(cx, nMode);
  // Selected again so that `a` is the sample table whichever area the prologue left current.
  env.db.DbSelectArea(cx.st.cSampleAlias);
  dbf::Area& a = env.db.Current();
  a.DbGoTop();
  for (int nFileNo = 1; nFileNo <= int(aSourceFiles.size()); ++nFileNo) {
    const SourceFile& file = aSourceFiles[nFileNo - 1];
    const std::string code = SOURCE(cSourceDir, aSourceFiles, nFileNo);
    oMeter.Set(++nMeterPos);
    // A failed append skips the file but still uses up its number, leaving a gap in TOPICNO.
    if (net::NET_APPEND(env, net::kTries, net::kWaitSeconds)) {
      a.FieldPut("TOPICNO", double(nFileNo));
      a.FieldPut("VELMO", double(nSourceDirNo + 6));
      a.FieldPut("T_DELETE", 0.0);
      a.FieldPut("DATE", dbf::Date::FromYmd(file.year, file.month, file.day));
      a.FieldPut("AUTHOR", file.name);
      a.FieldPut("LIKE", 0.0);
      a.FieldPut("TOPIC", file.name);
      a.FieldPut("LINK", cSourceMask);
      a.FieldPut("CODE", code);
    }
    if (cx.pump.LastKey() == kit::kKeyEnter) {
      const bool stop = env.ui.MsgYesNo("Exit from sample collect ?", "EXIT");
      // Replaces the Enter, so that after a No the next file doesn't ask again.
      cx.pump.SetLastKey('A');
      if (stop) break;
    }
    oMeter.Say(oMeter.Height() / 3, oMeter.Width() / 2 - 40, file.name);
    cx.pump.SysWait(0.05);
  }
}

}  // namespace imp
