#include "velmo/commands.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/os/files.h"
#include "platform/os/restart.h"
#include "state/collections.h"
#include "store/store.h"
#include "velmo/routines.h"
#include "velmo/startup.h"

namespace velmo {
namespace {

// The collection stays selected after the call, so code that follows and asks for the current area
// gets it too.
dbf::Area& Collection(net::Env& env, const MainState& st) {
  env.db.DbSelectArea(st.cSampleAlias);
  return env.db.Current();
}

// Binary mode keeps the CR LF pairs and the closing 0x1A byte as they are. The flush comes before
// the result is taken, so a write that fails only when the buffer is emptied still returns false,
// as does a failed open.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

void AfterWalk(net::Env& env, MainState& st, CommandView& view) {
  // The walk may leave the collection in another order (the marking takes
  // topic-number order): the grid's own order controls it again, so that
  // its rows, sort mark, colours and band all name one order.
  SetControllingOrder(Collection(env, st), st.nBrwOrder);
  view.RefreshBrowse();
  ReloadRow(env, st);
  view.ShowPanes();
}

}  // namespace

// A blank or tab ends a part only outside quotes, and the quotes themselves are dropped: "C:\My
// Editor\ed.exe" -n gives C:\My Editor\ed.exe and -n. A quote left open runs to the end of the
// text.
std::vector<std::string> SplitCommand(const std::string& command) {
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      // Marks a part as begun even without characters, so that "" yields an empty argument while a
      // run of blanks yields none.
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) parts.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) parts.push_back(cur);
  return parts;
}

void ReloadRow(net::Env& env, MainState& st) {
  LoadCurrentRow(env, st);
  dbf::Area& a = env.db.Current();
  st.cCurLink = TrimBoth(a.GetC("LINK"));
  st.cFilter1 = a.GetC("INFO1");
  st.cFilter2 = a.GetC("INFO2");
  st.nCurRecNo = static_cast<long>(a.RecNo());
}

void SetControllingOrder(dbf::Area& area, int k) {
  const uint32_t recno = area.RecNo();
  area.DbSetOrder(k);
  if (area.RecNo() != recno) area.DbGoto(recno);
}

void CmdExport(net::Env& env, MainState& st) {
  dbf::Area& a = Collection(env, st);
  st.cEditFile = st.C_PATH2 + ExportFileName(a);
  const std::string text = ExportFileText(st);
  const std::string existing = os::ResolveNoCase(st.cEditFile);
  // An earlier export is deleted without asking; the question appears only when the deletion
  // fails, and No ends the command before the editor starts.
  if (os::FileExists(existing) && std::remove(existing.c_str()) != 0) {
    if (!env.ui.MsgYesNo(st.cEditFile + " already exists\r\nDo you want to overwrite it ?",
                         "Select an option"))
      return;
  }
  if (!WriteFile(st.cEditFile, text)) {
    env.ui.MsgAlert("The file " + st.cEditFile + " could not be written.", "Editor-Export");
    return;
  }
  // The first part is the program and the rest are its arguments. The file name is added after the
  // split, as an element of its own, so blanks in its path do not break it up. With a blank
  // setting the export file has still been written.
  std::vector<std::string> cmd = SplitCommand(TrimRight(st.cEditorCmd));
  if (cmd.empty()) return;
  const std::string program = cmd.front();
  cmd.erase(cmd.begin());
  cmd.push_back(st.cEditFile);
  env.sys.StartProcess(program, cmd, false);
}

void CmdClearRatings(net::Env& env, MainState& st, CommandView& view) {
  env.ui.MsgRun("Deleting < LIKE > symbols...", "Please wait ...",
                [&] { SET_TFILTER(env, st, 4); });
  AfterWalk(env, st, view);
}

void CmdMarkUnrated(net::Env& env, MainState& st, CommandView& view) {
  env.ui.MsgRun("Deleting topics...", "Please wait ...", [&] { DEL_TFILTER(env, st); });
  AfterWalk(env, st, view);
}

void CmdMark(net::Env& env, MainState& st, CommandView& view, int nMarkMode) {
  static const char* const texts[4] = {"", "Searching the topic-filter", "Searching author",
                                       "Searching topic-filter + author"};
  // Keeps the index inside texts, whose slot 0 is only a filler; mode 4 has its own command,
  // CmdClearRatings.
  if (nMarkMode < 1 || nMarkMode > 3) return;
  env.ui.MsgRun(texts[nMarkMode], "Please wait ...", [&] { SET_TFILTER(env, st, nMarkMode); });
  AfterWalk(env, st, view);
}

void CmdSetRating(net::Env& env, MainState& st, CommandView& view, int nRating) {
  dbf::Area& a = Collection(env, st);
  if (!a.Eof() && net::NET_RLOCK(env, net::kTries, net::kWaitSeconds))
    a.FieldPut("LIKE", double(nRating));
  net::NET_ULOCK(env);
  view.RefreshCurrentRow();
}

void CmdUndelete(net::Env& env, MainState& st, CommandView& view) {
  T_UNDELETE(env, st);
  AfterWalk(env, st, view);
}

void CmdPack(net::Env& env, MainState& st, CommandView& view) {
  // A failed pack leaves the collection open as it was; the grid is redrawn
  // either way, from a table that is open.
  T_PACK(env, st);
  AfterWalk(env, st, view);
}

void CmdTakeRange(MainState& st, CommandView& view) {
  st.nTopicFrom = st.nNextFrom;
  st.nTopicTo = st.nNextTo;
  st.nImportMode = 2;
  view.RefreshRange();
  view.RefreshMode();
}

void CmdShowTopic(net::Env& env, MainState& st) {
  env.sys.ShellOpen(TrimBoth(st.cCurLink));
}

void CmdBoardList(net::Env& env, MainState& st, const std::string& boardHost) {
  if (st.nBoard >= 1 && st.nBoard <= int(kBoards.size()))
    st.cBoardUrl = "http://" + boardHost +
                   "/viewforum.php?f=" + std::to_string(kBoards[size_t(st.nBoard - 1)]);
  env.sys.ShellOpen(TrimBoth(st.cBoardUrl));
}

void CmdReindex(net::Env& env, MainState& st) {
  // The settings must be saved first, because the tables are closed by the time the indexes are
  // gone.
  store::SAVE_SYS(env, st, st.nSampleNo);
  store::DEL_INDEX(env, st);
  if (os::StartRestartProgram(env.sys)) env.sys.Quit(0);
  env.ui.MsgStop("The restart program could not be started.\r\nPlease start the program again.",
                 "RE- INDEX");
  env.sys.Quit(0);
  std::abort();  // Quit never returns; this tells the compiler so
}

}  // namespace velmo
