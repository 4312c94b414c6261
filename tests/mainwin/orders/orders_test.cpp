// The browse's orders: the band, header clicks, the saved order and the
// colour of the sorted column.
#include <filesystem>

#include "platform/os/files.h"
#include "tests/mainwin/window_fixture.h"

namespace mainwintest {
namespace {

using OrdersTest = WindowTest;

TEST_F(OrdersTest, EmptyFolderStartsInTopicOrderWithItsBand) {
  Start();
  // Starting in an empty folder creates an index file for each of the seven collections, not just
  // for the one shown. The search ignores case, so the spelling on disk does not matter.
  for (int n = 1; n <= 7; ++n)
    EXPECT_TRUE(os::FindNoCase(dir, "Samples" + std::to_string(n) + ".cdx")) << n;
  EXPECT_EQ(Grid().GroupHeaderText(),
            "Samples1  =>  Index : TOPICNO    Tag : TOPICNO    Order : 1    saved : 1");
  EXPECT_EQ(Collection().IndexOrd(), 1);
  EXPECT_TRUE(Grid().ShowsSortMark(1));
  EXPECT_TRUE(ui.log.empty());
}

// Text columns are indexed on UPPER(), so case plays no part in their sorting, while the tag keeps
// the plain field name. Order numbers equal column numbers, and a click also changes the "saved"
// number in the band.
TEST_F(OrdersTest, HeaderClicksSortAndNameTheOrder) {
  WriteCollection(1, {{102, "bob", "b", "c"}, {101, "Ann", "a", "c"}});
  Start();
  const struct {
    int column;
    const char* key;
    const char* tag;
  } cases[] = {{1, "TOPICNO", "TOPICNO"},      {2, "VELMO", "VELMO"},
               {3, "T_DELETE", "T_DELETE"},    {4, "DATE", "DATE"},
               {5, "UPPER(AUTHOR)", "AUTHOR"}, {6, "LIKE", "LIKE"},
               {7, "UPPER(INFO1)", "INFO1"},   {8, "UPPER(INFO2)", "INFO2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    ClickHeader(c.column);
    EXPECT_EQ(st.nBrwOrder, c.column);
    EXPECT_EQ(Collection().IndexOrd(), c.column);
    const std::string n = std::to_string(c.column);
    EXPECT_EQ(Grid().GroupHeaderText(), std::string("Samples1  =>  Index : ") + c.key +
                                            "    Tag : " + c.tag + "    Order : " + n +
                                            "    saved : " + n);
    for (int other = 1; other <= 8; ++other)
      EXPECT_EQ(Grid().ShowsSortMark(other), other == c.column) << other;
  }
  ClickHeader(4);
  // Button 25 closes the window and stores the order; of all the clicks, only the last one counts.
  window->Button(25).click();
  EXPECT_EQ(SettingNumber("NORDER1"), 4);
}

TEST_F(OrdersTest, TheSavedOrderIsUsedAtTheNextStart) {
  WriteCollection(1, {{102, "bob", "b", "c"}, {101, "Ann", "a", "c"}});
  PrepareSettings({{"NORDER1", 5.0}});
  Start();
  EXPECT_EQ(Grid().GroupHeaderText(),
            "Samples1  =>  Index : UPPER(AUTHOR)    Tag : AUTHOR    Order : 5    saved : 5");
  kit::GridSource& src = *Grid().Source();
  // "Ann" was written second but sorts before "bob", so the first row proves the order.
  src.GoToRow(1);
  EXPECT_EQ(TrimRight(src.Cell(5)), "Ann");
}

TEST_F(OrdersTest, EscapeAfterAHeaderClickSavesNoOrder) {
  Start();
  // Taken after Start(), so anything written during start-up is already in it.
  const std::string before = ReadBytes(dir + "SYSTEM.DBF");
  ClickHeader(6);
  QTest::keyClick(&window->oDlg(), Qt::Key_Escape);
  // The window and then the environment are closed before the file is read, so a late write would
  // be caught as well.
  window.reset();
  velmo::ShutDown(env);
  EXPECT_EQ(ReadBytes(dir + "SYSTEM.DBF"), before);
}

TEST_F(OrdersTest, TheSwitchShowsTheOtherCollectionInItsSavedOrder) {
  PrepareSettings({{"NORDER3", 4.0}});
  Start();
  // Each collection has an order setting of its own: item 3 uses NORDER3, whatever the first
  // collection is sorted by.
  window->oSampleRadio().Choose(3);
  EXPECT_EQ(Grid().GroupHeaderText(),
            "Samples3  =>  Index : DATE    Tag : DATE    Order : 4    saved : 4");
  EXPECT_EQ(env.db.Get("SAMPLES3").IndexOrd(), 4);
}

TEST_F(OrdersTest, TheSortedColumnIsBlackOnItsOwnColour) {
  PrepareSettings({{"NBRCOLOR6", double(0x606060)}, {"NBRCOLOR5", double(0x505050)}});
  WriteCollection(1, {{101, "Ann", "a", "c"}});
  Start();
  ClickHeader(5);
  // The sorted column has text colour 0, black, on NBRCOLOR6; the other columns keep NBRCOLOR5 for
  // their text.
  EXPECT_EQ(Grid().Column(5).colors(), (kit::GridColors{0, 0x606060}));
  EXPECT_EQ(Grid().Column(1).colors().text, 0x505050u);
}

}  // namespace
}  // namespace mainwintest
