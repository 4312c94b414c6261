#include "velmo/main_window.h"

#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "platform/kit/background.h"
#include "platform/kit/dlg_back.h"
#include "platform/kit/fonts.h"
#include "platform/kit/say.h"
#include "store/store.h"
#include "velmo/routines.h"
#include "velmo/window_routines.h"

namespace velmo {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to this file.
const char* const kMainTitle =
    "SAMPLES IN FWH ZURERU Release 2.1  ( 10.02.2018 ) ->  FWH-version FWHX 18.01";

namespace {

// A caption from an interface text: framed by blanks, so that it is centred.
std::string Framed(const std::string& text) {
  return " " + text + " ";
}

}  // namespace

Fonts Fonts::Make() {
  return Fonts{kit::MakeFont("Arial", 14), kit::MakeFont("Arial", 16, true),
               kit::MakeFont("Arial", 12)};
}

MainWindow::MainWindow(net::Env& env, MainState& st, const Fonts& fonts, kit::Clipboard& clipboard)
    : env_(env), st_(st), fonts_(fonts), clipboard_(clipboard) {
  oDlg_ = std::make_unique<kit::Dialog>(nullptr, kMainTitle, 30, 30, 1265, 730);
  oDlg_->setObjectName("oDlg");
  oDlg_->setFont(fonts_.oFontNormal);
  oDlg_->setSizeGripEnabled(false);
  oDlg_->SetInit([this] { StartStep(); });
  oDlg_->installEventFilter(this);

  // The current row, as the grid and the panes start with it.
  store::SelectCollection(env_, st_);
  browse_ = std::make_unique<Browse>(oDlg_.get(), env_, st_, fonts_.oFontSmall, fonts_.oFontNormal);

  oTopic_ = new kit::RichEdit(oDlg_.get(), 10, 625, 530, 25, fonts_.oFontLarge);
  oTopic_->setObjectName("oTopic");
  oTopic_->SetText(st_.cCurTopic);

  BuildButtons1To11();
  BuildFilterFields();
  BuildButtons12To16();
  BuildImportFields();
  BuildButtons17To25();

  browse_->SetPanes({oTopic_, oCode_, oLink_});
  browse_->SetRowFields({oFilter1_, oFilter2_});
  FitBrowse();
  // The saved row's place on screen is known once the grid has its size.
  oBrw().installEventFilter(this);
}

MainWindow::~MainWindow() {
  // The window goes first, while the grid's rows and this filter still exist.
  oDlg_->removeEventFilter(this);
  oBrw().removeEventFilter(this);
  // Takes the rows away from the grid, so that it has no source left to read while the window is
  // torn down.
  oBrw().SetSource(nullptr);
  // Members are destroyed in reverse order of declaration, which would take browse_ before oDlg_.
  // The two explicit resets turn that round.
  oDlg_.reset();
  browse_.reset();
}

void MainWindow::FitBrowse() {
  // The window's bottom edge in client pixels. A window shown without
  // decorations is laid out as if it had a caption, so that the grid keeps
  // clear of the buttons below it.
  constexpr int kNominalCaption = 27;
  const QRect outer = oDlg_->frameGeometry();
  // The distance from the frame's top to the client area's top is the caption height. Without
  // decorations it is 0 and 27 is used instead: a frame 730 high then gives the grid a bottom edge
  // of 703.
  const int above = std::max(oDlg_->geometry().top() - outer.top(), kNominalCaption);
  browse_->FitToWindow(outer.height() - above);
}

std::string MainWindow::Text(int k) const {
  return SlotText(st_.aVal, slot::CLANG(k));
}

kit::BtnBmp* MainWindow::AddButton(MainButton button, int top, int left, int width, int height,
                                   const std::string& bitmap, const std::string& caption,
                                   const std::string& tip, const std::string& title) {
  auto* b = new kit::BtnBmp(oDlg_.get(), top, left, width, height, st_.C_PATH1 + bitmap, caption,
                            fonts_.oFontNormal);
  b->SetBorder(true);
  b->SetTip(kit::TipSpec{tip, title});
  buttons_.at(static_cast<size_t>(Number(button) - 1)) = b;
  b->SetNumber(Number(button));
  return b;
}

void MainWindow::BuildButtons1To11() {
  AddButton(MainButton::Help, 6, 1160, 30, 30, "Help.bmp", "", "Load the help-file", "HELP");
  AddButton(MainButton::Edit, 6, 1200, 30, 30, "Edit.bmp", "", "Load sample\r\nwith a editor",
            "EDITOR");

  oCode_ = new kit::RichEdit(oDlg_.get(), 40, 625, 600, 410, fonts_.oFontNormal,
                             kit::RichEdit::Options{true, true});
  oCode_->setObjectName("oCode");
  oCode_->SetText(st_.cCurCode);
  LoadStoredLink(env_, st_);
  oLink_ = new kit::RichEdit(oDlg_.get(), 460, 625, 520, 25, fonts_.oFontLarge);
  oLink_->setObjectName("oLink");
  oLink_->SetText(st_.cCurLink);

  AddButton(MainButton::Clipboard, 460, 1150, 75, 30, "Copy.bmp", Framed(Text(25)),
            "Save to clipboard", "CLIPBOARD")
      ->SetAction([this] { CopyCode(); });
  AddButton(MainButton::ClearRatings, 585, 20, 140, 25, "Dislike.bmp", Framed(Text(11)),
            "Clear\r\n< LIKE > col", "CLEAR");
  const char* const percents[5] = {"0 %", "25 %", "50 %", "75 %", "100 %"};
  const int lefts[5] = {170, 280, 360, 440, 520};
  for (int r = 0; r <= 4; ++r) {
    AddButton(RatingButton(r), 585, lefts[r], 70, 25, "Like1.bmp", percents[r],
              std::string("Set\r\n< LIKE > col to ") + percents[r], "LIKE")
        ->SetAction([this, r] { SetRating(r); });
  }
  AddButton(MainButton::Undelete, 630, 20, 140, 26, "Green.bmp", Framed(Text(2)),
            "UNDelete\r\nselected topics", "UNDELETE");
  AddButton(MainButton::Pack, 665, 20, 140, 26, "Red.bmp", Framed(Text(3)), "Pack\r\nselected file",
            "PACK");
}

void MainWindow::BuildFilterFields() {
  new kit::Say(oDlg_.get(), 612, 170, 90, 30, Text(4), fonts_.oFontNormal);
  // The field edits st_.cFilter1 in place, and SET_TFILTER later reads the word from there. The
  // state must therefore outlive the window.
  oFilter1_ = new kit::Get(oDlg_.get(), 630, 170, 110, 25, &st_.cFilter1, "XXXXXXXXXXXX",
                           fonts_.oFontNormal);
  oFilter1_->setObjectName("oFilter1");
  oFilter2_ = new kit::Get(oDlg_.get(), 630, 290, 110, 25, &st_.cFilter2, "XXXXXXXXXXXX",
                           fonts_.oFontNormal);
  oFilter2_->setObjectName("oFilter2");
}

void MainWindow::BuildButtons12To16() {
  AddButton(MainButton::MarkUnrated, 665, 165, 160, 28, "Red.bmp", Framed(Text(5)),
            "Set Delete\r\nunwanted topics", "DELETE");
  AddButton(MainButton::WordFilter, 665, 330, 80, 28, "Sort.bmp", Framed(Text(6)),
            "Filter\r\n< Word >", "FILTER");
  AddButton(MainButton::AuthorFilter, 665, 410, 85, 28, "Sort.bmp", Framed(Text(7)),
            "Filter\r\n< Author >", "FILTER");
  AddButton(MainButton::WordAndAuthorFilter, 615, 410, 85, 40, "Sort.bmp",
            " " + TrimRight(Text(6)) + " + \r\n" + TrimRight(Text(7)) + " ",
            "Filter\r\n< Word + Author >", "FILTER");
  oModeRadio_ = new kit::RadMenu(oDlg_.get(), 620, 500, 135, 25,
                                 {"New ( &complete )", "New ( &keep <like>)", "&Append"},
                                 &st_.nImportMode, fonts_.oFontNormal);
  oModeRadio_->setObjectName("oModeRadio");
  AddButton(MainButton::TakeRange, 520, 680, 120, 35, "Down.bmp", Framed(Text(12)),
            "Replace\r\nRange-values", "UPDATE");
}

void MainWindow::BuildImportFields() {
  QWidget* w = oDlg_.get();
  const QFont& normal = fonts_.oFontNormal;
  const QFont& large = fonts_.oFontLarge;
  new kit::Get(w, 525, 805, 35, 25, &st_.nRangeSize, "999", normal);
  new kit::Say(w, 560, 685, 70, 20, Text(14), large);
  new kit::Say(w, 560, 770, 70, 20, Text(13), large);
  new kit::Say(w, 590, 620, 70, 20, Text(16), large);
  new kit::Say(w, 620, 655, 30, 20, Text(17), large);
  // RefreshRange redraws this pair after a command has changed nTopicFrom or nTopicTo; the second
  // pair below is not part of it.
  oFirst_ = new kit::Get(w, 585, 685, 70, 25, &st_.nTopicFrom, "999999", normal);
  oLast_ = new kit::Get(w, 615, 685, 70, 25, &st_.nTopicTo, "999999", normal);
  oSFirst_ = new kit::Get(w, 585, 770, 70, 25, &st_.nNextFrom, "999999", normal);
  oSLast_ = new kit::Get(w, 615, 770, 70, 25, &st_.nNextTo, "999999", normal);

  const struct {
    int top;
    const char* file;
  } flags[5] = {{518, "U-Kingdom.bmp"},
                {554, "Spain.bmp"},
                {589, "Italy.bmp"},
                {625, "Germany.bmp"},
                {660, "Portugal.bmp"}};
  for (const auto& f : flags) new kit::BitmapCtl(w, f.top, 855, st_.C_PATH1 + f.file);

  oBoardRadio_ =
      new kit::RadMenu(w, 512, 885, 35, 37.5, {" 3", " 6", "20", "23", "21"}, &st_.nBoard, normal);
  oBoardRadio_->setObjectName("oBoardRadio");

  // The combo writes the chosen name to cAuthorFilter, and the callback stores its position in
  // nAuthorSel. The two describe the same choice and must change together.
  oAuthor_ = new kit::AuthorCombo(w, 665, 665, 180, 220, &st_.cAuthorFilter, normal,
                                  [this](int pos) { st_.nAuthorSel = pos; });
  oAuthor_->setObjectName("oAuthor");
  // READ_AUTH works on the combo as well as the state, so the combo has to exist first.
  store::READ_AUTH(env_, st_, *oAuthor_);

  oSampleRadio_ = new kit::RadMenu(
      w, 518, 935, 80, 25,
      {"Samples1", "Samples2", "Samples3", "Samples4", "Samples5", "Samples6", "Samples7"},
      &st_.nSampleNo, normal, [this] { SwitchCollection(); });
  oSampleRadio_->setObjectName("oSampleRadio");
}

void MainWindow::BuildButtons17To25() {
  st_.aVal[slot::REINDEX] = " " + TrimRight(Text(21)) + "\r\n" + TrimRight(Text(22)) + " ";
  AddButton(MainButton::BoardImport, 520, 1030, 95, 35, "IMPORT.bmp", Framed(Text(18)),
            "Refresh\r\nfrom VELMO\r\nBREAK < return - key >", "VELMO");
  AddButton(MainButton::FolderImport, 520, 1125, 45, 35, "FWH.bmp", "",
            "Import \r\nfrom COMPUTER\r\nBREAK < return - key >", "IMPORT");
  AddButton(MainButton::Print, 520, 1175, 50, 35, "Print.bmp", "", "Print topic", "PRINT")
      ->SetLayout(kit::BtnBmp::Layout::Center);
  AddButton(MainButton::ShowTopic, 563, 1030, 95, 35, "EXPLORER.bmp", Framed(Text(19)),
            "connect to \r\nselected TOPIC", "VELMO");
  AddButton(MainButton::BoardList, 563, 1130, 95, 35, "EXPLORER.bmp", Framed(Text(20)),
            "connect to \r\nselected VELMO", "VELMO");
  AddButton(MainButton::Reindex, 600, 1030, 95, 40, "RESET.bmp", SlotText(st_.aVal, slot::REINDEX),
            "Re- index\r\nsample files", "RE- INDEX");
  AddButton(MainButton::Translate, 600, 1130, 95, 40, "BOOKS.bmp", Framed(Text(23)),
            "Translate\r\ntext and buttons", "TRANSLATE");
  AddButton(MainButton::Setup, 649, 1030, 95, 40, "CREATE.bmp", Framed(Text(24)),
            "Colors and \r\nAuthors", "SETUP");
  AddButton(MainButton::Exit, 649, 1130, 95, 40, "EXIT.bmp", Framed(Text(26)),
            "Close\r\nsample collector", "VELMO")
      ->SetAction([this] { Exit(); });
}

int MainWindow::Run() {
  return oDlg_->Run();
}

void MainWindow::StartStep() {
  StartStepState(env_, st_);
  const Settings& v = st_.aVal;
  kit::DLG_BACK(kit::Background::Of(oDlg_.get()), SlotNumber(v, slot::NDSTYLE),
                SlotColor(v, slot::NDCOLORF), SlotColor(v, slot::NDCOLORB),
                SlotFlag(v, slot::LDDIRECT), SlotNumber(v, slot::NDGRADPOS),
                SlotText(v, slot::CDBRUSH), st_.C_PATH1, env_.ui);
  oCode_->SetText(st_.cCurCode);
  oCode_->GoTop();
}

// The settings are saved under the collection on show before the dialog ends. The 1 becomes the
// result of Run and tells this way out from Escape.
void MainWindow::Exit() {
  oDlg_->Update();
  store::SAVE_SYS(env_, st_, st_.nSampleNo);
  oDlg_->End(1);
}

// The window hands itself over as the CommandView, so the command can show its effect through the
// Refresh methods and ShowPanes.
void MainWindow::SetRating(int rating) {
  CmdSetRating(env_, st_, *this, rating);
}

void MainWindow::RefreshBrowse() {
  oBrw().Refresh();
}

void MainWindow::RefreshCurrentRow() {
  // Only schedules a repaint of the visible rows. Qt merges several such calls into one, and the
  // grid's own Refresh is not run.
  oBrw().viewport()->update();
}

void MainWindow::ShowPanes() {
  browse_->ShowPanes();
}

void MainWindow::RefreshRange() {
  oFirst_->Update();
  oLast_->Update();
}

void MainWindow::RefreshMode() {
  oModeRadio_->Update();
}

void MainWindow::CopyCode() {
  clipboard_.SetText(st_.cCurCode);
}

void MainWindow::SwitchCollection() {
  if (!SwitchToCollection(env_, st_, *oAuthor_)) {
    // Nothing was saved: the radio shows the collection still on show.
    oSampleRadio_->Update();
    return;
  }
  CHANGEDBF(oBrw(), browse_->source(), env_.db, st_.nSampleNo, st_.nBrwOrder);
  oDlg_->Update();
}

// Only watches: the base class returns false, so the events still reach the dialog and the grid.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (!browse_) return QObject::eventFilter(watched, event);  // still being built
  if (watched == oDlg_.get() && event->type() == QEvent::Resize) FitBrowse();
  if (watched == &oBrw() && event->type() == QEvent::Show) {
    // Removing the filter on the first show means the row is placed once, and a later show leaves
    // the user's selection alone. The timer has this object as its context, so it does not fire
    // after the window is destroyed.
    oBrw().removeEventFilter(this);
    // Its rows are laid out after the show: place the row once they are.
    QTimer::singleShot(0, this, [this] {
      // A value of 0 or less becomes row 1, and the upper bound keeps the cast to int in range.
      const long row = std::clamp(st_.nCurRecNo, 1L, long(std::numeric_limits<int>::max()));
      oBrw().SetSelectedScreenRow(static_cast<int>(row));
    });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace velmo
