/*
 * Creates the dialog in which the program's button and label texts are edited, laid out by a
 * parsed template. Template ids from 110 up become text fields and lower ones become buttons. The
 * fields point straight into the caller's settings array, so edits land there even without a save;
 * Exit undoes nothing. Save writes the array's texts to the table and, only if that worked,
 * restarts the program. The centring and background helpers also serve the help window.
 */
#include "setup/translate.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/kit/dlg_back.h"
#include "platform/os/restart.h"
#include "setup/dialog_templates.h"
#include "store/store.h"

namespace setup {

namespace slot = velmo::slot;
using velmo::SlotColor;
using velmo::SlotFlag;
using velmo::SlotNumber;
using velmo::SlotText;

namespace {

constexpr int kResetId = 50;
constexpr int kSaveId = 60;
constexpr int kExitId = 70;
constexpr int kFirstFieldId = 110;

const char* const kTitle = "DIALOG - Button- and Say-text";
const char* const kLockedAlert =
    "The settings record is locked by another copy of the program:\r\n"
    "nothing was saved and the program was not restarted.\r\n"
    "Please press Save again in a moment.";
// The Reset button's tooltip title, "ZURÜCK" in Windows-1252.
const char* const kResetTitle =
    "ZUR\xDC"
    "CK";

}  // namespace

// Centres on the screen that holds the owner, not on the owner itself. On an available area of
// 1920 x 1040 at (0, 0), a 920 x 700 window gets left 500 and top 170. The area's own x and y are
// added because a second screen does not start at 0. Without an owner the primary screen counts,
// and without any screen a 1024 x 768 area is assumed.
QRect CentredOn(QWidget* owner, QSize size) {
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  return QRect(area.x() + (area.width() - size.width()) / 2,
               area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
}

kit::DialogTemplate TranslateTemplate() {
  return kit::ParseTemplate(TranslateTemplateText());
}

// The help window calls this too, so a change here alters both dialogs.
void DialogBackground(QWidget* window, const velmo::Settings& aVal, const std::string& cImgPath,
                      kit::Ui& ui) {
  kit::DLG_BACK(kit::Background::Of(window), SlotNumber(aVal, slot::NDSTYLE),
                SlotColor(aVal, slot::NDCOLORF), SlotColor(aVal, slot::NDCOLORB),
                SlotFlag(aVal, slot::LDDIRECT), SlotNumber(aVal, slot::NDGRADPOS),
                SlotText(aVal, slot::CDBRUSH), cImgPath, ui);
}

TranslateDialog::TranslateDialog(net::Env& env, QWidget* oMainWnd, const std::string& cImgPath,
                                 velmo::Settings& aVal, const QFont& oBaseFont)
    : env_(env), aVal_(aVal), imgPath_(cImgPath), form_(TranslateTemplate(), oBaseFont) {
  // Must precede the loop over the controls, which takes the address of the string inside each
  // slot.
  FillDefaultTexts(aVal_);
  // Every edited slot holds a text now; the fields edit it in place.
  const QSize client = form_.ClientSize();
  const QRect outer = CentredOn(oMainWnd, client);
  dlg_ = std::make_unique<kit::Dialog>(oMainWnd, kTitle, outer.top(), outer.left(), outer.width(),
                                       outer.height(), true);
  dlg_->setMinimumSize(client);  // the template gives the client area
  dlg_->setFont(oBaseFont);

  for (const kit::TemplateControl& c : form_.Template().controls) {
    const QRect r = form_.Rect(c.id);
    if (c.id >= kFirstFieldId) {
      // Ids run parallel to the texts: 110 is text 1, and 135 would be text 26, whose entry in
      // InterfaceTexts has index 25.
      const int n = c.id - kFirstFieldId + 1;
      // get_if gives null when the slot holds no string. The pointer leads into the variant
      // itself: assigning another string keeps it valid, but giving the slot a value of another
      // type while the dialog is open would leave the field with a dangling pointer.
      auto* slot = std::get_if<std::string>(&aVal_[slot::CLANG(n)]);
      auto* field =
          new kit::FixedGet(dlg_.get(), r.top(), r.left(), r.width(), r.height(), slot,
                            InterfaceTexts()[static_cast<size_t>(n - 1)].length, oBaseFont);
      fields_.push_back(field);
      form_.Bind(c.id, field);
      continue;
    }
    // Names the new button for the steps shared by all three after the branches. The dialog, as Qt
    // parent, deletes the buttons and the fields.
    kit::BtnBmp* b = nullptr;
    if (c.id == kResetId) {
      b = reset_ = new kit::BtnBmp(dlg_.get(), r.top(), r.left(), r.width(), r.height(),
                                   imgPath_ + "Reset.Bmp", " &Reset ", oBaseFont);
      b->SetTip({"Standardtexte\r\neinsetzen", kResetTitle});
      b->SetAction([this] { Reset(); });
    } else if (c.id == kSaveId) {
      b = save_ = new kit::BtnBmp(dlg_.get(), r.top(), r.left(), r.width(), r.height(),
                                  imgPath_ + "Save.Bmp", " &Save ", oBaseFont);
      b->SetTip({"Einstellungen\r\nspeichern", "SPEICHERN"});
      b->SetAction([this] { Save(); });
    } else {
      // Takes every remaining id below 110, so a further button in the template needs its own
      // branch before this one.
      b = exit_ = new kit::BtnBmp(dlg_.get(), r.top(), r.left(), r.width(), r.height(),
                                  imgPath_ + "Exit.Bmp", " &Exit ", oBaseFont);
      b->SetTip({"Ende\r\nDialog-farben", "ENDE"});
      b->SetRed(true);
      b->SetAction([this] { dlg_->End(); });
    }
    b->SetBorder(false);  // template buttons are flat
    form_.Bind(c.id, b);
  }
  // Waits until the loop has bound a widget to each template control.
  form_.ApplyTabOrder();
  if (!fields_.empty()) fields_.front()->setFocus();
  dlg_->SetInit([this] { DialogBackground(dlg_.get(), aVal_, imgPath_, env_.ui); });
}

TranslateDialog::~TranslateDialog() = default;

void TranslateDialog::Run() {
  dlg_->Run();
}

// Changes only the array and the display; the record keeps its texts until Save.
void TranslateDialog::Reset() {
  RESET_TRANS(aVal_);
  // The array was changed behind the fields' backs, so they have to show their slots afresh.
  dlg_->Update();
}

// The cast gives null when a button or nothing has the focus, and then no field has text to hand
// over.
void TranslateDialog::Save() {
  // A field being edited hands its text to its slot first.
  if (auto* field = dynamic_cast<kit::FixedGet*>(dlg_->focusWidget())) field->clearFocus();
  if (!SAVE_TRANS(env_.db, aVal_)) {
    // Restarting now would throw the edited texts away.
    env_.ui.MsgAlert(kLockedAlert, "ATTENTION");
    return;
  }
  // Reached only after a successful save. End then closes the dialog, and Run returns to
  // TRANSLATE.
  os::StartRestartProgram(env_.sys);
  dlg_->End();
}

void TRANSLATE(net::Env& env, QWidget* oMainWnd, const std::string& /*cPath*/,
               const std::string& cImgPath, velmo::Settings& aVal, const QFont& oBaseFont) {
  TranslateDialog dialog(env, oMainWnd, cImgPath, aVal, oBaseFont);
  dialog.Run();
}

void OpenTranslation(net::Env& env, velmo::MainState& st, QWidget* oDlg, const QFont& oFontNormal) {
  store::SelectSettingsRecord(env);
  TRANSLATE(env, oDlg, st.C_PATH, st.C_PATH1, st.aVal, oFontNormal);
  // Run returns after Exit and after Save alike, so the collection is selected again in both
  // cases.
  store::SelectCollection(env, st);
}

}  // namespace setup
