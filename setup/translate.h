// The translation dialog: the 26 editable interface texts of the Settings
// array in fixed-length fields, Reset to the English defaults, Save to the
// settings record followed by a restart of the program, and Exit.
#pragma once

#include <QFont>
#include <QRect>
#include <memory>
#include <string>
#include <vector>

#include "network/net.h"
#include "platform/kit/btn_bmp.h"
#include "platform/kit/dialog.h"
#include "platform/kit/fixed_get.h"
#include "platform/kit/template.h"
#include "setup/translate_data.h"
#include "state/main_state.h"

namespace setup {

// The dialog's template, compiled into the program: 29 controls in template
// (and tab) order, the fields 110 .. 135 (text id - 109), then Exit 70,
// Reset 50, Save 60.
kit::DialogTemplate TranslateTemplate();

// A window of `size` centred on the screen of `owner`.
QRect CentredOn(QWidget* owner, QSize size);
// The dialog's window from the six background slots 20 .. 25 of the array.
void DialogBackground(QWidget* window, const velmo::Settings& aVal, const std::string& cImgPath,
                      kit::Ui& ui);

// The dialog built and ready to run (tests drive it without the modal loop).
class TranslateDialog {
 public:
  TranslateDialog(net::Env& env, QWidget* oMainWnd, const std::string& cImgPath,
                  velmo::Settings& aVal, const QFont& oBaseFont);
  ~TranslateDialog();

  kit::Dialog& Window() { return *dlg_; }
  const kit::TemplateForm& Form() const { return form_; }
  kit::FixedGet& Field(int n) { return *fields_.at(static_cast<size_t>(n - 1)); }
  kit::BtnBmp& ResetButton() { return *reset_; }
  kit::BtnBmp& SaveButton() { return *save_; }
  kit::BtnBmp& ExitButton() { return *exit_; }

  // Applies the background, shows the dialog modally and returns when closed.
  void Run();
  // The button actions.
  void Reset();
  void Save();

 private:
  net::Env& env_;
  velmo::Settings& aVal_;
  std::string imgPath_;
  kit::TemplateForm form_;
  std::unique_ptr<kit::Dialog> dlg_;
  std::vector<kit::FixedGet*> fields_;
  kit::BtnBmp* reset_ = nullptr;
  kit::BtnBmp* save_ = nullptr;
  kit::BtnBmp* exit_ = nullptr;
};

// Runs the translation dialog modally. The caller has SYSTEM selected on its
// record and selects its collection again afterwards. `cPath` is not used.
void TRANSLATE(net::Env& env, QWidget* oMainWnd, const std::string& cPath,
               const std::string& cImgPath, velmo::Settings& aVal, const QFont& oBaseFont);

// The main window's translate button: SYSTEM selected on its record,
// TRANSLATE with the window's state, then the collection selected again. The
// window's own captions stay as they are until the next start.
void OpenTranslation(net::Env& env, velmo::MainState& st, QWidget* oDlg, const QFont& oFontNormal);

}  // namespace setup
