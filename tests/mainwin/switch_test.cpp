// The collection switch: each collection keeps its own words, ranges,
// board, mode and author presets.
#include <QRadioButton>

#include "tests/mainwin/window_fixture.h"
#include "tests/support/table_holder.h"

namespace mainwintest {
namespace {

// SetUp leaves collection 1 with values that differ from the stored ones of collection 3, so a
// value carried over by a switch shows up. The two Expect methods compare the state, the widgets
// and the browsed table together, since a switch has to move all three.
class SwitchTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    WriteCollection(3, {{301, "Cy", "three", "code 3"}});
    // The last digit of a field name is the collection number: CTFILTER13 holds the first filter
    // of collection 3, CTFILTER11 that of collection 1.
    std::vector<std::pair<std::string, dbf::Value>> fields = {{"CTFILTER13", std::string("three")},
                                                              {"NSTOPIC3", 3000.0},
                                                              {"NETOPIC3", 3100.0},
                                                              {"NSSTOPIC3", 3101.0},
                                                              {"NESTOPIC3", 3200.0},
                                                              {"NTVELMO3", 2.0},
                                                              {"NNEWAPP3", 3.0},
                                                              {"NAUTHPOS3", 2.0},
                                                              {"NRECORDS3", 50.0}};
    // The prefix tells the collections apart and the digit tells the presets apart: k = 4 stores
    // "c3 author 4" and "c1 author 4".
    for (int k = 1; k <= 9; ++k) {
      fields.emplace_back(store::AuthorField(k, 3), std::string("c3 author ") + char('0' + k));
      fields.emplace_back(store::AuthorField(k, 1), std::string("c1 author ") + char('0' + k));
    }
    // Selects preset 4 for collection 1, against preset 2 for collection 3.
    fields.emplace_back("NAUTHPOS1", 4.0);
    PrepareSettings(fields);
    Start();
    // Collection 1 as the user leaves it.
    window->oFilter1().clear();
    // keyClicks adds to the text already in the box, so the box is cleared first.
    QTest::keyClicks(&window->oFilter1(), "one");
    window->oBoardRadio().Choose(4);
    window->oModeRadio().Choose(2);
  }

  void ExpectCollection1() {
    EXPECT_EQ(st.nSampleNo, 1);
    EXPECT_EQ(st.cSampleAlias, "SAMPLES1");
    EXPECT_EQ(window->browse().source().Alias(), "Samples1");
    EXPECT_EQ(TrimRight(st.cFilter1), "one");
    EXPECT_EQ(window->oFilter1().text().toStdString(), "one");
    EXPECT_EQ(st.nBoard, 4);
    EXPECT_TRUE(window->oBoardRadio().Item(4)->isChecked());
    EXPECT_EQ(st.nImportMode, 2);
    EXPECT_TRUE(window->oModeRadio().Item(2)->isChecked());
    EXPECT_TRUE(window->oSampleRadio().Item(1)->isChecked());
    EXPECT_EQ(st.nAuthorSel, 4);
    // The start step leaves the preset padded as stored; the switch trims it.
    EXPECT_EQ(TrimRight(st.cAuthorFilter), "c1 author 4");
    EXPECT_EQ(window->oAuthor().currentText().trimmed().toStdString(), "c1 author 4");
  }

