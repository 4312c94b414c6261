/*
 * Joins the main window's buttons to the work behind them. Attach gives the buttons their actions;
 * most handlers pass the shared env and state on to a Cmd routine, with the window as the view to
 * refresh where one is needed. Import, Print and Setup do more: they build the helpers their
 * routine needs from the services, and Import and Setup bring the window up to date afterwards.
 */
#include "velmo/window_commands.h"

#include "import/http_pages.h"
#include "import/import.h"
#include "platform/kit/input_guard.h"
#include "platform/kit/printer_qt.h"
#include "setup/d_painter.h"
#include "setup/help_window.h"
#include "setup/translate.h"
#include "store/store.h"
#include "velmo/commands.h"
#include "velmo/import_view.h"
#include "velmo/main_window.h"
#include "velmo/printbox.h"
#include "velmo/window_routines.h"

namespace velmo {

WindowCommands::WindowCommands(MainWindow& window, net::Env& env, MainState& st,
                               WindowServices& services)
    : window_(window), env_(env), st_(st), services_(services) {}

// The actions keep a bare this, so the object must stay alive and in place for as long as a button
// can be pressed.
void WindowCommands::Attach() {
  MainWindow& w = window_;
  w.Button(MainButton::Help).SetAction([this] { Help(); });
  w.Button(MainButton::Edit).SetAction([this] { Export(); });
  w.Button(MainButton::ClearRatings).SetAction([this] { ClearRatings(); });
  w.Button(MainButton::Undelete).SetAction([this] { Undelete(); });
  w.Button(MainButton::Pack).SetAction([this] { Pack(); });
  w.Button(MainButton::MarkUnrated).SetAction([this] { MarkUnrated(); });
  w.Button(MainButton::WordFilter).SetAction([this] { Mark(1); });
  w.Button(MainButton::AuthorFilter).SetAction([this] { Mark(2); });
  w.Button(MainButton::WordAndAuthorFilter).SetAction([this] { Mark(3); });
  w.Button(MainButton::TakeRange).SetAction([this] { TakeRange(); });
  w.Button(MainButton::BoardImport).SetAction([this] { Import(1); });
  w.Button(MainButton::FolderImport).SetAction([this] { Import(2); });
  w.Button(MainButton::Print).SetAction([this] { Print(); });
  w.Button(MainButton::ShowTopic).SetAction([this] { ShowTopic(); });
  w.Button(MainButton::BoardList).SetAction([this] { BoardList(); });
  w.Button(MainButton::Reindex).SetAction([this] { Reindex(); });
  w.Button(MainButton::Translate).SetAction([this] { Translate(); });
  w.Button(MainButton::Setup).SetAction([this] { Setup(); });
}

// No view is handed over, unlike in the marking commands, so the window is not refreshed through
// one.
void WindowCommands::Export() {
  CmdExport(env_, st_);
}

void WindowCommands::ClearRatings() {
  CmdClearRatings(env_, st_, window_);
}

void WindowCommands::Undelete() {
  CmdUndelete(env_, st_, window_);
}

void WindowCommands::Pack() {
  CmdPack(env_, st_, window_);
}

void WindowCommands::MarkUnrated() {
  CmdMarkUnrated(env_, st_, window_);
}

void WindowCommands::Mark(int nMarkMode) {
  CmdMark(env_, st_, window_, nMarkMode);
}

// Gets no env: the command has only the state and the window to work with.
void WindowCommands::TakeRange() {
  CmdTakeRange(st_, window_);
}

void WindowCommands::Import(int nImportType) {
  // An Enter from before the run must not stop it.
  kit::SetGuardLastKey(0);
  // Stays in force until the function returns, so it covers the refresh of the grid and panes as
  // well as the run itself.
  kit::InputGuard guard;
  kit::QtEventPump pump;
  imp::HttpPages pages(services_.http);
  ImportView view(window_);
  // The context is put together from the locals above, which therefore have to be declared before
  // it and outlast the run.
  imp::Context cx{env_, st_, view, pump, pages, services_.boardHost};
  imp::T_IMPORT(cx, nImportType);
  // What was typed or clicked during the run goes with the guard.
  kit::InputGuard::DropPending();
  // The run leaves the collection on its first record: the grid goes there
  // too, and the row change fills the panes and the current-row copies from
  // it, so that the grid, the panes and what the commands use agree.
  window_.oBrw().Refresh();
  window_.browse().OnRowChange();
}

// The code lines come from the pane and the header from the current-row copies, so both must
// belong to the same row when this runs. The true asks for the preview.
void WindowCommands::Print() {
  kit::PaneLines lines(window_.oCode());
  PrintEnv pe{services_.printers, env_.ui, env_.clock};
  PRINTBOX(pe, true, lines, st_.cCurTopic, st_.cCurAuthor, st_.cCurLink, st_.cCurDate);
}

void WindowCommands::ShowTopic() {
  CmdShowTopic(env_, st_);
}

void WindowCommands::BoardList() {
  CmdBoardList(env_, st_, services_.boardHost);
}

void WindowCommands::Reindex() {
  CmdReindex(env_, st_);
}

void WindowCommands::Help() {
  setup::OpenHelp(env_, st_, &window_.oDlg(), window_.fonts().oFontNormal);
}

void WindowCommands::Translate() {
  setup::OpenTranslation(env_, st_, &window_.oDlg(), window_.fonts().oFontNormal);
}

void WindowCommands::Setup() {
  MainWindow& w = window_;
  // Called with a collection number. With collection 5 on show, a call for 3 returns at once,
  // while a call for 5 refreshes the grid, then reloads the row before the panes are shown.
  setup::SetupServices services{env_, services_.pickers, [this, &w](int n) {
                                  if (n != st_.nSampleNo) return;
                                  // The copy reopened the collection on show.
                                  if (st_.nSeekMode == 2) w.oBrw().SetSeekText(w.oBrw().SeekText());
                                  w.oBrw().Refresh();
                                  ReloadRow(env_, st_);
                                  w.ShowPanes();
                                }};
  // Selected before the dialog opens, because other commands can leave a collection as the current
  // area.
  store::SelectSettingsRecord(env_);
  setup::D_PAINTER(&w.oDlg(), st_.C_PATH, st_.C_PATH1, st_.aVal, w.fonts().oFontNormal,
                   st_.nSampleNo, st_.nSeekMode, st_.nSourceDirNo, st_.cSourceDir1, st_.cSourceDir2,
                   st_.cSourceDir3, st_.cSourceDir4, st_.cSourceDir5, st_.cEditorCmd, services);
  // Runs however the dialog was left, as no outcome is tested here.
  AfterSetup(env_, st_, w.oAuthor());
  w.oDlg().Update();
}

}  // namespace velmo
