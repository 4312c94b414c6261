// The help window: ten pages of free help text, two for each of five
// languages, in a tabbed folder; each page shows the two texts of its
// fields of the Help record in two editors and saves them with Save.
#pragma once

#include <QFont>
#include <QPointer>
#include <memory>
#include <string>
#include <utility>

#include "network/net.h"
#include "platform/kit/btn_bmp.h"
#include "platform/kit/dialog.h"
#include "platform/kit/folder_ex.h"
#include "platform/kit/multi_get.h"
#include "state/main_state.h"

namespace setup {

// The texts and editors of the page on show; they outlive the window and
// are loaded afresh by the next opening.
extern std::string cHelpText1;
extern std::string cHelpText2;
extern QPointer<kit::MultiGet> oHelpEdit1;
extern QPointer<kit::MultiGet> oHelpEdit2;

// The left and right fields of page 1 .. 10: "TEXT" + language (page + 1)
// div 2 + A and B on odd pages, C and D on even ones.
std::pair<std::string, std::string> HelpPageFields(int nPage);

// Loads page nPage from the Help record into cHelpText1 and cHelpText2 and
// shows them in that page's two editors (made on the page's first showing),
// which become oHelpEdit1 and oHelpEdit2.
void PAGES(dbf::WorkAreas& db, kit::TFolderEx& oFld, int nPage, const QFont& oBaseFont);
// Writes cHelpText1 and cHelpText2 into page nPage's fields of the Help
// record (made, with empty texts, when the table has none) under one try of
// the record lock. False, with nothing written, when the lock was refused.
bool SAVE_HELP(dbf::WorkAreas& db, int nPage);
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
