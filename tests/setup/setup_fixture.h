// The setup dialog over the program folder of setup_tables.h, its pickers
// answered by a stand-in, for the dialog's tests.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>
#include <deque>

#include "platform/kit/core/pickers.h"
#include "platform/kit/fonts.h"
#include "setup/d_painter.h"
#include "tests/setup/setup_tables.h"
#include "tests/support/qt_test_app.h"

namespace setuptest {

// Answers every picker from a queue (cancel when empty) and records each
// call as "kind|arg1|arg2".
class RecordingPickers : public kit::Pickers {
 public:
  std::uint32_t ChooseColor(std::uint32_t initial, int flags) override {
    log.push_back("color|" + std::to_string(initial) + "|" + std::to_string(flags));
    if (colors.empty()) return initial;
    auto c = colors.front();
    colors.pop_front();
    return c;
  }
  std::string cGetFile32(const std::string& filter, const std::string& title,
                         const std::string& startFolder) override {
    log.push_back("file32|" + filter + "|" + title + "|" + startFolder);
    return Next();
  }
  std::string CGETFILE(const std::string& maskAndStart, const std::string& title) override {
    log.push_back("file|" + maskAndStart + "|" + title);
    return Next();
  }
  std::string CGETDIR(const std::string& caption, const std::string& start) override {
    log.push_back("dir|" + caption + "|" + start);
    return Next();
  }

  std::vector<std::string> log;
  std::deque<std::uint32_t> colors;
  std::deque<std::string> paths;

 private:
  std::string Next() {
    if (paths.empty()) return "";
    auto p = paths.front();
    paths.pop_front();
    return p;
  }
};

struct SetupFixture : SetupTables {
  std::string images = std::string(VELMO_SOURCE_DIR) + "/resources/images/";
  RecordingPickers pickers;
  std::vector<int> reopened;
  setup::SetupServices services{env, pickers, [this](int n) { reopened.push_back(n); }};
  QFont font;  // the main window's, which it hands to the dialog

  SetupFixture() {
    TestApp();
    font = kit::MakeFont("Arial", 14);
  }

  void SetUp() override {
    SetupTables::SetUp();
    setup::nCopySrc = 0;
    setup::nCopyDst = 0;
  }

  std::unique_ptr<setup::SetupDialog> Open(int nSampleNo = 1) {
    return std::make_unique<setup::SetupDialog>(
        nullptr, dir, images, st.aVal, font, nSampleNo, st.nSeekMode, st.nSourceDirNo,
        std::array<std::string, 5>{st.cSourceDir1, st.cSourceDir2, st.cSourceDir3, st.cSourceDir4,
                                   st.cSourceDir5},
        st.cEditorCmd, services);
  }

  // Runs the dialog modally; `act` runs inside its loop. The dialog's result.
  int RunWith(setup::SetupDialog& dlg, std::function<void()> act, bool endAfter = true) {
    QTimer::singleShot(0, &dlg, [&dlg, act, endAfter] {
      act();
      if (endAfter && dlg.isVisible()) static_cast<QDialog&>(dlg).reject();
    });
    return dlg.Run();
  }

  template <class W>
  W* Ctl(setup::SetupDialog& dlg, int id) {
    W* w = dlg.Form().As<W>(id);
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
  }
};

}  // namespace setuptest
