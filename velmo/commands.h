// The main window's commands, on the state and the tables, with what they
// show going through a narrow view so that they run without a screen.
#pragma once

#include <string>
#include <vector>

#include "network/net.h"
#include "state/main_state.h"

namespace velmo {

// What the commands refresh of the main window.
class CommandView {
 public:
  virtual ~CommandView() = default;
  virtual void RefreshBrowse() = 0;      // redraws the grid
  virtual void RefreshCurrentRow() = 0;  // redraws the grid's current row
  // The title, code and link panes show cCurTopic, cCurCode and cCurLink.
  virtual void ShowPanes() = 0;
  virtual void RefreshRange() = 0;  // the import range fields
  virtual void RefreshMode() = 0;   // the import-mode radio
};

// The editor command split into the program and its own arguments: blanks
// separate, double quotes group ("C:\My Editor\ed.exe" -n).
std::vector<std::string> SplitCommand(const std::string& command);

// Export to the editor: writes the export file of the current row into the
// export folder and starts the editor with it as one more argument. Nothing
// starts when the setting is blank or the file could not be written (which
// is reported).
void CmdExport(net::Env& env, MainState& st);

// The marking commands inside the wait box; afterwards the current-row
// variables and the panes follow the row the grid shows.
void CmdClearRatings(net::Env& env, MainState& st, CommandView& view);  // marking mode 4
void CmdMarkUnrated(net::Env& env, MainState& st, CommandView& view);
void CmdMark(net::Env& env, MainState& st, CommandView& view, int nMarkMode);  // 1, 2, 3

// The rating buttons: LIKE := nRating, nothing else.
void CmdSetRating(net::Env& env, MainState& st, CommandView& view, int nRating);

void CmdUndelete(net::Env& env, MainState& st, CommandView& view);
void CmdPack(net::Env& env, MainState& st, CommandView& view);

// Take proposed range: the proposal becomes the import range, mode 2.
void CmdTakeRange(MainState& st, CommandView& view);

// Show topic and board list: http:// and https:// addresses only.
void CmdShowTopic(net::Env& env, MainState& st);
void CmdBoardList(net::Env& env, MainState& st, const std::string& boardHost);

// Re-index: saves, erases the indexes, starts the restart program and ends
// this copy, so that nothing reads the closed tables; the next start
// rebuilds the indexes. When the restart program cannot be started the user
// is told to start the program again, and this copy ends all the same.
[[noreturn]] void CmdReindex(net::Env& env, MainState& st);

// The current-row variables from the current record of the collection.
void ReloadRow(net::Env& env, MainState& st);

// Order `k` becomes the controlling order of `area`; the record pointer
// stays on its record.
void SetControllingOrder(dbf::Area& area, int k);

}  // namespace velmo
