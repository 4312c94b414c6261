/*
 * Takes the state from a bare program path to a filled current row. Each step feeds the next: the
 * paths locate the tables, the settings table gives the collection number and record number, and
 * these choose the row that is copied.
 */
#include "velmo/startup.h"

#include <filesystem>

#include "platform/os/files.h"
#include "store/store.h"
#include "velmo/routines.h"

namespace velmo {

std::string ProgramFolder(const std::string& programPath) {
  return os::FolderOf(programPath);
}

// Only the topic is trimmed here; author and code are kept as GetC gives them.
void LoadCurrentRow(net::Env& env, MainState& st) {
  env.db.DbSelectArea(st.cSampleAlias);
  dbf::Area& a = env.db.Current();
  st.cCurTopic = TrimBoth(a.GetC("TOPIC"));
  st.cCurAuthor = a.GetC("AUTHOR");
  st.cCurDate = a.GetD("DATE").Dtoc();
  st.cCurCode = a.GetC("CODE");
}

void StartUp(net::Env& env, MainState& st) {
  st.C_PATH = ProgramFolder(env.sys.ProgramPath());
  st.C_PATH1 = st.C_PATH + "IMAGES/";
  st.C_PATH2 = st.C_PATH + "EXPORT/";
  std::error_code ec;
  // With ec passed, a file system error does not throw: the user is alerted and the start goes on.
  if (!std::filesystem::is_directory(st.C_PATH2, ec) &&
      !std::filesystem::create_directory(st.C_PATH2, ec))
    env.ui.MsgAlert("Missing " + st.C_PATH2, "Editor-Export");

  const std::string help = st.C_PATH + "HELP.DBF";
  if (os::FileExists(help)) {
    net::NET_USE(env, help, "HELP", net::kTries, net::kWaitSeconds, true);
    store::EnsureHelpRecord(env, help);
  } else {
    store::CREATE_HELP(env, st.C_PATH);
  }
  const std::string system = st.C_PATH + "SYSTEM.DBF";
  if (os::FileExists(system)) {
    net::NET_USE(env, system, "SYSTEM", net::kTries, net::kWaitSeconds, true);
    store::EnsureSystemRecord(env, system);
  } else {
    store::CREATE_SYS(env, st.C_PATH);
  }
  store::READ_SYS(env, st, false);
  // Number 0 falls back to collection 1, and the number and its text form are set together so that
  // they agree.
  if (st.nSampleNo == 0) {
    st.nSampleNo = 1;
    st.cSampleNo.assign(1, '1');
  }
  st.nOldSampleNo = st.nSampleNo;
  store::DBF_OPEN(env, st, st.nSampleNo);
  env.db.DbSelectArea(st.cSampleAlias);
  // A negative number is turned into 0 before the cast, which would make 4294967295 of -1.
  env.db.Current().DbGoto(static_cast<uint32_t>(st.nCurRecNo < 0 ? 0 : st.nCurRecNo));
  LoadCurrentRow(env, st);
}

void ShutDown(net::Env& env) {
  env.db.DbCloseAll();
}

}  // namespace velmo
