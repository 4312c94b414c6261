// The tabbed folder and the multi-line editor of the kit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "platform/kit/folder_ex.h"
#include "platform/kit/multi_get.h"
#include "tests/support/qt_test_app.h"

namespace {

// Each tab state gets a gradient whose start colour is a number of its own, 1 to 5, so Colour
// tells which state a tab is painted in. The folder belongs to window, its Qt parent; f only
// points to it.
struct Folder : ::testing::Test {
  std::unique_ptr<QWidget> window;
  kit::TFolderEx* f = nullptr;
  std::vector<std::string> calls;

  void SetUp() override {
    TestApp();
    window = std::make_unique<QWidget>();
    window->resize(400, 300);
    // The picture does not exist, so the folder must also come up without it.
    f = new kit::TFolderEx(window.get(), 10, 10, 300, 200, {"one", "two", "three"},
                           {"/nonexistent/a.bmp"}, QFont());
    f->aGradSel = {{1.0, 1, 0xFFFFFF}};
    f->aGradOver = {{1.0, 2, 0xFFFFFF}};
    f->aGradUnsel = {{1.0, 3, 0xFFFFFF}};
    f->aGradOverUnsel = {{1.0, 4, 0xFFFFFF}};
    f->aGradDis = {{1.0, 5, 0xFFFFFF}};
    f->SetOnChange([this](int n) {
      // By the time the callback runs the new page is on show.
      calls.push_back(std::to_string(n) + (f->Page(n)->isVisibleTo(f) ? " shown" : " hidden"));
    });
    window->show();
  }
  unsigned Colour(int n) { return f->TabGradient(n).at(0).from; }
};

TEST_F(Folder, SelectingATabSwapsPagesThenCallsBack) {
  EXPECT_EQ(f->nOption(), 1);
  EXPECT_TRUE(f->Page(1)->isVisibleTo(f));
  EXPECT_FALSE(f->Page(2)->isVisibleTo(f));
  QTest::mouseClick(f, Qt::LeftButton, {}, f->TabRect(3).center());
  EXPECT_EQ(f->nOption(), 3);
  EXPECT_FALSE(f->Page(1)->isVisibleTo(f));
  QTest::mouseClick(f, Qt::LeftButton, {}, f->TabRect(3).center());  // the current tab
  f->SetTabEnabled(2, false);
  f->SetOption(2);  // a disabled tab
  // One entry for three attempts: neither the click on the current tab nor the disabled tab may
  // call back.
  EXPECT_EQ(calls, std::vector<std::string>{"3 shown"});
  EXPECT_EQ(Colour(2), 5u);
  // Tabs sit side by side along the top, pages below them.
  EXPECT_EQ(f->TabRect(1).top(), 0);
  EXPECT_GT(f->TabRect(2).left(), f->TabRect(1).right());
  EXPECT_EQ(f->Page(1)->geometry().top(), f->TabHeight());
}

TEST_F(Folder, TabColoursFollowSelectionAndMouse) {
  EXPECT_EQ(Colour(1), 1u);
  EXPECT_EQ(Colour(2), 3u);
  // From here on, 4 is an unselected and 2 a selected tab under the mouse; tab 2 must fall back to
  // 3 once the mouse has left it.
  QTest::mouseMove(f, f->TabRect(2).center());
  EXPECT_EQ(Colour(2), 4u);
  QTest::mouseMove(f, f->TabRect(1).center());
  EXPECT_EQ(Colour(1), 2u);
  EXPECT_EQ(Colour(2), 3u);
}

TEST(MultiGet, HandsBackCrLfAndFollowsItsVariable) {
  TestApp();
  QWidget parent;
  std::string a = "one\r\ntwo";
  std::string b = "other";
  // The editor writes to the string it is given, so a and b must outlive it. As a stack object it
  // is also destroyed before parent, which would otherwise delete it.
  kit::MultiGet editor(&parent, 0, 0, 200, 100, &a, QFont());
  EXPECT_EQ(editor.toPlainText(), QString("one\ntwo"));
  editor.moveCursor(QTextCursor::End);
  QTest::keyClick(&editor, Qt::Key_Return);
  QTest::keyClicks(&editor, "3");
  // Typing has already written the whole text back, with line ends turned to CR LF.
  EXPECT_EQ(a, "one\r\ntwo\r\n3");
  editor.Bind(&b);
  EXPECT_EQ(editor.toPlainText(), QString("other"));
  EXPECT_EQ(a, "one\r\ntwo\r\n3");  // showing another variable leaves the first alone
  b = "changed";
  // A change made to the string itself reaches the editor through Update.
  editor.Update();
  EXPECT_EQ(editor.toPlainText(), QString("changed"));
  EXPECT_TRUE(editor.tabChangesFocus());
  EXPECT_EQ(editor.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

}  // namespace
