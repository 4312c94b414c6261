// The main window: the topic browse, the three panes, the 25 command
// buttons, the fields, labels, radio menus, flags and author combo, its
// start step, the collection switch and the ways out (Exit saves, Escape and
// the window manager's close do not).
#pragma once

#include <QFont>
#include <QObject>
#include <array>
#include <memory>
#include <string>

#include "network/net.h"
#include "platform/kit/author_combo.h"
#include "platform/kit/bitmap_ctl.h"
#include "platform/kit/btn_bmp.h"
#include "platform/kit/core/clipboard.h"
#include "platform/kit/dialog.h"
#include "platform/kit/get.h"
#include "platform/kit/rad_menu.h"
#include "platform/kit/rich_edit.h"
#include "state/main_state.h"
#include "velmo/browse.h"
#include "velmo/buttons.h"
#include "velmo/commands.h"

namespace velmo {

// The window's title.
extern const char* const kMainTitle;

// The three fonts of the program: Arial 14 pixels (the window's), 16 pixels
// bold (title, link and some labels) and 12 pixels (the grid).
struct Fonts {
  QFont oFontNormal;
  QFont oFontLarge;
  QFont oFontSmall;
  static Fonts Make();
};

class MainWindow : public QObject, public CommandView {
 public:
  // Builds the window and every control over the opened tables; the
  // collection st.cSampleAlias stands on the current row.
  MainWindow(net::Env& env, MainState& st, const Fonts& fonts, kit::Clipboard& clipboard);
  ~MainWindow() override;

  // Runs the window modally (the start step first); 1 after Exit, 0 after
  // Escape or a close by the window manager.
  int Run();
  // The start step: run once before the window is first shown.
  void StartStep();

  // Commands.
  void Exit();
  void SetRating(int rating);  // the rating buttons: LIKE of the current topic
  void CopyCode();             // the clipboard button
  // The collection radio has stored a new nSampleNo.
  void SwitchCollection();

  // What the commands refresh.
  void RefreshBrowse() override;
  void RefreshCurrentRow() override;
  void ShowPanes() override;
  void RefreshRange() override;
  void RefreshMode() override;

  kit::Dialog& oDlg() { return *oDlg_; }
  Browse& browse() { return *browse_; }
  kit::Grid& oBrw() { return browse_->grid(); }
  kit::BtnBmp& Button(MainButton b) { return Button(Number(b)); }
  kit::BtnBmp& Button(int n) { return *buttons_.at(static_cast<size_t>(n - 1)); }
  kit::RichEdit& oTopic() { return *oTopic_; }
  kit::RichEdit& oCode() { return *oCode_; }
  kit::RichEdit& oLink() { return *oLink_; }
  kit::Get& oFilter1() { return *oFilter1_; }
  kit::Get& oFilter2() { return *oFilter2_; }
  kit::RadMenu& oModeRadio() { return *oModeRadio_; }
  kit::RadMenu& oBoardRadio() { return *oBoardRadio_; }
  kit::RadMenu& oSampleRadio() { return *oSampleRadio_; }
  kit::AuthorCombo& oAuthor() { return *oAuthor_; }
  kit::Get& oFirst() { return *oFirst_; }
  kit::Get& oLast() { return *oLast_; }
  kit::Get& oSFirst() { return *oSFirst_; }
  kit::Get& oSLast() { return *oSLast_; }
  const Fonts& fonts() const { return fonts_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string Text(int k) const;  // interface text k as stored
  kit::BtnBmp* AddButton(MainButton button, int top, int left, int width, int height,
                         const std::string& bitmap, const std::string& caption,
                         const std::string& tip, const std::string& title);
  void BuildButtons1To11();
  void BuildFilterFields();
  void BuildButtons12To16();
  void BuildImportFields();
  void BuildButtons17To25();
  void FitBrowse();

  net::Env& env_;
  MainState& st_;
  const Fonts& fonts_;
  kit::Clipboard& clipboard_;
  std::unique_ptr<kit::Dialog> oDlg_;
  std::unique_ptr<Browse> browse_;
  std::array<kit::BtnBmp*, kMainButtons> buttons_{};
  kit::RichEdit* oTopic_ = nullptr;
  kit::RichEdit* oCode_ = nullptr;
  kit::RichEdit* oLink_ = nullptr;
  kit::Get* oFilter1_ = nullptr;
  kit::Get* oFilter2_ = nullptr;
  kit::RadMenu* oModeRadio_ = nullptr;
  kit::RadMenu* oBoardRadio_ = nullptr;
  kit::RadMenu* oSampleRadio_ = nullptr;
  kit::AuthorCombo* oAuthor_ = nullptr;
  kit::Get* oFirst_ = nullptr;
  kit::Get* oLast_ = nullptr;
  kit::Get* oSFirst_ = nullptr;
  kit::Get* oSLast_ = nullptr;
};

}  // namespace velmo
