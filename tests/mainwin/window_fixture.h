// A main window started headless in a fresh folder, over real tables, with
// the kit's boxes, the clock, the process and the clipboard stood in for.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "network/net.h"
#include "platform/dbf/dbf.h"
#include "platform/kit/background.h"
#include "store/store.h"
#include "tests/support/child.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_test_app.h"
#include "velmo/main_window.h"
#include "velmo/routines.h"
#include "velmo/startup.h"

namespace mainwintest {

using velmo::TrimRight;

// Keeps each copied text in call order, so a test can check how often something was copied as well
// as what.
class FakeClipboard : public kit::Clipboard {
 public:
  void SetText(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

// One topic of a collection.
struct Topic {
  // The defaults let a test name only the first four values: {301, "Cy", "three", "code 3"} gets
  // rating 0, an empty note, board 1 and mark 0.
  Topic(int no, std::string by, std::string title, std::string text, int rating = 0,
        std::string note = {}, int board = 1, int mark = 0)
      : topicNo(no),
        author(std::move(by)),
        topic(std::move(title)),
        code(std::move(text)),
        like(rating),
        info1(std::move(note)),
        velmo(board),
        tDelete(mark) {}
  int topicNo;
  std::string author;
  std::string topic;
  std::string code;
  int like;
  std::string info1;
  int velmo;
  // WriteCollection stores this mark, and for the value 2 it deletes the record as well.
  int tDelete;
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Tests first write their tables with WriteCollection and PrepareSettings, then call Start once. A
// derived SetUp calls this one first, because the writers need the folder it makes.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    dir = testsupport::MakeTempDir("mainwin");
    // Puts the program in the test's own folder, next to the tables that the helpers write.
    sys.programPath = dir + "Velmo";
  }

  void TearDown() override {
    // The window was built on env and st, so it goes before the program behind it shuts down.
    window.reset();
    velmo::ShutDown(env);
  }

  // Writes collection n with `topics` before the program starts.
  void WriteCollection(int n, const std::vector<Topic>& topics) {
    // A separate set of work areas leaves the areas of the program under test alone.
    dbf::WorkAreas other;
    other.DbCreate(dir + "SAMPLES" + std::to_string(n) + ".DBF", store::SampleFields(), "DBFCDX",
                   true, "T");
    dbf::Area& a = other.Current();
    for (const Topic& t : topics) {
      a.DbAppend();
      a.FieldPut("TOPICNO", double(t.topicNo));
      a.FieldPut("VELMO", double(t.velmo));
      a.FieldPut("T_DELETE", double(t.tDelete));
      a.FieldPut("DATE", dbf::Date::FromYmd(2018, 2, 10));
      a.FieldPut("AUTHOR", t.author);
      a.FieldPut("LIKE", double(t.like));
      a.FieldPut("INFO1", t.info1);
      a.FieldPut("TOPIC", t.topic);
      a.FieldPut("LINK", "http://localhost/viewtopic.php?f=3&t=" + std::to_string(t.topicNo));
      a.FieldPut("CODE", t.code);
      // Comes after the field writes, so a deleted record still carries its full contents.
      if (t.tDelete == 2) a.DbDelete();
      a.DbCommit();
    }
    other.DbCloseAll();
  }

  // Settings written before the program starts: a first start creates the
  // tables, then the fields are written as another program would.
  void PrepareSettings(const std::vector<std::pair<std::string, dbf::Value>>& fields) {
    {
      // The first start has its own areas, state and user interface, so nothing it does there
      // shows in the members that the test checks. It shares sys, and so works in the same folder.
      dbf::WorkAreas firstDb;
      testsupport::FakeUi firstUi;
      net::Env first{firstDb, firstUi, clock, sys};
      velmo::MainState firstSt;
      velmo::StartUp(first, firstSt);
      velmo::ShutDown(first);
    }
    dbf::WorkAreas other;
    other.DbUseArea(true, "DBFCDX", dir + "SYSTEM.DBF", "S", true);
    dbf::Area& a = other.Current();
    a.DbGoTop();
    // ASSERT_TRUE leaves only this function when it fails; the calling SetUp runs on.
    ASSERT_TRUE(a.RLock());
    for (const auto& [name, value] : fields) a.FieldPut(name, value);
    a.DbCommit();
    other.DbCloseAll();
  }

  // Start-up, the window built and its start step run, shown off screen.
  // `beforeWindow` runs between the start-up and the window.
  void Start(const std::function<void()>& beforeWindow = nullptr) {
    velmo::StartUp(env, st);
    // The last chance to change what start-up loaded before the window is built from it.
    if (beforeWindow) beforeWindow();
    fonts = velmo::Fonts::Make();
    window = std::make_unique<velmo::MainWindow>(env, st, fonts, clipboard);
    window->StartStep();
    window->oDlg().show();
    // Lets Qt handle the pending show and layout events before a test asks for cell positions or
    // sends clicks.
    QApplication::processEvents();
  }

  // The settings record's field, read afresh from the file.
  dbf::Value Setting(const std::string& field) {
    // Fresh work areas show what reached the file, not what the program holds in its own area.
    dbf::WorkAreas other;
    other.DbUseArea(true, "DBFCDX", dir + "SYSTEM.DBF", "S", true);
    return other.Current().FieldGet(field);
  }
  std::string SettingText(const std::string& field) {
    // std::get throws when the field holds another type, so a text field needs SettingText and a
    // numeric one SettingNumber.
    return std::get<std::string>(Setting(field));
  }
  double SettingNumber(const std::string& field) { return std::get<double>(Setting(field)); }

  dbf::Area& Collection() { return env.db.Get(st.cSampleAlias); }
  // Moves the record pointer of the program's own area. The result is that area, not a copy, so a
  // second call also moves what the first one returned.
  dbf::Area& Record(uint32_t recno) {
    dbf::Area& a = Collection();
    a.DbGoto(recno);
    return a;
  }

  kit::Grid& Grid() { return window->oBrw(); }
  void ClickCell(long row, int column, Qt::MouseButton button = Qt::LeftButton) {
    // Cell rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the grid itself.
    QTest::mouseClick(Grid().viewport(), button, {}, Grid().CellRect(row, column).center());
  }
  void ClickHeader(int column) {
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, Grid().HeaderRect(column).center());
  }
  void Type(const std::string& keys) {
    for (char c : keys) QTest::keyClick(&Grid(), c);
  }

  std::string dir;
  dbf::WorkAreas db;
  testsupport::FakeUi ui;
  testsupport::FakeClock clock;
  testsupport::FakeSystem sys;
  // Built from the four members above and therefore declared after them, as members are
  // initialised in order of declaration.
  net::Env env{db, ui, clock, sys};
  velmo::MainState st;
  velmo::Fonts fonts;
  FakeClipboard clipboard;
  // Declared last, so it would be destroyed first even without the reset in TearDown.
  std::unique_ptr<velmo::MainWindow> window;
};

// Matches text as a fixed-width field returns it. Longer text is cut: "abcdef" at width 4 becomes
// "abcd".
inline std::string Padded(const std::string& s, size_t width) {
  std::string out = s;
  out.resize(width, ' ');
  return out;
}

}  // namespace mainwintest
