// The setup dialog: background style and colours, browse colours, seek
// mode, the five numbers, author presets, the collection copy, the sample
// folders and the editor, built from the template "DPainter".
#pragma once

#include <QFont>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "network/net.h"
#include "platform/kit/background.h"
#include "platform/kit/core/pickers.h"
#include "platform/kit/dialog.h"
#include "platform/kit/grid.h"
#include "platform/kit/grid_array_source.h"
#include "platform/kit/template.h"
#include "setup/setup_data.h"
#include "state/main_state.h"

namespace setup {

// The template of the dialog, compiled into the program.
kit::DialogTemplate DpainterTemplate();

// What the dialog works with besides its arguments.
struct SetupServices {
  net::Env& env;
  kit::Pickers& pickers;
  // Runs after the collection copy closed and reopened collection n (the
  // source or the destination), so that a window showing it can set its
  // browse right again.
  std::function<void(int n)> onCollectionReopened;
  // Builds the index of a copied collection.
  IndexBuilder buildIndex = DefaultIndex;
};

// The working value of the split selector for the NDGRADPOS slot (options
// 1 .. 11 for 0, 0.1, .., 1; anything else 6) and of the direction selector
// for the LDDIRECT slot.
int SplitOption(const dbf::Value& slot23);
int DirectionOption(const dbf::Value& slot24);

// The source and destination of the collection copy, kept for the run of
// the program (0 until the dialog first shows them).
extern int nCopySrc;
extern int nCopyDst;

class SetupDialog : public kit::Dialog {
 public:
  SetupDialog(QWidget* oMainWnd, std::string cPath, std::string cImgPath, velmo::Settings& aVal,
              const QFont& oBaseFont, int nSampleNo, int nSeekMode, int nSourceDirNo,
              std::array<std::string, 5> cSourceDirs, std::string cEditorCmd,
              SetupServices& services);
  ~SetupDialog() override;

  kit::TemplateForm& Form() { return form_; }
  kit::Grid& PreviewBrowse() { return *oBrw1_; }

  // The dialog's own copies.
  int SeekMode() const { return nSeekMode_; }
  int SourceDirNo() const { return nSourceDirNo_; }
  const std::string& SourceDir(int k) const { return cSourceDirs_[size_t(k - 1)]; }
  const std::string& EditorCmd() const { return cEditorCmd_; }
  int AuthorCollection() const { return nAuthorNo_; }
  const AuthorPresets& Presets() const { return aSAuthor_; }
  // The bitmap file a style button (1 .. 4) wears: "Red.bmp" or "Green.bmp".
  const std::string& StyleBitmap(int n) const { return styleBitmaps_[size_t(n - 1)]; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Background();  // DLG_BACK for this dialog from the slots
  void BuildBackgroundGroup();
  void BuildBrowseGroup();
  void BuildAuthorAndCopy();
  void BuildSettingsGroup();
  void MarkStyleButtons();
  void CheckBrush();  // the missing-brush alert, once per name
  // False, with an alert, when `value` is longer than its settings field.
  bool Fits(const std::string& what, const std::string& value, size_t width);
  void PickFolder(int k, const std::string& caption);
  void PickEditor();
  void Save();

  kit::TemplateForm form_;
  QWidget* oMainWnd_;
  std::string cPath_, cImgPath_;
  velmo::Settings& aVal_;
  QFont oBaseFont_;
  int nSeekMode_, nSourceDirNo_;
  std::array<std::string, 5> cSourceDirs_;
  std::string cEditorCmd_;
  SetupServices& services_;

  std::string brush_;         // the CDBRUSH slot as edited in field 440
  std::string checkedBrush_;  // the brush name last checked for its file
  bool brushChecked_ = false;
  std::string cLastPick_;
  int nAuthorNo_;
  AuthorPresets aSAuthor_;
  std::unique_ptr<kit::ArraySource> demoRows_;
  kit::Grid* oBrw1_ = nullptr;
  std::array<std::string, 4> styleBitmaps_;
  bool centred_ = false;
};

// Shows the setup dialog modally over `oMainWnd` and returns when it closes.
// The caller selects SYSTEM on its record before and reads the settings
// again after it.
void D_PAINTER(QWidget* oMainWnd, const std::string& cPath, const std::string& cImgPath,
               velmo::Settings& aVal, const QFont& oBaseFont, int nSampleNo, int nSeekMode,
               int nSourceDirNo, const std::string& cSourceDir1, const std::string& cSourceDir2,
               const std::string& cSourceDir3, const std::string& cSourceDir4,
               const std::string& cSourceDir5, const std::string& cEditorCmd,
               SetupServices& services);

}  // namespace setup
