// Save and Exit of the setup dialog, checked on the settings record's bytes;
// the author presets; the settings record locked by another copy.
#include <QKeyEvent>
#include <QRadioButton>
#include <QTest>

#include "platform/kit/btn_bmp.h"
#include "platform/kit/get.h"
#include "platform/kit/selex.h"
#include "setup/controls.h"
#include "setup_fixture.h"
#include "tests/support/table_holder.h"

namespace {

using setuptest::SetupFixture;

// Any bound control is accepted, but just buttons are clicked; on a missing id the helper returns
// and the test goes on.
void Click(setup::SetupDialog& dlg, int id) {
  QWidget* w = dlg.Form().Widget(id);
  ASSERT_NE(w, nullptr) << id;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) b->click();
}

// Goes straight to the widget, so neither focus nor an active window is needed.
void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

// The bytes must have the full width of the field, because the tests lay them over the record at
// the field's offset.
struct Change {
  std::string field;
  std::string bytes;  // the field's bytes after Save
};

// Every kind of change the dialog offers, with the bytes Save stores.
struct SaveFixture : SetupFixture {
  // The five numbers start blank, which reads as 0; Save stores the 0.
  std::string ZeroNumbers(std::string record) {
    // Each number is stored right-aligned in 8 bytes, so a 0 is seven blanks and the digit.
    // Applying this twice changes nothing more.
    for (int k = 1; k <= 5; ++k)
      record.replace(size_t(setuptest::SystemOffset("NFVALUE" + std::to_string(k))), 8, "       0");
    return record;
  }

  // Works through the dialog's controls as a user would and returns what Save should store for
  // each. The split step assumes that the dialog opened on "1".
  std::vector<Change> MakeChanges(setup::SetupDialog& dlg) {
    // The queues must match the order of the clicks: colours for 130 and 361, paths for 430, 925
    // and 690. 0x123456 is 1193046 in decimal and 0x0000FF is 255, the numbers expected below.
    pickers.colors = {0x123456, 0x0000FF};
    Click(dlg, 820);  // style Gradient
    Click(dlg, 130);  // first colour
    Click(dlg, 361);  // first row colour
    auto* split = dlg.Form().As<kit::Selex>(170);
    Key(split, Qt::Key_Left);  // from "1" to "0.9"
    auto* direction = dlg.Form().As<kit::Selex>(180);
    Key(direction, Qt::Key_Right);  // "Horiz."
    pickers.paths = {dir + "elsewhere/STONE.bmp", "/opt/ed", "/usr/bin/gedit"};
    Click(dlg, 430);  // brush
    Click(dlg, 925);  // folder 2
    Click(dlg, 690);  // editor
    // The ids follow the stored numbers: 300 to 302 save 1 to 3, and 960 to 964 save 1 to 5, so
    // 963 gives 4.
    Click(dlg, 302);  // no seek
    Click(dlg, 963);  // folder 4 active
    auto* number = dlg.Form().As<QLineEdit>(635);
    // Selecting first lets the typed digits replace the old content; eight digits fill the field
    // completely.
    number->selectAll();
    QTest::keyClicks(number, "12345678");
    auto pad = [](std::string s, size_t n) {
      s.resize(n, ' ');
      return s;
    };
    return {
        {"NDSTYLE", "2"},
        {"NDCOLORF", " 1193046"},
        {"NBRCOLOR1", "     255"},
        {"NDGRADPOS", "0.9"},
        {"LDDIRECT", "F"},
        {"CDBRUSH", pad("STONE.bmp", 20)},
        {"CFWHDIR2", pad("/opt/ed", 30)},
        {"CEDITDIR", pad("/usr/bin/gedit", 50)},
        {"NFSELECT", "3"},
        {"NFWHDIR", "4"},
        {"NFVALUE3", "12345678"},
    };
  }
};