  // The caller passes the filter because it changes between visits, while the other expected
  // values stay as SetUp stored them.
  void ExpectCollection3(const std::string& filter) {
    EXPECT_EQ(st.nSampleNo, 3);
    EXPECT_EQ(st.nOldSampleNo, 3);
    EXPECT_EQ(st.cSampleAlias, "SAMPLES3");
    EXPECT_EQ(window->browse().source().Alias(), "Samples3");
    EXPECT_EQ(Grid().Source()->RowCount(), 1);
    EXPECT_EQ(TrimRight(st.cFilter1), filter);
    EXPECT_EQ(window->oFilter1().text().toStdString(), filter);
    EXPECT_EQ(st.nTopicFrom, 3000);
    EXPECT_EQ(st.nTopicTo, 3100);
    EXPECT_EQ(st.nNextFrom, 3101);
    EXPECT_EQ(st.nNextTo, 3200);
    EXPECT_EQ(st.nRangeSize, 50);
    EXPECT_EQ(st.nBoard, 2);
    EXPECT_TRUE(window->oBoardRadio().Item(2)->isChecked());
    EXPECT_EQ(st.nImportMode, 3);
    EXPECT_TRUE(window->oModeRadio().Item(3)->isChecked());
    EXPECT_EQ(TrimRight(st.aAuthors[1]), "c3 author 1");
    EXPECT_EQ(window->oAuthor().count(), 9);
    // Combo box items count from 0 and presets from 1, so item 8 is preset 9.
    EXPECT_EQ(window->oAuthor().itemText(8).trimmed().toStdString(), "c3 author 9");
    EXPECT_EQ(st.nAuthorSel, 2);
    // Compared without trimming, so padding left by the switch would fail here.
    EXPECT_EQ(st.cAuthorFilter, "c3 author 2");
    EXPECT_EQ(window->oAuthor().currentText().trimmed().toStdString(), "c3 author 2");
  }
};

TEST_F(SwitchTest, OneToThreeAndBackRestoresEachCollection) {
  window->oSampleRadio().Choose(3);
  ExpectCollection3("three");
  EXPECT_EQ(SettingNumber("NSAMPLE"), 3);
  // The field reads back at its full width: "one" followed by 17 blanks.
  EXPECT_EQ(SettingText("CTFILTER11"), Padded("one", 20));
  EXPECT_EQ(SettingNumber("NTVELMO1"), 4);
  EXPECT_EQ(SettingNumber("NNEWAPP1"), 2);

  // Editing the filter of collection 3 makes the next switch save in the other direction. The
  // third switch must then show "tres", not the "three" that SetUp stored.
  window->oFilter1().clear();
  QTest::keyClicks(&window->oFilter1(), "tres");
  window->oSampleRadio().Choose(1);
  ExpectCollection1();
  EXPECT_EQ(SettingText("CTFILTER13"), Padded("tres", 20));

  window->oSampleRadio().Choose(3);
  ExpectCollection3("tres");
}

TEST_F(SwitchTest, ChoosingTheShownCollectionSavesNothing) {
  // Taken after SetUp has made its edits, so only bytes changed by the choice below can make the
  // comparison fail.
  const std::string before = ReadBytes(dir + "SYSTEM.DBF");
  window->oSampleRadio().Choose(1);
  EXPECT_EQ(ReadBytes(dir + "SYSTEM.DBF"), before);
  ExpectCollection1();
}

TEST_F(SwitchTest, ARefusedSettingsLockKeepsTheCollectionShown) {
  {
    // Another holder keeps the settings record locked, so the switch cannot save collection 1 and
    // must not go on to collection 3.
    testsupport::TableHolder holder(dir + "SYSTEM.DBF", {.record = 1});
    ASSERT_EQ(holder.said(), "locked");
    window->oSampleRadio().Choose(3);
    // The old number has to stay 1, as the next switch saves the shown values under it.
    EXPECT_EQ(st.nOldSampleNo, 1);
    ExpectCollection1();
    EXPECT_TRUE(ui.log.empty());
    EXPECT_TRUE(holder.LetGo());
    EXPECT_EQ(holder.Wait(), 0);
  }
  // Once the record is free, the switch saves collection 1 under its own number.
  window->oSampleRadio().Choose(3);
  ExpectCollection3("three");
  EXPECT_EQ(SettingText("CTFILTER11"), Padded("one", 20));
  // Still "three": the refused attempt did not lead to the values of collection 1 being saved as
  // those of collection 3.
  EXPECT_EQ(SettingText("CTFILTER13"), Padded("three", 20));
}

}  // namespace
}  // namespace mainwintest
