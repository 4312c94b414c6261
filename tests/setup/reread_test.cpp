// The main window's re-read of the settings after the setup dialog: what
// the dialog saved is taken, the collection on show and its unsaved choices
// stay.
#include <gtest/gtest.h>

#include "platform/kit/core/text_rules.h"
#include "setup/setup_data.h"
#include "tests/setup/setup_tables.h"

namespace {

using setuptest::SetupTables;

TEST_F(SetupTables, TheReReadAfterTheDialogKeepsTheCollectionOnShowAndItsChoices) {
  // The main window shows collection 4 with choices not saved yet.
  st.nSampleNo = 4;
  st.cSampleNo = "4";
  st.cSampleAlias = "SAMPLES4";
  st.nBrwOrder = 6;
  st.cFilter1 = "unsaved" + std::string(13, ' ');
  st.nTopicFrom = 1234;
  st.nAuthorSel = 2;
  st.aVal[20] = 1.0;  // chosen in the dialog, then left by Exit
  {
    dbf::Area& sys = db.Get("SYSTEM");
    sys.DbGoTop();
    ASSERT_TRUE(sys.RLock());
    sys.FieldPut("CAUTHOR2_4", std::string("Saved two"));
    sys.FieldPut("CEDITDIR", std::string("/bin/vi"));
    sys.DbUnlock();
  }
  setup::ReadSettingsAfterSetup(env, st);
  EXPECT_EQ(st.nSampleNo, 4);
  EXPECT_EQ(st.cSampleAlias, "SAMPLES4");
  EXPECT_EQ(st.nBrwOrder, 6);
  EXPECT_EQ(st.cFilter1, "unsaved" + std::string(13, ' '));
  EXPECT_EQ(st.nTopicFrom, 1234);
  EXPECT_EQ(st.aVal[20], dbf::Value(3.0));
  EXPECT_EQ(kit::TrimRight(st.cEditorCmd), "/bin/vi");
  EXPECT_EQ(st.aAuthors[2], "Saved two" + std::string(16, ' '));
  EXPECT_EQ(st.nAuthorSel, 2);
  EXPECT_EQ(st.cAuthorFilter, "Saved two");
  EXPECT_EQ(db.Dbf(), "SAMPLES4");
  st.nAuthorSel = 0;
  setup::ReadSettingsAfterSetup(env, st);
  EXPECT_EQ(st.nAuthorSel, 1);
  EXPECT_EQ(st.cAuthorFilter, "*.*");
}

}  // namespace