TEST_F(SaveFixture, SaveWritesEveryChangeAndOnlyThose) {
  const std::string before = SystemRecord();
  auto dlg = Open();
  std::vector<Change> changes;
  int result = RunWith(*dlg, [&] {
    changes = MakeChanges(*dlg);
    Click(*dlg, 60);
  });
  EXPECT_EQ(result, 1);
  const std::string after = SystemRecord();
  // The zeros go in before the changes. The other way round, the 12345678 of NFVALUE3 would be
  // overwritten with 0.
  std::string expected = ZeroNumbers(before);
  for (const auto& c : changes) {
    EXPECT_EQ(Field(c.field), c.bytes) << c.field;
    expected.replace(size_t(setuptest::SystemOffset(c.field)), c.bytes.size(), c.bytes);
  }
  EXPECT_EQ(after, expected);  // nothing else moved
  // Save has to release the lock it took on the record, or other copies of the program could not
  // save.
  EXPECT_FALSE(db.Get("SYSTEM").IsLocked(1));
}

TEST_F(SaveFixture, SaveWithoutChangesWritesTheSameBytes) {
  const std::string before = SystemRecord();
  auto dlg = Open();
  EXPECT_EQ(RunWith(*dlg, [&] { Click(*dlg, 60); }), 1);
  // The five blank numbers becoming 0 is the one difference a Save without changes may make.
  EXPECT_EQ(SystemRecord(), ZeroNumbers(before));
  // A second Save changes no byte at all.
  auto again = Open();
  RunWith(*again, [&] { Click(*again, 60); });
  EXPECT_EQ(SystemRecord(), ZeroNumbers(before));
}

TEST_F(SaveFixture, ExitEscapeAndCloseWriteNothing) {
  const std::string before = SystemRecord();
  using Leave = std::function<void(setup::SetupDialog&)>;
  const std::pair<const char*, Leave> ways[] = {
      {"Exit", [](setup::SetupDialog& d) { Click(d, 70); }},
      {"Escape", [](setup::SetupDialog& d) { Key(&d, Qt::Key_Escape); }},
      {"close box", [](setup::SetupDialog& d) { d.close(); }},
  };
  for (const auto& way : ways) {
    const char* name = way.first;
    const Leave& leave = way.second;
    auto dlg = Open();
    // The result 0 tells the caller that nothing was saved; Save gives 1.
    EXPECT_EQ(RunWith(*dlg,
                      [&] {
                        MakeChanges(*dlg);
                        leave(*dlg);
                      }),
              0)
        << name;
    EXPECT_EQ(SystemRecord(), before) << name;
    // An empty queue proves that the three path pickers were really asked, so there were changes
    // to discard.
    EXPECT_TRUE(pickers.paths.empty()) << name;
    // The shared array keeps what was chosen until the caller reads it again.
    EXPECT_EQ(std::get<double>(st.aVal[20]), 2.0) << name;
    EXPECT_EQ(std::get<double>(st.aVal[3]), 12345678.0) << name;
    // Brings the stored settings back into the shared array. The next round needs this as well,
    // since MakeChanges() counts its key steps from the stored values.
    store::READ_SYS(env, st, false);
    EXPECT_EQ(std::get<double>(st.aVal[20]), 3.0) << name;
  }
}

TEST_F(SaveFixture, ZeroSeekModeAndFolderShowTheFirstButtonAndSaveOne) {
  // Both numbers count from 1. A 0 selects the first button, and Save then writes the 1 that is
  // shown, not the 0.
  st.nSeekMode = 0;
  st.nSourceDirNo = 0;
  auto dlg = Open();
  EXPECT_TRUE(dlg->Form().As<QRadioButton>(300)->isChecked());
  EXPECT_TRUE(dlg->Form().As<QRadioButton>(960)->isChecked());
  RunWith(*dlg, [&] { Click(*dlg, 60); });
  EXPECT_EQ(Field("NFSELECT"), "1");
  EXPECT_EQ(Field("NFWHDIR"), "1");
}

