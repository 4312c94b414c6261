// The help window: ten pages of free help text, two for each of five
// languages, in a tabbed folder; each page shows the two texts of its
// fields of the Help record in two editors and saves them with Save.
#pragma once

#include <QFont>
#include <QPointer>
#include <memory>
#include <string>

#include "network/net.h"
#include "platform/kit/btn_bmp.h"
#include "platform/kit/dialog.h"
#include "platform/kit/folder_ex.h"
#include "platform/kit/multi_get.h"
#include "setup/help_data.h"
#include "state/main_state.h"

namespace setup {

// The editors of the page on show, bound to cHelpText1 and cHelpText2; they
// outlive the window.
extern QPointer<kit::MultiGet> oHelpEdit1;
extern QPointer<kit::MultiGet> oHelpEdit2;

// Loads page nPage from the Help record into cHelpText1 and cHelpText2 and
// shows them in that page's two editors (made on the page's first showing),
// which become oHelpEdit1 and oHelpEdit2.
void PAGES(dbf::WorkAreas& db, kit::TFolderEx& oFld, int nPage, const QFont& oBaseFont);
// The folder's transparency and the pages' backgrounds: odd pages the tiled
// "Marble.bmp" of the image folder (an alert for each when it is missing),
// even pages a light blue.
void F_BACKGRD(kit::TFolderEx& oFld, bool lTransparent, const std::string& cImgPath, kit::Ui& ui);

// The window built and ready to run (tests drive it without the modal loop).
class HelpWindow {
 public:
  HelpWindow(net::Env& env, QWidget* oMainWnd, const std::string& cImgPath,
             const velmo::Settings& aVal, const QFont& oBaseFont);
  ~HelpWindow();

  kit::Dialog& Window() { return *dlg_; }
  kit::TFolderEx& Folder() { return *fld_; }
  kit::BtnBmp& SaveButton() { return *save_; }
  kit::BtnBmp& ExitButton() { return *exit_; }

  // What the window does once its controls exist: background, page
  // backgrounds, page 1.
  void Initialise();
  // Shows the window modally (after Initialise) and returns when closed.
  void Run();
  void Save();

 private:
  net::Env& env_;
  const velmo::Settings& aVal_;
  std::string imgPath_;
  QFont font_;
  std::unique_ptr<kit::Dialog> dlg_;
  kit::TFolderEx* fld_ = nullptr;
  kit::BtnBmp* save_ = nullptr;
  kit::BtnBmp* exit_ = nullptr;
};

// Runs the help window modally; selects HELP and leaves it selected, which
// must be open on its record. `cPath` is not used.
void T_HELP(net::Env& env, QWidget* oMainWnd, const std::string& cPath, const std::string& cImgPath,
            const velmo::Settings& aVal, const QFont& oBaseFont);

// The main window's help button: T_HELP with the window's state; nothing of
// the main window is refreshed afterwards.
void OpenHelp(net::Env& env, velmo::MainState& st, QWidget* oDlg, const QFont& oFontNormal);

}  // namespace setup
