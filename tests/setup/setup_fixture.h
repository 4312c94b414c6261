// A program folder with the settings table and the seven collections, the
// boxes and pickers answered by stand-ins, for the setup dialog's tests.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>
#include <deque>
#include <fstream>
#include <iterator>

#include "platform/kit/core/pickers.h"
#include "platform/kit/fonts.h"
#include "setup/d_painter.h"
#include "store/store.h"
#include "tests/support/child.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/tables_test.h"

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

// Whether the engine builds indexes yet (tests of the index need it).
inline bool IndexSupported() {
  static const bool supported = [] {
    std::string d = testsupport::MakeTempDir("cdxprobe");
    dbf::WorkAreas db;
    db.DbCreate(d + "P.DBF", {{"A", 'C', 2, 0}});
    try {
      db.Current().OrdCreate("A", "A");
      return true;
    } catch (const dbf::DbError&) {
      return false;
    }
  }();
  return supported;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The byte offset of a field in the settings record (after the deletion flag).
inline int SystemOffset(const std::string& field) {
  int offset = 1;
  for (const auto& f : store::SystemFields()) {
    if (f.name == field) return offset;
    offset += f.len;
  }
  ADD_FAILURE() << "no field " << field;
  return 0;
}

inline int SystemWidth(const std::string& field) {
  for (const auto& f : store::SystemFields())
    if (f.name == field) return f.len;
  return 0;
}

struct SetupFixture : testsupport::TablesTest {
  std::string images = std::string(VELMO_SOURCE_DIR) + "/resources/images/";
  RecordingPickers pickers;
  std::vector<int> reopened;
  setup::SetupServices services{env, pickers, [this](int n) { reopened.push_back(n); }};
  velmo::MainState st;
  QFont font;  // the main window's, which it hands to the dialog

  SetupFixture() {
    TestApp();
    font = kit::MakeFont("Arial", 14);
  }

  void SetUp() override {
    st.C_PATH = dir;
    store::CREATE_HELP(env, dir);
    store::CREATE_SYS(env, dir);
    // The collections without their index, which the copy's tests look at.
    for (int n = 1; n <= 7; ++n) {
      const std::string alias = "SAMPLES" + std::to_string(n);
      db.DbCreate(dir + alias + ".DBF", store::SampleFields(), "DBFCDX", false);
      db.DbUseArea(true, "DBFCDX", dir + alias + ".DBF", alias, true);
    }
    store::READ_SYS(env, st, false);
    db.DbSelectArea("SYSTEM");
    setup::nCopySrc = 0;
    setup::nCopyDst = 0;
  }

  std::string SystemRecord() {
    const std::string bytes = ReadFile(dir + "SYSTEM.DBF");
    const int header = uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8;
    return bytes.substr(size_t(header), 3077);
  }
  std::string Field(const std::string& name) {
    return SystemRecord().substr(size_t(SystemOffset(name)), size_t(SystemWidth(name)));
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