TEST_F(SaveFixture, SaveWithTheRecordLockedElsewhereAlertsAndStaysOpen) {
  const std::string before = SystemRecord();
  testsupport::TableHolder holder(dir + "SYSTEM.DBF", {.record = 1});
  // Makes sure the other side holds the lock before the dialog tries to save.
  ASSERT_EQ(holder.said(), "locked");
  auto dlg = Open();
  bool stillOpen = false;
  int result = RunWith(*dlg, [&] {
    MakeChanges(*dlg);
    Click(*dlg, 60);
    // Has to be read inside the loop: RunWith() rejects a dialog still open after the action,
    // which is also why the result is 0 here.
    stillOpen = dlg->isVisible();
    Click(*dlg, 600);  // the authors' Save alerts as well
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(SystemRecord(), before);
  auto alerts = ui.Only("alert|");
  ASSERT_EQ(alerts.size(), 3u);  // the missing brush, then both saves
  // Alert 0 comes from STONE.bmp, picked in another folder and kept by name only, so it is not
  // found among the images.
  EXPECT_EQ(alerts[1],
            "alert|ATTENTION|The settings are in use by another copy of the program.\r\n"
            "Nothing was saved.");
  EXPECT_NE(alerts[2].find("The authors were not saved."), std::string::npos);
  EXPECT_TRUE(holder.LetGo());
  EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(SaveFixture, PresetsOfTheCollectionOnShowAreEditedAndSavedAtTheirOffsets) {
  auto dlg = Open(4);
  EXPECT_TRUE(dlg->Form().As<QRadioButton>(541)->isChecked());
  EXPECT_EQ(dlg->Form().As<QLineEdit>(510)->text().toStdString(), "*.*");
  RunWith(*dlg, [&] {
    auto* first = dlg->Form().As<QLineEdit>(510);
    first->selectAll();
    QTest::keyClicks(first, "Otto");
    auto* ninth = dlg->Form().As<QLineEdit>(590);
    ninth->selectAll();
    QTest::keyClicks(ninth, std::string(30, 'x').c_str());  // 25 fit
    Click(*dlg, 600);
  });
  const std::string rec = SystemRecord();
  const int base = setuptest::SystemOffset("CAUTHOR1_4");
  // Nine presets of 25 bytes for each collection: the three collections before this one take 27
  // fields, so the base is 579 + 675 = 1254.
  EXPECT_EQ(base, 579 + 25 * 27);
  EXPECT_EQ(rec.substr(size_t(base), 25), "Otto" + std::string(21, ' '));
  // The ninth preset starts 8 * 25 = 200 bytes after the first, and the 30 typed characters are
  // cut to its 25.
  EXPECT_EQ(rec.substr(size_t(base + 25 * 8), 25), std::string(25, 'x'));
  EXPECT_EQ(Field("CAUTHOR1_3"), "*.*" + std::string(22, ' '));  // another collection untouched
  EXPECT_EQ(Field("CAUTHOR1_5"), "*.*" + std::string(22, ' '));
}

TEST_F(SaveFixture, ChoosingAnotherCollectionDropsTypedPresetsAndReadsTheRecordAfresh) {
  auto dlg = Open(1);
  auto* first = dlg->Form().As<QLineEdit>(510);
  first->selectAll();
  QTest::keyClicks(first, "typed");
  // Another copy changes collection 2's first preset meanwhile.
  {
    // A separate set of work areas on the same file, so the dialog can learn of the change only by
    // reading the table again.
    dbf::WorkAreas other;
    other.DbUseArea(true, "DBFCDX", dir + "SYSTEM.DBF", "SYSTEM", true);
    other.Current().DbGoTop();
    ASSERT_TRUE(other.Current().RLock());
    other.Current().FieldPut("CAUTHOR1_2", std::string("Fresh"));
    other.Current().DbUnlock();
  }
  Click(*dlg, 521);
  EXPECT_EQ(dlg->AuthorCollection(), 2);
  EXPECT_EQ(first->text().toStdString(), "Fresh");
  // Going back to collection 1 shows the stored "*.*" and not "typed", because switching neither
  // saved nor kept the text.
  Click(*dlg, 511);
  EXPECT_EQ(first->text().toStdString(), "*.*");
  // The presets count from 1 and keep their full width of 25 characters, while the edit field
  // shows them trimmed.
  EXPECT_EQ(dlg->Presets()[1], "*.*" + std::string(22, ' '));
}

}  // namespace
