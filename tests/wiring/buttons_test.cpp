// Each button of the main window clicked and its effect on the tables, the
// state, the boxes and the processes.
#include <algorithm>
#include <cmath>

#include "platform/os/files.h"

#include "tests/wiring/wiring_fixture.h"

namespace wiringtest {
namespace {

using mainwintest::Topic;
using velmo::TrimRight;

// Three records that each marking command can tell apart: two authors, one record that starts with
// a rating and a note, and one code text holding the search word in mixed case.
std::vector<Topic> ThreeTopics() {
  return {Topic(101, "alice", "Grid", "uses XBrowse here", 2, "note"),
          Topic(102, "bob", "Menus", "plain code", 0), Topic(103, "alice", "Other", "nothing", 0)};
}

// One record as "rating, d when deleted | note", so the first of ThreeTopics gives "2|note" and a
// deleted, unrated one "0d|". The note is trimmed because the field comes back padded with blanks.
std::string Likes(dbf::Area& a) {
  return std::to_string(std::lround(a.GetN("LIKE"))) + (a.Deleted() ? "d" : "") + "|" +
         TrimRight(a.GetC("INFO1"));
}

class ButtonsTest : public WiredWindowTest {};

TEST_F(ButtonsTest, MarkingButtonsRunInTheWaitBoxAndChangeTheRecords) {
  struct Case {
    int button;
    const char* waitText;
    std::vector<std::string> after;  // LIKE, "d" when deleted, INFO1
  };
  // Each list is read against the start "2|note", "0|", "0|". Button 4 wipes rating and note, and
  // 12 marks the two unrated records. Button 13 finds "XBrowse" although the filter is in lower
  // case, rates it 4 and replaces its note with the word. Buttons 14 and 15 rate bob's record and
  // leave alice's note alone.
  const Case cases[] = {
      {4, "Deleting < LIKE > symbols...", {"0|", "0|", "0|"}},
      {12, "Deleting topics...", {"2|note", "0d|", "0d|"}},
      {13, "Searching the topic-filter", {"4|xbrowse", "0|", "0|"}},
      {14, "Searching author", {"2|note", "4|", "0|"}},
      {15, "Searching topic-filter + author", {"2|note", "4|", "0|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("button " + std::to_string(c.button));
    // Every case needs fresh tables, since the marks left by one button would change what the next
    // one finds.
    TearDown();
    SetUp();
    StartWired(ThreeTopics());
    ui.log.clear();
    // Both filters are set for all five cases, so a button that should use just one of them is
    // also shown to ignore the other.
    st.cFilter1 = mainwintest::Padded("xbrowse", 20);
    st.cAuthorFilter = "bob";
    Click(c.button);
    EXPECT_EQ(ui.Only("run|"),
              (std::vector<std::string>{std::string("run|Please wait ...|") + c.waitText}));
    EXPECT_EQ(Each(Likes), c.after);
  }
}

TEST_F(ButtonsTest, RatingButtonsSetOnlyTheRatingOfTheRowShown) {
  StartWired(ThreeTopics());
  // Ratings 0 to 4 belong to buttons 5 to 9. The same record is rated again on each pass, so a new
  // rating has to replace the one before it, and the note must survive all five.
  for (int rating = 0; rating <= 4; ++rating) {
    SCOPED_TRACE(rating);
    Record(1);
    Click(5 + rating);
    EXPECT_EQ(Each(Likes),
              (std::vector<std::string>{std::to_string(rating) + "|note", "0|", "0|"}));
  }
}

TEST_F(ButtonsTest, UndeleteAndPackReloadThePanesFromTheFirstRow) {
  struct Case {
    int button;
    std::vector<std::string> after;  // topic, "d" when deleted
  };
  const Case cases[] = {
      {10, {"Kept", "Dropped"}},  // undelete recalls every mark
      {11, {"Kept"}},             // pack removes the marked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("button " + std::to_string(c.button));
    TearDown();
    SetUp();
    StartWired({Topic(101, "alice", "Kept", "kept code"),
                Topic(102, "bob", "Dropped", "dropped code", 0, "", 1, 2)});
    Record(2);  // the panes show another row than the first
    // Moving the record pointer does not tell the window, so the row change is reported by hand.
    // The assertion that follows makes sure "Kept" in the panes later comes from the button and
    // was not there all along.
    window->browse().OnRowChange();
    ASSERT_EQ(st.cCurTopic, "Dropped");
    Click(c.button);
    EXPECT_EQ(
        Each([](dbf::Area& a) { return TrimRight(a.GetC("TOPIC")) + (a.Deleted() ? "d" : ""); }),
        c.after);
    EXPECT_EQ(st.cCurTopic, "Kept");
    EXPECT_EQ(window->oTopic().toPlainText().toStdString(), "Kept");
    EXPECT_EQ(window->oCode().toPlainText().toStdString(), "kept code");
  }
}

// Whatever a walk does to the collection's order (the marking takes the
// topic-number order), the window goes on in the grid's own order: rows,
// sort mark, ordered colour and band all say order 5, and the panes and the
// current-row copies are those of the row the grid shows.
TEST_F(ButtonsTest, AfterEveryWalkTheGridShowsItsOwnOrder) {
  for (int button : {4, 10, 11, 12, 13, 14, 15}) {
    SCOPED_TRACE("button " + std::to_string(button));
    TearDown();
    SetUp();
    PrepareSettings({{"NORDER1", 5.0}});
    StartWired({Topic(101, "zoe", "Zed", "uses XBrowse", 3, "z note", 1, 2),
                Topic(102, "adam", "Alpha", "xbrowse too", 0, "a note"),
                Topic(103, "mia", "Em", "plain", 1)});
    QTest::keyClicks(&window->oFilter1(), "xbrowse");
    st.cAuthorFilter = "mia";
    Click(button);

    EXPECT_EQ(Collection().IndexOrd(), 5);
    EXPECT_TRUE(Grid().ShowsSortMark(5));
    EXPECT_FALSE(Grid().ShowsSortMark(1));
    EXPECT_NE(Grid().GroupHeaderText().find("Tag : AUTHOR    Order : 5    saved : 5"),
              std::string::npos)
        << Grid().GroupHeaderText();
    EXPECT_EQ(Grid().Column(5).colors(), (kit::GridColors{0, velmo::SlotColor(st.aVal, 32)}));
    std::vector<std::string> authors;
    kit::GridSource& rows = *Grid().Source();
    const uint64_t here = rows.Bookmark();
    for (long row = 1; row <= rows.RowCount(); ++row) {
      rows.GoToRow(row);
      authors.push_back(TrimRight(rows.Cell(5)));
    }
    rows.GoToBookmark(here);
    EXPECT_TRUE(std::is_sorted(authors.begin(), authors.end()));
    EXPECT_GE(authors.size(), 2u);

    dbf::Area& a = Collection();
    EXPECT_EQ(st.cCurTopic, velmo::TrimBoth(a.GetC("TOPIC")));
    EXPECT_EQ(window->oTopic().GetText(), st.cCurTopic);
    EXPECT_EQ(TrimRight(window->oFilter1().text().toStdString()),
              TrimRight(st.cFilter1.substr(0, 12)));
  }
}

// The seek bar names the row its search found: a command that moves the
// grid to another row takes the text away, one that stays keeps it.
TEST_F(ButtonsTest, ACommandThatMovesTheGridClearsTheSeekBar) {
  PrepareSettings({{"NORDER1", 5.0}});  // by author: alice, alice, bob
  StartWired(ThreeTopics());
  ASSERT_EQ(Grid().GetSeekMode(), kit::Grid::SeekMode::SeekBar);
  Type("bo");
  ASSERT_EQ(Grid().SeekText(), "bo");
  ASSERT_EQ(Grid().Source()->CurrentRow(), 3);
  Click(6);  // a rating: the grid stays on its row
  EXPECT_EQ(Grid().SeekText(), "bo");
  Click(13);  // the marking: the collection goes back to its first row
  EXPECT_EQ(Grid().Source()->CurrentRow(), 1);
  EXPECT_EQ(Grid().SeekText(), "");
}

TEST_F(ButtonsTest, TakeRangeCopiesTheProposalAndShowsIt) {
  StartWired(ThreeTopics());
  st.nNextFrom = 500;
  st.nNextTo = 600;
  // Starts at a mode other than the expected 2, so the check shows that the button sets it.
  st.nImportMode = 3;
  Click(16);
  EXPECT_EQ(st.nTopicFrom, 500);
  EXPECT_EQ(st.nTopicTo, 600);
  EXPECT_EQ(st.nImportMode, 2);
  EXPECT_EQ(window->oFirst().text().trimmed().toStdString(), "500");
  EXPECT_EQ(window->oLast().text().trimmed().toStdString(), "600");
}

TEST_F(ButtonsTest, ShowTopicAndBoardListOpenTheirAddresses) {
  StartWired(ThreeTopics());
  Click(20);
  st.nBoard = 3;
  Click(21);
  st.nBoard = 0;  // no board chosen: the address opened last
  Click(21);
  const std::string list = "http://" + server.Host() + "/viewforum.php?f=20";
  EXPECT_EQ(sys.opened,
            (std::vector<std::string>{"http://localhost/viewtopic.php?f=3&t=101", list, list}));
}

TEST_F(ButtonsTest, ExportWritesTheFileAndStartsTheEditorWithItsPath) {
  StartWired(ThreeTopics(), [&] { st.cEditorCmd = "\"my editor\" -n"; });
  st.cEditorCmd = "\"my editor\" -n";
  Click(2);
  const std::string file = dir + "EXPORT/T_101.PRG";
  // The quotes keep "my editor" together as the program name; the rest of the command and then the
  // file path become its arguments.
  EXPECT_EQ(sys.started, (std::vector<std::string>{"normal|my editor|-n|" + file}));
  const std::string bytes = mainwintest::ReadBytes(file);
  // The topic stands as a comment on the first line, nine characters with its line end, and the
  // file closes with the DOS end-of-file character.
  EXPECT_EQ(bytes.substr(0, 9), "// Grid\r\n");
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_NE(bytes.find("uses XBrowse here"), std::string::npos);
}

TEST_F(ButtonsTest, ReindexSavesErasesTheIndexesAndStartsTheRestartProgramHidden) {
  StartWired(ThreeTopics());
  st.cFilter1 = mainwintest::Padded("saved", 20);
  // Called directly and not by a click: quitting throws here, and an exception must not travel
  // through Qt's signal handling.
  EXPECT_THROW(commands->Reindex(), testsupport::QuitCalled);
  // The window handle is passed as text padded on the left to ten characters, here four blanks and
  // six digits.
  EXPECT_EQ(sys.started,
            (std::vector<std::string>{"hidden|" + dir + "restart|Velmo.exe|    123456"}));
  for (int n = 1; n <= 7; ++n)
    EXPECT_FALSE(os::FindNoCase(dir, "Samples" + std::to_string(n) + ".cdx")) << n;
  EXPECT_EQ(TrimRight(SettingText(store::CollectionField("CTFILTER1", 1))), "saved");
}

}  // namespace
}  // namespace wiringtest
