// The template text format, the setup dialog's template, and the dialog
// built from it: every control bound at its place, in tab order.
#include <set>

#include "setup_fixture.h"
#include "tests/support/qt/text_fit.h"

namespace {

using setuptest::SetupFixture;

TEST(DialogTemplate, DpainterHas93ControlsWithUniqueIdsInTabOrder) {
  const kit::DialogTemplate t = setup::DpainterTemplate();
  EXPECT_EQ(t.name, "DPainter");
  EXPECT_EQ(t.width, 449);
  EXPECT_EQ(t.height, 319);
  EXPECT_EQ(t.style, 0x80CC00C1ul);
  EXPECT_EQ(t.title, "Colors and brushes");
  ASSERT_EQ(t.controls.size(), 93u);
  std::set<int> ids;
  // The second member of insert's result is false for an id already in the set, so a duplicate
  // fails here and is printed.
  for (const auto& c : t.controls) EXPECT_TRUE(ids.insert(c.id).second) << c.id;
  // The tab order, as the template lists the controls.
  const std::vector<int> order = {
      130, 160, 170, 180, 430, 351, 361, 371, 381, 391, 401, 300, 301, 302, 810, 820, 830, 840, 615,
      625, 635, 645, 655, 510, 520, 530, 540, 550, 560, 570, 711, 712, 713, 714, 715, 716, 717, 721,
      722, 723, 724, 725, 726, 727, 511, 521, 531, 541, 551, 561, 571, 680, 690, 580, 590, 910, 920,
      930, 940, 950, 915, 925, 935, 945, 955, 60,  70,  140, 110, 190, 440, 420, 350, 360, 370, 310,
      380, 390, 400, 610, 620, 630, 640, 650, 960, 961, 962, 963, 964, 600, 730, 411, 410};
  // Both sizes are asserted, not merely expected, because the loop below indexes t.controls by
  // positions of this list.
  ASSERT_EQ(order.size(), 93u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(t.controls[i].id, order[i]) << i;
  // A few controls whole.
  const auto& seek = t.Control(301);
  EXPECT_EQ(seek.cls, "BUTTON");
  EXPECT_EQ(seek.text, " Incremental seek");
  EXPECT_EQ(QRect(seek.x, seek.y, seek.width, seek.height), QRect(220, 16, 78, 11));
  EXPECT_EQ(t.Control(960).text, " ");
  EXPECT_EQ(t.Control(960).style, 0x50000009ul);
  EXPECT_EQ(t.Control(310).cls, "TXBrowse");
}

TEST(DialogTemplate, DialogUnitsFollowTheBaseUnitsOfTheFont) {
  TestApp();
  // The main window's font, which the dialogs are built in, has letters of
  // 8 pixels on average and is 16 pixels high; the grid's is smaller.
  EXPECT_EQ(kit::BaseUnitsOf(kit::MakeFont("Arial", 14)), (kit::BaseUnits{8, 16}));
  EXPECT_EQ(kit::BaseUnitsOf(kit::MakeFont("Arial", 12)), (kit::BaseUnits{7, 14}));
  // 4 x 8 units are one character cell, rounded to the nearest pixel.
  struct {
    kit::BaseUnits units;
    int dlu, x, y;
  } cases[] = {{{8, 16}, 4, 8, 8},      {{8, 16}, 449, 898, 898}, {{8, 16}, 1, 2, 2},
               {{6, 13}, 8, 12, 13},    {{6, 13}, 449, 674, 730}, {{6, 13}, 1, 2, 2},
               {{7, 14}, 78, 137, 137}, {{7, 14}, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dlu);
    EXPECT_EQ(kit::DluToPixelsX(c.dlu, c.units), c.x);
    EXPECT_EQ(kit::DluToPixelsY(c.dlu, c.units), c.y);
  }
}

TEST(DialogTemplate, MalformedTextIsRefusedNamingTheLine) {
  const std::string head = "DIALOG D 10 10 0x1 \"F\" 8 \"T\"\n";
  struct {
    std::string text;
    std::string where;
  } cases[] = {
      {"CONTROL 1 EDIT 0 0 1 1 0 \"\"\n", "line 1"},
      {head + "CONTROL 1 EDIT 0 0 1 1 0 \"\"\nCONTROL 1 EDIT 0 0 1 1 0 \"\"\n", "line 3"},
      {head + "CONTROL x EDIT 0 0 1 1 0 \"\"\n", "line 2"},
      {head + "CONTROL 1 EDIT 0 0 1 1 0 \"open\n", "line 2"},
      {head + "CONTROL 1 EDIT 0 0 1 1\n", "line 2"},
      {head + "BUTTON 1\n", "line 2"},
      {"# only a comment\n", "DIALOG"},
  };
  for (const auto& c : cases) {
    try {
      kit::ParseTemplate(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const kit::TemplateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
    }
  }
  // Quotes inside a text, blanks kept.
  auto t = kit::ParseTemplate(head + "CONTROL 7 BUTTON 1 2 3 4 0x5 \" say \"\"hi\"\" \"\n");
  // Inside a quoted text a doubled quote stands for one quote, and the blanks next to the outer
  // quotes survive.
  EXPECT_EQ(t.Control(7).text, " say \"hi\" ");
  EXPECT_EQ(t.Control(7).style, 5ul);
}

TEST_F(SetupFixture, EveryControlIsBoundAtItsPlaceInTabOrder) {
  auto dlg = Open();
  const auto& t = dlg->Form().Template();
  std::vector<int> expected;
  for (const auto& c : t.controls) expected.push_back(c.id);
  EXPECT_EQ(dlg->Form().BoundIds(), expected);
  for (const auto& c : t.controls) {
    QWidget* w = dlg->Form().Widget(c.id);
    ASSERT_NE(w, nullptr) << c.id;
    EXPECT_EQ(w->geometry(), kit::DluToPixels(c, dlg->Form().Units())) << c.id;
    EXPECT_EQ(w->parentWidget(), dlg.get()) << c.id;
  }
  // The focus chain visits the focusable controls in template order.
  QWidget* first = dlg->Form().Widget(130);
  QWidget* w = first;
  std::vector<int> chain;
  do {
    int id = w->property("templateId").toInt();
    if (id && (w->focusPolicy() & Qt::TabFocus)) chain.push_back(id);
    w = w->nextInFocusChain();
  } while (w && w != first && chain.size() < 200);
  std::vector<int> inOrder;
  for (int id : expected)
    if (dlg->Form().Widget(id)->focusPolicy() & Qt::TabFocus) inOrder.push_back(id);
  EXPECT_GT(inOrder.size(), 40u);
  auto join = [](const std::vector<int>& v) {
    std::string out;
    for (int id : v) out += std::to_string(id) + " ";
    return out;
  };
  EXPECT_EQ(join(chain), join(inOrder));
  EXPECT_EQ(dlg->windowTitle(), "DIALOG - Colors and brushes");
  EXPECT_TRUE(ui.log.empty());  // the default brush MARBLE.bmp is in the image folder
}

// The texts of the template, and the values a new settings table gives the
// fields, in the main window's font.
TEST_F(SetupFixture, EveryTextFitsItsControl) {
  auto dlg = Open();
  dlg->show();
  QApplication::processEvents();
  EXPECT_EQ(dlg->size(), dlg->Form().ClientSize());
  for (const std::string& cut : testsupport::TextsThatDoNotFit(dlg.get())) ADD_FAILURE() << cut;
}

}  // namespace
