/*
 * Builds the setup dialog by binding controls to the numbered places of a template and wiring them
 * to the settings. Colours, gradient, brush, style and the five numbers go straight into the
 * caller's settings array, and the previews read that array again when they paint, so a change
 * needs only a slot write and an update(). Seek mode, folders, editor and author presets are
 * edited in the dialog's own copies and leave it only through the two save buttons. The collection
 * copy runs at once and works on the files themselves.
 */
#include "setup/d_painter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <cmath>

#include "platform/kit/bitmap_ctl.h"
#include "platform/kit/btn_bmp.h"
#include "platform/kit/core/text_rules.h"
#include "platform/kit/get.h"
#include "platform/kit/selex.h"
#include "platform/os/files.h"
#include "setup/controls.h"
#include "setup/dialog_templates.h"
#include "setup/previews.h"
#include "setup/translate.h"

namespace setup {

// Both start outside the radio groups' range, so the first dialog sets them to 1, and Copy then
// reports the same collection until one is changed. The groups write into these globals, so a
// later dialog opens with the last choice.
int nCopySrc = 0;
int nCopyDst = 0;

kit::DialogTemplate DpainterTemplate() {
  return kit::ParseTemplate(DpainterTemplateText());
}

// Option n stands for (n - 1) / 10, so 0.3 gives 4. The small tolerance absorbs binary rounding; a
// value between the steps, such as 0.25, or one that is not a number gives 6, the option for 0.5.
int SplitOption(const dbf::Value& slot23) {
  const double* v = std::get_if<double>(&slot23);
  if (!v) return 6;
  for (int n = 1; n <= 11; ++n)
    if (std::fabs(*v - (n - 1) / 10.0) < 1e-9) return n;
  return 6;
}

// A slot that holds no logical value counts as false and gives 2, "Horiz.".
int DirectionOption(const dbf::Value& slot24) {
  const bool* v = std::get_if<bool>(&slot24);
  return v && *v ? 1 : 2;
}

namespace {

// Cuts as well as pads: text longer than `width` loses its end, so a picked name goes through
// Fits() first.
std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The dialog's client size when built in `font`.
QSize ClientSizeIn(const QFont& font) {
  // A temporary form is built just to measure, because the base class needs the size before form_
  // exists.
  return kit::TemplateForm(DpainterTemplate(), font).ClientSize();
}

// Entry n - 1 belongs to style n, the number stored in NDSTYLE, so the order here must match the
// style numbers.
const char* const kStyleCaptions[] = {" Color ", " Gradient ", " Circle ", " Image "};
const char* const kStyleTips[] = {"Color", "Gradient", "Circle", "Image"};

}  // namespace

// aVal is kept by reference and changes as the user works, so closing without Save does not
// restore it; the other values are copied. The author number is forced into 1 .. 7 here because
// BuildAuthorAndCopy reads presets with it before its radio group could correct it. The tab order
// is applied last, once the four groups have bound their controls.
SetupDialog::SetupDialog(QWidget* oMainWnd, std::string cPath, std::string cImgPath,
                         velmo::Settings& aVal, const QFont& oBaseFont, int nSampleNo,
                         int nSeekMode, int nSourceDirNo, std::array<std::string, 5> cSourceDirs,
                         std::string cEditorCmd, SetupServices& services)
    : kit::Dialog(oMainWnd, "DIALOG - Colors and brushes", 0, 0, ClientSizeIn(oBaseFont).width(),
                  ClientSizeIn(oBaseFont).height(), true),
      form_(DpainterTemplate(), oBaseFont),
      oMainWnd_(oMainWnd),
      cPath_(std::move(cPath)),
      cImgPath_(std::move(cImgPath)),
      aVal_(aVal),
      oBaseFont_(oBaseFont),
      nSeekMode_(nSeekMode),
      nSourceDirNo_(nSourceDirNo),
      cSourceDirs_(std::move(cSourceDirs)),
      cEditorCmd_(std::move(cEditorCmd)),
      services_(services),
      nAuthorNo_(nSampleNo >= 1 && nSampleNo <= 7 ? nSampleNo : 1) {
  setObjectName("oDlg2");
  setFont(oBaseFont_);
  BuildBackgroundGroup();
  BuildBrowseGroup();
  BuildAuthorAndCopy();
  BuildSettingsGroup();
  form_.ApplyTabOrder();
  SetInit([this] {
    Background();
    CheckBrush();
  });
}

SetupDialog::~SetupDialog() = default;

// A window can be shown more than once; only the first time sizes and places it, so a later show
// does not undo the user's move.
void SetupDialog::showEvent(QShowEvent* e) {
  kit::Dialog::showEvent(e);
  if (centred_) return;
  centred_ = true;
  // The client area has the template's size; the window stands centred.
  resize(form_.ClientSize());
  // Centres on the visible main window, otherwise on the screen's free area; with neither, the
  // window stays where it is.
  QRect area = oMainWnd_ && oMainWnd_->isVisible() ? oMainWnd_->frameGeometry()
               : screen()                          ? screen()->availableGeometry()
                                                   : QRect();
  if (area.isValid()) {
    QRect frame = frameGeometry();
    // move() sets the frame's top left corner, hence half the frame is taken off the centre. An
    // area of 1000 by 700 at 0,0 has its centre at 499,349 and puts a 400 by 300 frame at 299,199.
    move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
}

void SetupDialog::Background() {
  DialogBackground(this, aVal_, cImgPath_, services_.env.ui);
}

// The slot may hold the name padded with blanks, so it is trimmed before it is compared and looked
// up. Only the last name is remembered: going from one missing file to another and back alerts
// again. An empty name means no brush and raises no alert.
void SetupDialog::CheckBrush() {
  std::string name = kit::TrimRight(SlotText(aVal_, slot::CDBRUSH));
  if (brushChecked_ && name == checkedBrush_) return;
  // The name is remembered before the alert appears. If the alert takes the focus from the name
  // field, editingFinished can fire again, and that call then returns above.
  brushChecked_ = true;
  checkedBrush_ = name;
  if (!name.empty() && !os::FindNoCase(cImgPath_, name))
    services_.env.ui.MsgAlert("File : " + name + "\r\ndoes not exist\r\nto show Image !",
                              "ATTENTION");
}

void SetupDialog::BuildBackgroundGroup() {
  auto swatch = [this](int id, int slot, const std::string& tip) {
    auto* box = form_.Bind(id, new PaintBox(this, [this, slot](PaintBox& b, QPainter& p) {
                             DRAW_COL(b, p, SlotColor(aVal_, slot));
                           }));
    box->SetTip(tip, "");
    return box;
  };
  // The swatch is made before its button because the button's action keeps a pointer to it for the
  // repaint.
  auto* swatch1 = swatch(110, slot::NDCOLORF, "1. Color");
  auto colourButton = [this](int id, int slot, PaintBox* box, const std::string& caption,
                             const std::string& tip) {
    auto* b = form_.Bind(
        id, new kit::BtnBmp(this, 0, 0, 0, 0, cImgPath_ + "Paint1.Bmp", caption, oBaseFont_));
    b->SetTip({tip, "COLOR"});
    b->SetAction([this, slot, box] {
      // Stored as double, the form in which numeric slots are read back, as SplitOption does.
      aVal_[size_t(slot)] = double(services_.pickers.ChooseColor(SlotColor(aVal_, slot), 2));
      box->update();
      // The gradient preview is bound further down, after these buttons, so it is looked up at the
      // click and not captured.
      if (QWidget* g = form_.Widget(190)) g->update();
    });
  };
  colourButton(130, slot::NDCOLORF, swatch1, "&1. Dialog-\r\ncolor", "1. Dlg-Gradient\r\ncolor");
  auto* swatch2 = swatch(140, slot::NDCOLORB, "2. Color");
  colourButton(160, slot::NDCOLORB, swatch2, "&2. Dialog-\r\ncolor", "2. Dlg-Gradient\r\ncolor");

  auto* split = form_.Bind(
      170, new kit::Selex(this, form_.Rect(170),
                          {"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"},
                          "Dialog Gradient-position", SplitOption(aVal_[slot::NDGRADPOS])));
  split->setFont(oBaseFont_);
  split->SetOnSelect([this](int n) {
    // The inverse of SplitOption: option 4 stores 0.3, option 11 stores 1.
    aVal_[slot::NDGRADPOS] = (n - 1) / 10.0;
    form_.Widget(190)->update();
  });
  auto* direction =
      form_.Bind(180, new kit::Selex(this, form_.Rect(180), {"Vert.", "Horiz."}, "Grad.-direction",
                                     DirectionOption(aVal_[slot::LDDIRECT])));
  direction->setFont(oBaseFont_);
  direction->SetOnSelect([this](int n) {
    // The inverse of DirectionOption: option 1, "Vert.", stores true.
    aVal_[slot::LDDIRECT] = n == 1;
    form_.Widget(190)->update();
  });

  // The slots are read inside the paint function, so the selectors and colour buttons only have to
  // request an update.
  auto* gradient =
      form_.Bind(190, new PaintBox(this, [this](PaintBox& b, QPainter& p) {
                   DRAW_BMP(b, cImgPath_, p, 2, SlotFlag(aVal_, slot::LDDIRECT),
                            SlotColor(aVal_, slot::NDCOLORF), SlotColor(aVal_, slot::NDCOLORB),
                            SlotNumber(aVal_, slot::NDGRADPOS), "", "");
                 }));
  gradient->SetTip("Gradient", "");
  auto* brushBox =
      form_.Bind(420, new PaintBox(this, [this](PaintBox& b, QPainter& p) {
                   DRAW_BMP(b, cImgPath_, p, 3, false, 0, 0, 0, SlotText(aVal_, slot::CDBRUSH), "");
                 }));
  brushBox->SetTip("Brush", "");

  // The field edits this member through a pointer, at a fixed width of kBrushWidth characters.
  brush_ = Padded(SlotText(aVal_, slot::CDBRUSH), kBrushWidth);
  auto* brushName = form_.Bind(
      440, new kit::Get(this, 0, 0, 0, 0, &brush_, std::string(kBrushWidth, 'X'), oBaseFont_));
  brushName->setAlignment(Qt::AlignCenter);
  // Typing goes to the slot at once, but the file is looked for only when editing finishes, so a
  // half-typed name raises no alert.
  connect(brushName, &QLineEdit::textEdited, this, [this] { aVal_[slot::CDBRUSH] = brush_; });
  connect(brushName, &QLineEdit::editingFinished, this, [this] { CheckBrush(); });

  auto* pick = form_.Bind(
      430, new kit::BtnBmp(this, 0, 0, 0, 0, cImgPath_ + "Paint1.Bmp", "&Bmp-brush", oBaseFont_));
  pick->SetTip({"Select a Brush", "Load Brush"});
  pick->SetAction([this, brushName, brushBox] {
    std::string file =
        services_.pickers.cGetFile32("BMP (*.bmp)|*.bmp|", "Bmp-selection", cImgPath_);
    if (file.empty()) {
      services_.env.ui.MsgAlert("No file selected !", "ATTENTION");
      return;
    }
    // Only the bare name is kept, and it is looked up in cImgPath_. A picture chosen in another
    // folder therefore ends in the missing-file alert unless the image folder has one of the same
    // name.
    std::string name = kit::cFileNoPath(file);
    // Must come before Padded(), which would silently cut a long name. On refusal the old brush
    // stays.
    if (!Fits("brush", name, kBrushWidth)) return;
    brush_ = Padded(name, kBrushWidth);
    // Setting the field from code does not emit textEdited, so the slot is written here by hand.
    aVal_[slot::CDBRUSH] = brush_;
    brushName->Update();
    brushBox->update();
    CheckBrush();
  });

  // Style n sits at template id 800 + 10 * n, so the four buttons are 810 to 840; MarkStyleButtons
  // uses the same rule.
  for (int n = 1; n <= 4; ++n) {
    auto* b = form_.Bind(800 + 10 * n,
                         new kit::BtnBmp(this, 0, 0, 0, 0, "", kStyleCaptions[n - 1], oBaseFont_));
    b->SetTransparent(true);
    b->SetNumber(n);
    b->SetTip({kStyleTips[n - 1], ""});
    b->SetAction([this, n] {
      // The slot is written first, because both backgrounds and the button marks are worked out
      // from it.
      aVal_[slot::NDSTYLE] = double(n);
      Background();
      if (oMainWnd_) DialogBackground(oMainWnd_, aVal_, cImgPath_, services_.env.ui);
      MarkStyleButtons();
    });
  }
  MarkStyleButtons();
}

void SetupDialog::MarkStyleButtons() {
  const double style = SlotNumber(aVal_, slot::NDSTYLE);
  // The button of the current style turns red and the others green. A style outside 1 .. 4 leaves
  // all four green.
  for (int n = 1; n <= 4; ++n) {
    styleBitmaps_[size_t(n - 1)] = style == n ? "Red.bmp" : "Green.bmp";
    if (auto* b = form_.As<kit::BtnBmp>(800 + 10 * n))
      b->SetBitmap(cImgPath_ + styleBitmaps_[size_t(n - 1)]);
  }
}

void SetupDialog::BuildBrowseGroup() {
  // The dialog owns the rows; the grid is handed a plain pointer to them.
  demoRows_ = std::make_unique<kit::ArraySource>(DemoRows());
  oBrw1_ = form_.Bind(310, new kit::Grid(this));
  oBrw1_->setFont(oBaseFont_);
  for (const char* header : {"A", "B", "C"}) oBrw1_->AddColumn(header, 65);
  oBrw1_->SetAutoSort(false);
  oBrw1_->SetSource(demoRows_.get());
  SHOW_XBRW(*oBrw1_, aVal_);
  oBrw1_->update();

  // One browse colour: the template ids of its swatch and button, the settings slot both work on,
  // and their texts.
  struct Row {
    int swatch, button, slot;
    const char* swatchTip;
    const char* caption;
    const char* tip;
    const char* tipTitle;
  };
  const Row rows[] = {
      {350, 351, slot::NBSCOLOR, "xBrowse selector", "&a) xBrowse selector", "xBrowse selector",
       "Farbwahl"},
      {360, 361, slot::NBRCOLOR1, "Listenzeile 2", "&c) xBrowse\r\n1. rowcolor", "Buttonzeile 1",
       "Color"},
      {370, 371, slot::NBRCOLOR2, "Listenzeile 2", "&c) xBrowse \r\n2. rowcolor", "Buttonzeile 1",
       "Color"},
      {380, 381, slot::NBRCOLOR3, "xBrowse focus", "&c) xBrowse focus", "xBrowse focus", "Color"},
      {390, 391, slot::NBRCOLOR4, "xBrowse lost focus", "&c) xBrowse lost focus",
       "xBrowse lost focus", "Color"},
      {400, 401, slot::NBRCOLOR5, "xBrowse Text", "&c) xBrowse Text", "xBrowse Text", "Color"},
      {410, 411, slot::NBRCOLOR6, "xBrowse Text", "&c) xBrowse Index", "xBrowse Index", "Color"},
  };
  for (const Row& r : rows) {
    // Copied out of the row because the paint function and the action run long after the local
    // table is gone.
    const int slot = r.slot;
    auto* box = form_.Bind(r.swatch, new PaintBox(this, [this, slot](PaintBox& b, QPainter& p) {
                             DRAW_COL(b, p, SlotColor(aVal_, slot));
                           }));
    box->SetTip(r.swatchTip, "Color");
    auto* b = form_.Bind(r.button, new kit::BtnBmp(this, 0, 0, 0, 0, cImgPath_ + "Paint1.Bmp",
                                                   r.caption, oBaseFont_));
    b->SetTip({r.tip, r.tipTitle});
    // Only the selector colour's button passes the base font on to SHOW_XBRW; the others pass
    // null.
    const bool withFont = r.button == 351;
    b->SetAction([this, slot, box, withFont] {
      aVal_[size_t(slot)] = double(services_.pickers.ChooseColor(SlotColor(aVal_, slot), 2));
      box->update();
      // Both calls take their colours from the settings array, so they come after the slot is
      // written.
      SHOW_XBRW(*oBrw1_, aVal_, withFont ? &oBaseFont_ : nullptr);
      SHOW_NEWBRW(*oBrw1_, aVal_);
    });
  }
}

void SetupDialog::BuildAuthorAndCopy() {
  READ_AUTHOR(services_.env.db, std::to_string(nAuthorNo_), aSAuthor_);
  const int presetIds[] = {510, 520, 530, 540, 550, 560, 570, 580, 590};
  std::vector<kit::Get*> presets;
  // Preset k is element k of aSAuthor_, so element 0 has no field here. The fields point into the
  // array, which is why reading another collection needs no more than an Update() of each.
  for (int k = 1; k <= 9; ++k)
    presets.push_back(form_.Bind(
        presetIds[k - 1],
        new kit::Get(this, 0, 0, 0, 0, &aSAuthor_[size_t(k)], std::string(25, 'X'), oBaseFont_)));
  // The group has stored the new number in nAuthorNo_ before this runs. Reading replaces the whole
  // preset view, so names typed for the previous collection and not saved are lost. The group
  // itself is owned by the dialog as its Qt parent.
  new RadioGroup(this, form_, {511, 521, 531, 541, 551, 561, 571}, &nAuthorNo_, oBaseFont_,
                 [this, presets] {
                   READ_AUTHOR(services_.env.db, std::to_string(nAuthorNo_), aSAuthor_);
                   for (kit::Get* g : presets) g->Update();
                 });
  auto* save = form_.Bind(
      600, new kit::BtnBmp(this, 0, 0, 0, 0, cImgPath_ + "Save.Bmp", " &Save ", oBaseFont_));
  save->SetTip({"Save authors", "SAVE"});
  save->SetAction([this] {
    Update();
    if (!SAVE_AUTHOR(services_.env.db, nAuthorNo_, aSAuthor_))
      services_.env.ui.MsgAlert(
          "The settings are in use by another copy of the program.\r\nThe authors were not "
          "saved.",
          "ATTENTION");
  });

  new RadioGroup(this, form_, {711, 712, 713, 714, 715, 716, 717}, &nCopySrc, oBaseFont_);
  new RadioGroup(this, form_, {721, 722, 723, 724, 725, 726, 727}, &nCopyDst, oBaseFont_);
  auto* copy = form_.Bind(
      730, new kit::BtnBmp(this, 0, 0, 0, 0, cImgPath_ + "Copy.Bmp", " C&opy", oBaseFont_));
  copy->SetTip({"Sample-copy", "Copy file"});
  copy->SetAction([this] {
    // Taken once, so that the callbacks name the same collections as the copy did.
    const int src = nCopySrc, dst = nCopyDst;
    CopyResult r = T_COPY(services_.env, cPath_, src, dst, services_.buildIndex);
    // Equal numbers are refused before either collection is closed, so there is nothing to report.
    // The other results, a refused or failed copy included, come after closing both and reopening
    // those that were open, so the callback must run for them too.
    if (r == CopyResult::Same) return;
    if (services_.onCollectionReopened) {
      services_.onCollectionReopened(src);
      services_.onCollectionReopened(dst);
    }
  });
}

void SetupDialog::BuildSettingsGroup() {
  // The group corrects a value outside 1 .. 3 to 1 in the dialog's copy; it reaches the settings
  // only through Save().
  new RadioGroup(this, form_, {300, 301, 302}, &nSeekMode_, oBaseFont_);

  const char* flags[] = {"U-Kingdom.bmp", "Spain.bmp", "Italy.bmp", "Germany.bmp", "Portugal.bmp"};
  // Flag k sits at 600 + 10 * k and its number five ids later: 610 and 615 for the first, 650 and
  // 655 for the last.
  for (int k = 1; k <= 5; ++k) {
    form_.Bind(600 + 10 * k, new kit::BitmapCtl(this, 0, 0, cImgPath_ + flags[k - 1], true));
    form_.Bind(605 + 10 * k, new NumberEdit(this, aVal_, slot::NFVALUE(k), 8, oBaseFont_));
  }

  struct Folder {
    const char* bitmap;
    const char* tip;
    const char* caption;
  };
  const Folder folders[] = {
      {"Fwh.Bmp", "FWH\r\nsample-directory", "FWH - sample-directory"},
      {"Classes.Bmp", "FWH\r\nclasses-directory", "FWH - classes-directory"},
      {"Function.Bmp", "FWH\r\nfunctiones-directory", "FWH - functions-directory"},
      {"Window.Bmp", "FWH\r\nwin api-directory", "FWH - api-directory"},
      {"Private.Bmp", "FWH\r\nprivate-directory", "FWH - private-directory"},
  };
  for (int k = 1; k <= 5; ++k) {
    // The field keeps a pointer to the array element, so PickFolder changes the string in place
    // and then refreshes the field.
    form_.Bind(900 + 10 * k, new ShowField(this, &cSourceDirs_[size_t(k - 1)], oBaseFont_));
    auto* b = form_.Bind(
        905 + 10 * k,
        new kit::BtnBmp(this, 0, 0, 0, 0, cImgPath_ + folders[k - 1].bitmap, "", oBaseFont_));
    b->SetLayout(kit::BtnBmp::Layout::Center);
    b->SetTip({folders[k - 1].tip, "DIRECTORY"});
    const std::string caption = folders[k - 1].caption;
    b->SetAction([this, k, caption] { PickFolder(k, caption); });
  }
  new RadioGroup(this, form_, {960, 961, 962, 963, 964}, &nSourceDirNo_, oBaseFont_);

  form_.Bind(680, new ShowField(this, &cEditorCmd_, oBaseFont_));
  auto* editor =
      form_.Bind(690, new kit::BtnBmp(this, 0, 0, 0, 0, cImgPath_ + "Edit.Bmp", "", oBaseFont_));
  editor->SetLayout(kit::BtnBmp::Layout::Center);
  editor->SetTip({"EDITOR\r\nname", "EDITOR"});
  editor->SetAction([this] { PickEditor(); });

  auto* save = form_.Bind(
      60, new kit::BtnBmp(this, 0, 0, 0, 0, cImgPath_ + "Save.Bmp", " &Save ", oBaseFont_));
  save->SetTip({"Save system-values", "SAVE"});
  save->SetAction([this] { Save(); });
  auto* exit = form_.Bind(
      70, new kit::BtnBmp(this, 0, 0, 0, 0, cImgPath_ + "Exit.Bmp", " &Exit ", oBaseFont_));
  exit->SetRed(true);
  exit->SetTip({"Ende\r\nDialog-farben", "ENDE"});
  exit->SetAction([this] { End(0); });
}

// A value of exactly `width` characters still passes. The caller must leave its variable alone on
// false, since the alert tells the user that nothing was changed.
bool SetupDialog::Fits(const std::string& what, const std::string& value, size_t width) {
  // Cut to the field's width it would name another file or folder.
  if (value.size() <= width) return true;
  services_.env.ui.MsgAlert("The " + what + "\r\n" + value + "\r\nis longer than " +
                                std::to_string(width) + " characters.\r\nThe " + what +
                                " was not changed.",
                            "ATTENTION");
  return false;
}

// `k` runs from 1 to 5. The answer becomes the next picker's starting point even when it is empty
// or too long to be stored; the folder itself changes only after both checks. PickEditor shares
// that starting point, so a folder pick also affects where the editor is looked for.
void SetupDialog::PickFolder(int k, const std::string& caption) {
  cLastPick_ = services_.pickers.CGETDIR(caption, cLastPick_);
  if (cLastPick_.empty() || !Fits("folder", cLastPick_, kFolderWidth)) return;
  cSourceDirs_[size_t(k - 1)] = cLastPick_;
  if (auto* f = form_.As<ShowField>(900 + 10 * k)) f->Update();
}

void SetupDialog::PickEditor() {
  // The starting point comes first and the title second, the reverse of CGETDIR.
  cLastPick_ = services_.pickers.CGETFILE(cLastPick_, "EDITOR-name");
  if (cLastPick_.empty() || !Fits("editor", cLastPick_, kEditorWidth)) return;
  cEditorCmd_ = cLastPick_;
  if (auto* f = form_.As<ShowField>(680)) f->Update();
}

// When the settings are locked by another copy the dialog stays open with its values, so the user
// can try again; it closes with 1 only after a successful save.
void SetupDialog::Save() {
  Update();
  const bool saved =
      SAVE_DATA(services_.env.db, aVal_, nSeekMode_, nSourceDirNo_, cSourceDirs_[0],
                cSourceDirs_[1], cSourceDirs_[2], cSourceDirs_[3], cSourceDirs_[4], cEditorCmd_);
  if (!saved) {
    services_.env.ui.MsgAlert(
        "The settings are in use by another copy of the program.\r\nNothing was saved.",
        "ATTENTION");
    return;
  }
  End(1);
}

void D_PAINTER(QWidget* oMainWnd, const std::string& cPath, const std::string& cImgPath,
               velmo::Settings& aVal, const QFont& oBaseFont, int nSampleNo, int nSeekMode,
               int nSourceDirNo, const std::string& cSourceDir1, const std::string& cSourceDir2,
               const std::string& cSourceDir3, const std::string& cSourceDir4,
               const std::string& cSourceDir5, const std::string& cEditorCmd,
               SetupServices& services) {
  // The dialog lives only for this call. The folder, editor and mode arguments are copied into it
  // and Run()'s result is not passed on, so the caller learns of changes to them only from the
  // saved settings, whereas aVal is changed in place.
  SetupDialog oDlg2(oMainWnd, cPath, cImgPath, aVal, oBaseFont, nSampleNo, nSeekMode, nSourceDirNo,
                    {cSourceDir1, cSourceDir2, cSourceDir3, cSourceDir4, cSourceDir5}, cEditorCmd,
                    services);
  oDlg2.Run();
}

}  // namespace setup
