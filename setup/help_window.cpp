/*
 * Builds the modal help dialog, whose ten tab pages all work on one pair of shared strings. A tab
 * change runs PAGES, which reloads the strings from the table, binds the page's two editors to
 * them and points oHelpEdit1 and oHelpEdit2 at that pair. Save calls Update on the same pair and
 * then has SAVE_HELP write the strings into the fields of the folder's current page. Text typed on
 * one page must therefore be saved before another tab is opened, because the next load overwrites
 * the strings.
 */
#include "setup/help_window.h"

#include "platform/kit/background.h"
#include "platform/os/files.h"
#include "setup/translate.h"

namespace setup {

namespace slot = velmo::slot;
using velmo::SlotText;

// Qt clears a QPointer when its widget is deleted, so once the window has gone these are null and
// not dangling.
QPointer<kit::MultiGet> oHelpEdit1;
QPointer<kit::MultiGet> oHelpEdit2;

namespace {

constexpr int kPages = 10;
constexpr kit::ColorRef kEvenPageColour = 16107689;  // light blue
constexpr kit::ColorRef kWhite = 16777215;

const char* const kTitle =
    "SAMPLES IN FWH ZURERU Release 2.1  ( 10.02.2018 ) ->  FWH-version FWHX 18.01";
const char* const kCaptions[kPages] = {"1 a ", "1 b", "2 a", "2 b", "3 a",
                                       "3 b ", "4 a", "4 b", "5 a", "5 b"};
const char* const kFlags[5] = {"U-Kingdom.bmp", "Spain.bmp", "Italy.bmp", "Germany.bmp",
                               "Portugal.bmp"};
const char* const kLeftEditor = "helpLeft";
const char* const kRightEditor = "helpRight";

// A tab colour: from `colour` at the top to white.
kit::GradientList TabColour(kit::ColorRef colour) {
  return {{1.0, colour, kWhite}, {0.1, colour, kWhite}};
}

// Pages keep their editors between showings: findChild recognises one by its object name among the
// page's direct children, and only a page without it gets a new one.
kit::MultiGet* PageEditor(QWidget* page, const char* name, int left, std::string* var,
                          const QFont& font) {
  auto* editor = page->findChild<kit::MultiGet*>(name, Qt::FindDirectChildrenOnly);
  if (editor) {
    editor->Bind(var);
    return editor;
  }
  // The numbers are top, left, width and height. With lefts 20 and 440 the 400 wide editors end at
  // 420 and 840, inside the 860 wide folder.
  editor = new kit::MultiGet(page, 10, left, 400, 540, var, font);
  // Without the name the lookup above would miss this editor, and another would be stacked on it
  // at the page's next showing.
  editor->setObjectName(name);
  // A child added to a parent that is already visible stays hidden until it is shown.
  editor->show();
  return editor;
}

}  // namespace

void PAGES(dbf::WorkAreas& db, kit::TFolderEx& oFld, int nPage, const QFont& oBaseFont) {
  // The load comes first, so that the strings already hold this page's texts when the editors are
  // bound to them.
  LoadHelpPage(db, nPage);
  QWidget* page = oFld.Page(nPage);
  oHelpEdit1 = PageEditor(page, kLeftEditor, 20, &cHelpText1, oBaseFont);
  oHelpEdit2 = PageEditor(page, kRightEditor, 440, &cHelpText2, oBaseFont);
  QWidget::setTabOrder(oHelpEdit1, oHelpEdit2);
}

void F_BACKGRD(kit::TFolderEx& oFld, bool lTransparent, const std::string& cImgPath, kit::Ui& ui) {
  oFld.SetTransparent(lTransparent);
  for (int n = 1; n <= oFld.Count() && n <= kPages; ++n) {
    QWidget* page = oFld.Page(n);
    if (n % 2 == 0) {
      kit::SetBrush(page, kit::Brush::Solid(kEvenPageColour));
      continue;
    }
    const auto marble = os::FindNoCase(cImgPath, "Marble.bmp");
    if (!marble || !os::FileExists(*marble)) {
      ui.MsgAlert("File : " + cImgPath + "Marble.bmp" +
                      "\r\ndoes not exist to create\r\nBrush-Background !",
                  "ATTENTION");
      continue;
    }
    // A file that is no readable image leaves the page as it was.
    if (auto brush = kit::Brush::PatternFile(*marble)) kit::SetBrush(page, brush);
  }
}

// Only creates the controls; backgrounds and page 1 wait for Initialise, called through the
// dialog's init callback. env and aVal are kept as references and must outlive the window.
HelpWindow::HelpWindow(net::Env& env, QWidget* oMainWnd, const std::string& cImgPath,
                       const velmo::Settings& aVal, const QFont& oBaseFont)
    : env_(env), aVal_(aVal), imgPath_(cImgPath), font_(oBaseFont) {
  std::vector<std::string> flags;
  // Both tabs of a language share a flag: (n - 1) / 2 is 0 for pages 1 and 2, and 4 for pages 9
  // and 10.
  for (int n = 1; n <= kPages; ++n) flags.push_back(imgPath_ + kFlags[(n - 1) / 2]);
  SelectHelp(env_.db);

  const QRect outer = CentredOn(oMainWnd, QSize(920, 700));
  dlg_ = std::make_unique<kit::Dialog>(oMainWnd, kTitle, outer.top(), outer.left(), outer.width(),
                                       outer.height(), true);
  dlg_->setFont(font_);

  fld_ = new kit::TFolderEx(dlg_.get(), 20, 20, 860, 590,
                            std::vector<std::string>(kCaptions, kCaptions + kPages), flags, font_);
  fld_->aGradSel = TabColour(3926784);
  fld_->aGradOver = TabColour(255);
  fld_->aGradUnsel = TabColour(16777172);
  fld_->aGradOverUnsel = TabColour(12824535);
  fld_->aGradDis = TabColour(15790320);
  fld_->SetOnChange([this](int n) { PAGES(env_.db, *fld_, n, font_); });

  save_ = new kit::BtnBmp(dlg_.get(), 620, 650, 95, 40, imgPath_ + "SAVE.bmp", " &Save ", font_);
  save_->SetBorder(true);
  save_->SetTip({"Save\r\nthis help-page", "VELMO"});
  save_->SetAction([this] { Save(); });

  // The caption shows text 26 as the array holds it now.
  exit_ = new kit::BtnBmp(dlg_.get(), 620, 770, 95, 40, imgPath_ + "EXIT.bmp",
                          " " + SlotText(aVal_, slot::CLANG(26)) + " ", font_);
  exit_->SetBorder(true);
  exit_->SetTip({"Close\r\nsample collector", "VELMO"});
  exit_->SetAction([this] { dlg_->End(); });

  dlg_->SetInit([this] { Initialise(); });
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::Initialise() {
  DialogBackground(dlg_.get(), aVal_, imgPath_, env_.ui);
  F_BACKGRD(*fld_, true, imgPath_, env_.ui);
  // The first page is loaded here directly; the folder's change callback serves the later tab
  // changes.
  PAGES(env_.db, *fld_, 1, font_);
}

void HelpWindow::Run() {
  dlg_->Run();
}

void HelpWindow::Save() {
  // Both updates belong before SAVE_HELP, which takes its texts from the strings and not from the
  // editors. The pointers are null until PAGES has run.
  if (oHelpEdit1) oHelpEdit1->Update();
  if (oHelpEdit2) oHelpEdit2->Update();
  // A refused lock leaves the typed texts in the editors for another Save.
  SAVE_HELP(env_.db, fld_->nOption());
}

void T_HELP(net::Env& env, QWidget* oMainWnd, const std::string& /*cPath*/,
            const std::string& cImgPath, const velmo::Settings& aVal, const QFont& oBaseFont) {
  HelpWindow window(env, oMainWnd, cImgPath, aVal, oBaseFont);
  window.Run();
}

// C_PATH1 is the image folder; C_PATH only fills the parameter that T_HELP ignores.
void OpenHelp(net::Env& env, velmo::MainState& st, QWidget* oDlg, const QFont& oFontNormal) {
  T_HELP(env, oDlg, st.C_PATH, st.C_PATH1, st.aVal, oFontNormal);
}

}  // namespace setup
