/*
 * Exercises the fields, radio menus, author combo, rich edit, bitmap, label and dialog, mostly as
 * controls bound by pointer to a caller's variable. User input is expected in the variable at
 * once, while a change made by the caller is shown through Update or Refresh; the tests drive both
 * directions and compare the two sides. Variables hold single-byte text, often padded with blanks,
 * whereas widgets show Unicode, so the tables list both forms. A bound variable has to outlive its
 * control.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include "platform/kit/author_combo.h"
#include "platform/kit/bitmap_ctl.h"
#include "platform/kit/dialog.h"
#include "platform/kit/fonts.h"
#include "platform/kit/get.h"
#include "platform/kit/rad_menu.h"
#include "platform/kit/rich_edit.h"
#include "platform/kit/say.h"
#include "tests/kit/kit_fixtures.h"

namespace {

// Built at the first call, since a QFont needs the application object, which may not exist yet
// while namespace-scope objects are initialised.
const QFont& Font() {
  static const QFont f = kit::MakeFont("Arial", 14);
  return f;
}

// Types `text` character by character (QTest's own helper takes ASCII only).
void TypeText(QWidget* target, const QString& text) {
  for (QChar ch : text) {
    // The character travels as the event's text, which is what an edit inserts, so the same key
    // code serves for all of them. sendEvent does not take ownership, so the event can live on the
    // stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &press);
  }
}

TEST(Get, TextPictureShowsAndTakesAtMostItsLength) {
  struct Case {
    // The picture has 12 places and decides the stored length: typing "dialog" stores it with six
    // blanks, even though the variable began with 20 characters. The field shows the start value
    // without trailing blanks and cut to 12. Typing past the twelfth character is ignored, and a
    // cleared field stores 12 blanks.
    std::string initial;
    const char* typed;  // typed after clearing the field
    QString shown;      // what the field shows at the start
    std::string stored;
  } cases[] = {
      {"form                ", "dialog", "form", "dialog      "},
      {"abcdefghijklmnopqrst", "123456789012345", "abcdefghijkl", "123456789012"},
      {"abc", "", "abc", std::string(12, ' ')},
      {"caf\xE9", "\xE9t\xE9", QString::fromUtf8("caf\xC3\xA9"), "\xE9t\xE9         "},
  };
  for (const auto& c : cases) {
    std::string var = c.initial;
    kit::Get get(nullptr, 630, 170, 110, 25, &var, "XXXXXXXXXXXX", Font());
    EXPECT_EQ(get.text(), c.shown) << c.typed;
    // Clearing is itself an edit and must already reach the variable; the case that types nothing
    // checks just that.
    get.selectAll();
    QTest::keyClick(&get, Qt::Key_Backspace);
    TypeText(&get, QString::fromLatin1(c.typed));
    EXPECT_EQ(var, c.stored) << c.typed;
  }
}

TEST(Get, NumberPictureTakesDigitsOnly) {
  struct Case {
    // Refused characters take no place: for "12a34" in "999" the a is dropped, 1, 2 and 3 fill the
    // field and the 4 no longer fits. A minus sign is refused too, so "-5x6" gives 56. An emptied
    // field stays empty on screen but stores 0.
    const char* picture;
    long initial;
    const char* typed;
    QString text;
    long stored;
  } cases[] = {
      {"999", 100, "12a34", "123", 123},
      {"999999", 33400, "-5x6", "56", 56},
      {"999999", 33400, "", "", 0},
      {"999999", 1, "1234567", "123456", 123456},
  };
  for (const auto& c : cases) {
    long var = c.initial;
    kit::Get get(nullptr, 585, 685, 70, 25, &var, c.picture, Font());
    EXPECT_EQ(get.text(), QString::number(c.initial));
    get.selectAll();
    QTest::keyClick(&get, Qt::Key_Backspace);
    QTest::keyClicks(&get, c.typed);
    EXPECT_EQ(get.text(), c.text) << c.typed;
    EXPECT_EQ(var, c.stored) << c.typed;
  }
  // The same control bound to an int: after the plain assignment, Update has to read the variable
  // again through the pointer.
  int small = 5;
  kit::Get get(nullptr, 525, 805, 35, 25, &small, "999", Font());
  small = 42;
  get.Update();
  EXPECT_EQ(get.text(), "42");
}

// A three-item menu with its variable and a log of its change callbacks. Member order matters:
// win, var and changes must exist before menu, which is built from them. Destruction runs
// backwards, so menu leaves its parent before win goes and is not deleted twice.
struct Radio {
  explicit Radio(int start, double itemHeight = 25)
      : var(start),
        menu(&win, 620, 500, 135, itemHeight,
             {"New ( &complete )", "New ( &keep <like>)", "&Append"}, &var, Font(),
             [this] { changes.push_back(var); }) {}
  QWidget win;
  int var;
  std::vector<int> changes;
  kit::RadMenu menu;
};

TEST(RadMenu, ItemsStandOneItemHeightApart) {
  int board = 1;
  QWidget win;
  kit::RadMenu menu(&win, 512, 885, 35, 37.5, {" 3", " 6", "20", "23", "21"}, &board, Font());
  // Each top is 512 plus a multiple of 37.5, with halves rounded up: 549.5 gives 550, 587 stays,
  // 624.5 gives 625. Rounding the height once and adding it up would drift.
  const int tops[] = {512, 550, 587, 625, 662};
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(menu.ItemTop(i), tops[i - 1]) << i;
    // An item's x is relative to the menu, so the menu's own x is added to get window coordinates.
    EXPECT_EQ(menu.Item(i)->x() + menu.x(), 885);
    EXPECT_EQ(menu.Item(i)->width(), 35);
  }
  EXPECT_TRUE(menu.Item(1)->isChecked());
  EXPECT_EQ(menu.Item(3)->shortcut(), QKeySequence());
  // A caption without an ampersand, like "20" above, gets no shortcut, while "&Append" gets Alt+A.
  Radio r(1);
  EXPECT_EQ(r.menu.Item(3)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_A));
}

TEST(RadMenu, ChangeCallbackOnlyOnARealChange) {
  Radio r(2);
  QTest::mouseClick(r.menu.Item(2), Qt::LeftButton);  // already chosen
  EXPECT_TRUE(r.changes.empty());
  EXPECT_TRUE(r.menu.Item(2)->isChecked());
  QTest::mouseClick(r.menu.Item(3), Qt::LeftButton);
  EXPECT_EQ(r.var, 3);
  // The callback logs the variable, so a logged 3 also shows that the variable is written before
  // the callback runs.
  EXPECT_EQ(r.changes, std::vector<int>{3});
  EXPECT_FALSE(r.menu.Item(2)->isChecked());
  EXPECT_TRUE(r.menu.Item(3)->isChecked());

  r.var = 1;  // the caller changes the variable: the update shows it, silently
  r.menu.Update();
  EXPECT_TRUE(r.menu.Item(1)->isChecked());
  EXPECT_FALSE(r.menu.Item(3)->isChecked());
  EXPECT_EQ(r.changes.size(), 1u);
}

TEST(RadMenu, ArrowKeysMoveAndWrap) {
  // Down and Right go forward, Up and Left go back, and both ends wrap: 3 goes to 1 and 1 to 3.
  // Exactly one callback with the final item is expected, so a wrap must not report items in
  // between.
  struct Case {
    int from;
    Qt::Key key;
    int to;
  } cases[] = {
      {1, Qt::Key_Down, 2}, {2, Qt::Key_Right, 3}, {3, Qt::Key_Down, 1},
      {1, Qt::Key_Up, 3},   {3, Qt::Key_Left, 2},  {1, Qt::Key_Left, 3},
  };
  for (const auto& c : cases) {
    Radio r(c.from);
    QTest::keyClick(r.menu.Item(c.from), c.key);
    EXPECT_EQ(r.var, c.to) << c.from << " " << c.key;
    EXPECT_EQ(r.changes, std::vector<int>{c.to});
    EXPECT_TRUE(r.menu.Item(c.to)->isChecked());
  }
}

// The author combo's rules, step by step.
TEST(AuthorCombo, PickTypeSetItemsAndRefresh) {
  // Nine slots padded to 13 characters or left empty. Items 4, 6, 7 and 8 are blank, which makes 4
  // the first blank one, the item that SetItems and a blank Refresh must choose.
  const std::vector<std::string> presets = {"Antonio      ",
                                            "Enrico       ",
                                            "Cristobal    ",
                                            "             ",
                                            "Rao          ",
                                            "",
                                            "",
                                            "",
                                            "Otto         "};
  const std::vector<std::string> noBlank = {"Antonio", "Enrico"};
  enum Op { kPick, kType, kSetItems, kRefresh };
  struct Case {
    const char* name;
    std::vector<std::string> items;
    Op op;
    int pick;                    // kPick: item 1..n
    std::string text;            // kType: typed; kRefresh: the value set before
    // A picked item arrives with its padding and typed text without. After SetItems the value is
    // the empty string even though the chosen blank item shows 13 blanks.
    std::string value;           // the bound value afterwards
    // Picking reports the item, and SetItems reports the blank item it chose or 0 if there is
    // none. Typing and Refresh must stay silent.
    std::vector<int> callbacks;  // what the change callback got
    // Counted from 1, with 0 for no item. Typing leaves the last chosen item selected, so that
    // case still expects 2. Refresh ignores the padding but not the case: "Rao" finds item 5,
    // "rao" finds nothing and is shown as it is.
    int selected;
    QString edit;  // what the edit part shows
  } cases[] = {
      {"pick ninth", presets, kPick, 9, "", "Otto         ", {9}, 9, "Otto         "},
      {"pick first", presets, kPick, 1, "", "Antonio      ", {1}, 1, "Antonio      "},
      {"type", presets, kType, 0, "Linares", "Linares", {}, 2, "Linares"},
      {"new items, one blank", presets, kSetItems, 0, "", "", {4}, 4, "             "},
      {"new items, none blank", noBlank, kSetItems, 0, "", "", {0}, 0, ""},
      {"refresh trims", presets, kRefresh, 0, "Rao", "Rao", {}, 5, "Rao          "},
      {"refresh case", presets, kRefresh, 0, "rao", "rao", {}, 0, "rao"},
      {"refresh blank", presets, kRefresh, 0, "", "", {}, 4, "             "},
      {"refresh none", noBlank, kRefresh, 0, "Nobody", "Nobody", {}, 0, "Nobody"},
  };
  for (const auto& c : cases) {
    std::string value = "start";
    std::vector<int> got;
    QWidget win;
    kit::AuthorCombo combo(&win, 665, 665, 180, 220, &value, Font(),
                           [&](int pos) { got.push_back(pos); });
    combo.SetItems(c.items);
    if (c.op == kType) {  // typing starts from the second preset chosen
      combo.setCurrentIndex(1);
      combo.lineEdit()->clear();
    }
    // Filling the combo already runs the callback, so the log is emptied to leave only what the
    // tested step causes.
    got.clear();
    switch (c.op) {
      case kPick:
        combo.setCurrentIndex(c.pick - 1);
        // setCurrentIndex() does not emit activated, which Qt keeps for a choice by the user, so
        // the test emits it to complete the pick.
        emit combo.activated(c.pick - 1);
        break;
      case kType:
        QTest::keyClicks(combo.lineEdit(), QString::fromStdString(c.text));
        break;
      case kSetItems:
        // A value that is not blank beforehand, so the expected empty string proves that SetItems
        // wrote it.
        value = "Antonio";
        combo.SetItems(c.items);
        break;
      case kRefresh:
        value = c.text;
        combo.Refresh();
        break;
    }
    EXPECT_EQ(value, c.value) << c.name;
    EXPECT_EQ(got, c.callbacks) << c.name;
    EXPECT_EQ(combo.Selected(), c.selected) << c.name;
    EXPECT_EQ(combo.currentText(), c.edit) << c.name;
    EXPECT_EQ(combo.count(), static_cast<int>(c.items.size())) << c.name;  // typing adds none
  }
}

TEST(AuthorCombo, EnterInTheEditAddsNoItem) {
  std::string value;
  QWidget win;
  kit::AuthorCombo combo(&win, 0, 0, 180, 220, &value, Font(), [](int) {});
  combo.SetItems({"A", "B"});
  QTest::keyClicks(combo.lineEdit(), "Zed");
  // An editable QComboBox by default inserts its text as a new item on Return, so the count would
  // become 3 if that were left on.
  QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
  EXPECT_EQ(combo.count(), 2);
  EXPECT_EQ(value, "Zed");
}

TEST(RichEdit, PlainTextWithCrLfAndLinesForPrinting) {
  QWidget win;
  kit::RichEdit pane(&win, 40, 625, 600, 410, Font(), {true, true});
  // Longer than the 255 characters that Line hands out, while GetText must return all 300.
  const std::string longLine(300, 'x');
  pane.SetText("// title\r\n\r\ncaf\xE9\r\n" + longLine);
  EXPECT_EQ(pane.GetText(), "// title\r\n\r\ncaf\xE9\r\n" + longLine);
  EXPECT_EQ(pane.LineCount(), 4);
  EXPECT_EQ(pane.Line(1), "// title");
  EXPECT_EQ(pane.Line(2), "");
  EXPECT_EQ(pane.Line(3), "caf\xE9");
  EXPECT_EQ(pane.Line(4), std::string(255, 'x'));
  // Lines count from 1, so 0 and 5 lie just outside the four lines and give an empty string
  // instead of failing.
  EXPECT_EQ(pane.Line(0), "");
  EXPECT_EQ(pane.Line(5), "");

  // Moves away from the start first; otherwise GoTop would have nothing to do and the checks would
  // prove nothing.
  pane.moveCursor(QTextCursor::End);
  pane.GoTop();
  EXPECT_EQ(pane.textCursor().position(), 0);
  EXPECT_EQ(pane.verticalScrollBar()->value(), 0);

  pane.SetText("");
  // An empty text still counts as one line, so printing by line count meets a single empty line.
  EXPECT_EQ(pane.LineCount(), 1);
  EXPECT_EQ(pane.GetText(), "");
}

TEST(RichEdit, ScrollBarsStayVisibleDisabledWhenNotNeeded) {
  QWidget win;
  win.resize(800, 500);
  kit::RichEdit code(&win, 40, 10, 300, 200, Font(), {true, true});
  kit::RichEdit title(&win, 10, 10, 300, 25, Font());
  win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
  code.SetText("short");
  // Lets pending layout work finish, since the scroll bars get their ranges from it and could
  // otherwise be read too early.
  QCoreApplication::processEvents();
  EXPECT_TRUE(code.verticalScrollBar()->isVisible());
  EXPECT_TRUE(code.horizontalScrollBar()->isVisible());
  EXPECT_FALSE(code.verticalScrollBar()->isEnabled());
  EXPECT_FALSE(code.horizontalScrollBar()->isEnabled());

  // A hundred lines of more than 200 characters overflow the 300 by 200 pane both ways, so both
  // bars must become usable.
  std::string many;
  for (int i = 0; i < 100; ++i)
    many += "line " + std::to_string(i) + std::string(200, '=') + "\r\n";
  code.SetText(many);
  QCoreApplication::processEvents();
  EXPECT_TRUE(code.verticalScrollBar()->isEnabled());
  EXPECT_TRUE(code.horizontalScrollBar()->isEnabled());

  // Without the option, long lines wrap and there is no horizontal bar.
  title.SetText(std::string(200, 'w'));
  QCoreApplication::processEvents();
  EXPECT_FALSE(title.horizontalScrollBar()->isVisible());
}

TEST(RichEdit, WebAddressesAreHighlighted) {
  kit::RichEdit pane(nullptr, 0, 0, 400, 100, Font());
  const std::string text = "see http://localhost/viewtopic.php?f=3&t=1 now";
  pane.SetText(text);
  const QTextBlock block = pane.document()->firstBlock();
  // Highlighting is read from the block's layout, where Qt keeps extra formats apart from the
  // document's own, so the text is not altered by it.
  const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
  ASSERT_EQ(formats.size(), 1);
  // "see " takes positions 0 to 3, so the address starts at 4. It must run through the question
  // mark, equals signs and ampersand and stop before the blank.
  EXPECT_EQ(formats[0].start, 4);
  EXPECT_EQ(formats[0].length,
            static_cast<int>(std::string("http://localhost/viewtopic.php?f=3&t=1").size()));
  EXPECT_TRUE(formats[0].format.fontUnderline());
  pane.SetText("no address here");
  EXPECT_TRUE(pane.document()->firstBlock().layout()->formats().isEmpty());
}

TEST(Controls, BitmapInItsOwnSizeAndLabelOverTheBackground) {
  const QString dir = kittest::TempFolder();
  kittest::WriteBitmap(dir + "Spain.bmp", 20, 14, Qt::yellow);
  QWidget win;
  QPalette pal = win.palette();
  pal.setColor(QPalette::Window, Qt::green);
  win.setPalette(pal);
  win.setAutoFillBackground(true);
  win.resize(300, 200);
  kit::BitmapCtl flag(&win, 50, 60, (dir + "SPAIN.BMP").toStdString());
  kit::BitmapCtl missing(&win, 80, 60, (dir + "Nowhere.bmp").toStdString());
  kit::Say say(&win, 120, 10, 90, 30, "Topic-filter :", Font());
  // The controls take the top before the left: 50, 60 becomes x 60, y 50. The width and height
  // here come from the bitmap itself.
  EXPECT_EQ(flag.geometry(), QRect(60, 50, 20, 14));
  EXPECT_FALSE(missing.HasBitmap());
  // Without a bitmap the control shrinks to nothing, so it cannot cover other parts of the window.
  EXPECT_EQ(missing.size(), QSize(0, 0));
  EXPECT_EQ(say.text(), "Topic-filter :");
  EXPECT_EQ(say.geometry(), QRect(10, 120, 90, 30));
  const QImage img = win.grab().toImage();
  EXPECT_EQ(img.pixelColor(60, 50), QColor(Qt::green));  // the key-coloured frame
  EXPECT_EQ(img.pixelColor(65, 55), QColor(Qt::yellow));
  // The label spans x 10 to 99 and y 120 to 149, so this is its last pixel; green means that it
  // paints no background of its own.
  EXPECT_EQ(img.pixelColor(99, 149), QColor(Qt::green));  // inside the label, no text
}

TEST(Dialog, InitBeforeShowEndAndOneCancelPath) {
  enum How { kEnd, kEscape, kClose };
  struct Case {
    // End returns its own code without a cancel, whereas Escape and a close request both return 0
    // and run the cancel callback once.
    How how;
    int code;
    int cancels;
  } cases[] = {{kEnd, 7, 0}, {kEscape, 0, 1}, {kClose, 0, 1}};
  for (const auto& c : cases) {
    kit::Dialog dlg(nullptr, "SAMPLES  ->  test", 30, 30, 400, 300);
    int inits = 0, cancels = 0;
    bool visibleAtInit = true;
    dlg.SetInit([&] {
      ++inits;
      visibleAtInit = dlg.isVisible();
    });
    dlg.SetOnCancel([&] { ++cancels; });
    // Run blocks, so the action is queued beforehand and fires inside its event loop, with the
    // dialog already on screen. Passing the dialog as context ties the timer to its lifetime.
    QTimer::singleShot(0, &dlg, [&] {
      EXPECT_TRUE(dlg.isVisible());
      if (c.how == kEnd) dlg.End(7);
      if (c.how == kEscape) QTest::keyClick(&dlg, Qt::Key_Escape);
      if (c.how == kClose) dlg.close();
    });
    EXPECT_EQ(dlg.Run(), c.code) << c.how;
    EXPECT_EQ(inits, 1);
    EXPECT_FALSE(visibleAtInit);
    EXPECT_EQ(cancels, c.cancels) << c.how;
    EXPECT_EQ(dlg.windowTitle(), "SAMPLES  ->  test");
    // The title bar offers no close button, but a close request can still arrive by other ways and
    // takes the cancel path.
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
  }
}

TEST(Dialog, UpdateReShowsEveryBoundControl) {
  kit::Dialog dlg(nullptr, "t", 30, 30, 600, 400);
  std::string word = "form        ";
  long from = 33400;
  int mode = 1;
  // The controls are declared after their dialog, so they are destroyed first and detach from it;
  // in the other order the dialog would delete objects on the stack.
  kit::Get get1(&dlg, 10, 10, 110, 25, &word, "XXXXXXXXXXXX", Font());
  kit::Get get2(&dlg, 40, 10, 70, 25, &from, "999999", Font());
  kit::RadMenu radio(&dlg, 80, 10, 135, 25, {"a", "b", "c"}, &mode, Font());
  word = "dialog";
  from = 33507;
  mode = 2;
  // The variables changed after the controls had read them, and this one call has to reach text,
  // number and radio controls alike.
  dlg.Update();
  EXPECT_EQ(get1.text(), "dialog");
  EXPECT_EQ(get2.text(), "33507");
  EXPECT_TRUE(radio.Item(2)->isChecked());
  EXPECT_EQ(dlg.pos(), QPoint(30, 30));
}

}  // namespace
