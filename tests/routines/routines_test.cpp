// Rating, deletion marks and marking on a real collection table, and the
// export file's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "store/store.h"
#include "tests/support/child.h"
#include "tests/support/fakes.h"
#include "tests/support/tables_test.h"
#include "velmo/commands.h"
#include "velmo/routines.h"

namespace {

using testsupport::FakeClock;
using testsupport::FakeSystem;
using testsupport::FakeUi;

// One record to be written by Fill; its place in the list, counted from 1, becomes its record
// number.
struct Row {
  double topic;
  double velmo;
  const char* author;
  double like;
  const char* code;
  bool deleted = false;
};

// Builds on the tables fixture, whose database, directory and environment the tests share with the
// state in st. A test calls Fill first, since the other helpers need SAMPLES1 to be open.
struct Collection : testsupport::TablesTest {
  velmo::MainState st;

  // Creates the table with its index tags, writes the rows, then closes it and opens it again
  // through NET_USE under the alias SAMPLES1, the name by which A() finds it.
  void Fill(const std::vector<Row>& rows) {
    st.C_PATH = dir;
    const std::string path = dir + "SAMPLES1.DBF";
    db.DbCreate(path, store::SampleFields());
    dbf::Area& a = db.Current();
    kit::FW_CDXCREATE(a, &store::CollectionTags());
    for (const auto& r : rows) {
      a.DbAppend();
      a.FieldPut("TOPICNO", r.topic);
      a.FieldPut("VELMO", r.velmo);
      a.FieldPut("AUTHOR", std::string(r.author));
      a.FieldPut("LIKE", r.like);
      a.FieldPut("CODE", std::string(r.code));
      // Deletion has two parts that can differ later: the T_DELETE value 2 and the record's own
      // deleted flag. A row given as deleted starts with both.
      if (r.deleted) {
        a.FieldPut("T_DELETE", 2.0);
        a.DbDelete();
      }
    }
    db.DbCloseAll();
    net::NET_USE(env, path, "SAMPLES1", 3, 3, true);
  }
  dbf::Area& A() { return db.Get("SAMPLES1"); }
  // "topic:like:tdelete:deleted:info1:info2" for every record in record order.
  std::vector<std::string> Dump() {
    dbf::Area& a = A();
    const int order = a.IndexOrd();
    // Order 0 is plain record order, so Dump()[0] is record 1 whichever tag was active. The order
    // is put back afterwards but the record position is not: the walk ends at end of file.
    a.DbSetOrder(0);
    std::vector<std::string> out;
    for (a.DbGoTop(); !a.Eof(); a.DbSkip())
      out.push_back(
          std::to_string(int(a.GetN("TOPICNO"))) + ":" + std::to_string(int(a.GetN("LIKE"))) + ":" +
          std::to_string(int(a.GetN("T_DELETE"))) + ":" + (a.Deleted() ? "D" : "-") + ":" +
          velmo::TrimRight(a.GetC("INFO1")) + ":" + velmo::TrimRight(a.GetC("INFO2")));
    a.DbSetOrder(order);
    return out;
  }
};

// Topics are out of order so that record order and topic order differ: topic 10 is record 2. The
// authors vary in case and length around "Ann", and the last row is already deleted.
const std::vector<Row> kRows = {
    {30, 1, "Ann", 0, "DEFINE WINDOW oWnd"},
    {10, 2, "Annette", 2, "local oDlg := dialog()"},
    {20, 3, "ann", 4, "nothing here"},
    {40, 1, "Bob", 0, "Window and Dialog", true},
};

TEST_F(Collection, MarkingModes) {
  // Mode 1 looks for the words in CODE, mode 2 matches the author, mode 3 does both and mode 4
  // resets LIKE to 0. A hit sets LIKE to 4 and T_DELETE to 0 but leaves the deleted flag, so topic
  // 40 goes from "0:2:D" to "4:0:D". Found words land in INFO1 and INFO2; an author hit leaves
  // these empty.
  struct Case {
    int mode;
    const char* f1;
    const char* f2;
    const char* author;
    // Blanks around a word do not count in the search: " window " hits "Window and Dialog", which
    // has none before it, though INFO1 keeps the leading blank. A blank word hits nothing, whereas
    // a blank author hits every record and "*.*" none.
    std::vector<std::string> expected;
  } cases[] = {
      {1, "", "   ", "", {"30:0:0:-::", "10:2:0:-::", "20:4:0:-::", "40:0:2:D::"}},
      {1,
       " window ",
       "",
       "",
       {"30:4:0:-: window:", "10:2:0:-::", "20:4:0:-::", "40:4:0:D: window:"}},
      {1,
       "window",
       "DIALOG",
       "",
       {"30:4:0:-:window:", "10:4:0:-::DIALOG", "20:4:0:-::", "40:4:0:D:window:DIALOG"}},
      {2, "window", "", "Ann", {"30:4:0:-::", "10:4:0:-::", "20:4:0:-::", "40:0:2:D::"}},
      {2, "", "", "  ", {"30:4:0:-::", "10:4:0:-::", "20:4:0:-::", "40:4:0:D::"}},
      {2, "", "", "*.*", {"30:0:0:-::", "10:2:0:-::", "20:4:0:-::", "40:0:2:D::"}},
      {3, "window", "zzz", "Ann", {"30:4:0:-:window:", "10:4:0:-::", "20:4:0:-::", "40:0:2:D::"}},
      {4, "", "", "", {"30:0:0:-::", "10:0:0:-::", "20:0:0:-::", "40:0:2:D::"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The files must be closed before their directory is removed. Each case needs a fresh table
    // because the marking before it has changed LIKE and the marks.
    db.DbCloseAll();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Fill(kRows);
    // Starting from order 5 makes the expected change to order 1 visible.
    A().DbSetOrder(5);
    st.cFilter1 = c.f1;
    st.cFilter2 = c.f2;
    st.cAuthorFilter = c.author;
    velmo::SET_TFILTER(env, st, c.mode);
    EXPECT_EQ(Dump(), c.expected);
    EXPECT_EQ(A().IndexOrd(), 1);
    A().DbSetOrder(1);
    A().DbGoTop();
    EXPECT_EQ(A().GetN("TOPICNO"), 10);
  }
}

TEST_F(Collection, LikeStepsAndDeletionToggles) {
  Fill(kRows);
  dbf::Area& a = A();
  a.DbGoto(1);
  st.cFilter1 = "first";
  st.cFilter2 = "a-word-longer-than-fifteen";
  std::vector<int> likes;
  // Six steps from 0 pass the wrap from 4 back to 0. Returning to record 1 keeps step and reading
  // on the same record wherever SET_LIKE leaves the area.
  for (int i = 0; i < 6; ++i) {
    velmo::SET_LIKE(env, st);
    a.DbGoto(1);
    likes.push_back(int(a.GetN("LIKE")));
  }
  EXPECT_EQ(likes, (std::vector<int>{1, 2, 3, 4, 0, 1}));
  // INFO2 holds 15 characters, so the longer word is cut rather than refused.
  EXPECT_EQ(a.GetC("INFO2"), "a-word-longer-t");

  velmo::SET_DEL(env, st);
  // Marking also drops the rating of 1 and both words, and the second toggle does not bring them
  // back.
  EXPECT_EQ(Dump()[0], "30:0:2:D::");
  a.DbGoto(1);  // the dump left the area at the end of file
  velmo::SET_DEL(env, st);
  EXPECT_EQ(Dump()[0], "30:0:0:-::");
}

TEST_F(Collection, MarkUnratedInDeletionOrderMarksThemAll) {
  std::vector<Row> rows;
  // Every third record is rated, 10 of 30, which leaves 20 for DEL_TFILTER to mark.
  for (int i = 1; i <= 30; ++i) rows.push_back({double(i), 1, "x", double(i % 3 == 0), "c"});
  Fill(rows);
  // In a deletion order a freshly marked record moves within the index during the walk, so simply
  // skipping to the next could miss some. The count below shows that none is missed.
  A().DbSetOrder(3);
  velmo::DEL_TFILTER(env, st);
  int marked = 0;
  for (const auto& r : Dump()) marked += r.find(":2:D:") != std::string::npos;
  EXPECT_EQ(marked, 20);
  velmo::T_UNDELETE(env, st);
  for (const auto& r : Dump()) EXPECT_NE(r.find(":0:-:"), std::string::npos) << r;
}

TEST_F(Collection, PackRemovesFlaggedRecordsAndKeepsTheOrder) {
  Fill(kRows);
  A().DbSetOrder(4);
  st.cFilter1 = "window";
  velmo::SET_TFILTER(env, st, 1);  // a hit clears the mark but not the flag
  // Needed again because SET_TFILTER leaves the table in order 1.
  A().DbSetOrder(4);
  // Topic 40 now has T_DELETE 0 but is still flagged, and it goes: packing follows the flag,
  // taking four records to three.
  ASSERT_TRUE(velmo::T_PACK(env, st));
  EXPECT_EQ(A().IndexOrd(), 4);
  EXPECT_EQ(A().LastRec(), 3u);
}

TEST_F(Collection, IncrementalFilterWords) {
  Fill(kRows);
  dbf::WorkAreas& w = db;
  w.DbSelectArea("SAMPLES1");
  // All words must occur, and the run of blanks between them counts as one gap. Just topic 40 has
  // both words, so deleted records are part of the result.
  EXPECT_TRUE(velmo::BRWFILTER(w, "window   dialog"));
  EXPECT_EQ(A().OrdKeyCount(), 1u);
  EXPECT_TRUE(velmo::BRWFILTER(w, "ANN"));
  EXPECT_EQ(A().OrdKeyCount(), 3u);
  // Quoted input is refused with false, while blank input is accepted and brings all four records
  // back.
  EXPECT_FALSE(velmo::BRWFILTER(w, "\"quoted\""));
  EXPECT_TRUE(velmo::BRWFILTER(w, "  "));
  EXPECT_EQ(A().OrdKeyCount(), 4u);
}

TEST_F(Collection, ExportFileBytes) {
  // Record 2 has a plain file name as its author and is exported under it. Record 3 has a path
  // there, so it falls back to "T_" and the topic number, which keeps the file inside the export
  // directory.
  Fill({{33507, 1, "someone", 0, "a\nb\r\nc\rd"},
        {5, 9, "TESTBRW.PRG", 0, ""},
        {6, 9, "../evil.prg", 0, ""}});
  dbf::Area& a = A();
  a.DbGoto(1);
  EXPECT_EQ(velmo::ExportFileName(a), "T_33507.PRG");
  a.DbGoto(2);
  EXPECT_EQ(velmo::ExportFileName(a), "TESTBRW.PRG");
  a.DbGoto(3);
  EXPECT_EQ(velmo::ExportFileName(a), "T_6.PRG");
  // Past the last record the topic number reads as 0.
  a.DbGoto(99);
  EXPECT_EQ(velmo::ExportFileName(a), "T_0.PRG");

  st.cCurTopic = "";
  st.cCurLink = "";
  st.cCurCode = "";
  EXPECT_EQ(velmo::ExportFileText(st), std::string("// \r\n// \r\n\r\n\x1A"));
  st.cCurTopic = "Title";
  st.cCurLink = "http://h/x  ";
  // The three kinds of line break each become one CR LF; the pair in the middle must not turn into
  // two. The closing 0x1A is the DOS end-of-file mark.
  st.cCurCode = "a\nb\r\nc\rd";
  EXPECT_EQ(velmo::ExportFileText(st), "// Title\r\n// http://h/x  \r\n\r\na\r\nb\r\nc\r\nd\x1A");
}

TEST(FoldedSearch, Cases) {
  EXPECT_TRUE(velmo::ContainsFolded("Define Window", "WINDOW"));
  // The match starts at the third w, so the search has to resume correctly after two partial
  // matches.
  EXPECT_TRUE(velmo::ContainsFolded("wwwindow", "WINDOW"));
  EXPECT_FALSE(velmo::ContainsFolded("windo", "WINDOW"));
  EXPECT_TRUE(velmo::ContainsFolded("x\xE9y", "X\xE9Y"));
  EXPECT_FALSE(velmo::ContainsFolded("x\xC9y", "X\xE9Y"));  // only ASCII folds
  EXPECT_TRUE(velmo::ContainsFolded("", ""));
}

}  // namespace

namespace {

// Notes which parts of the screen a command refreshes, and in what order.
struct RecordingView : velmo::CommandView {
  std::vector<std::string> log;
  void RefreshBrowse() override { log.push_back("browse"); }
  void RefreshCurrentRow() override { log.push_back("row"); }
  void ShowPanes() override { log.push_back("panes"); }
  void RefreshRange() override { log.push_back("range"); }
  void RefreshMode() override { log.push_back("mode"); }
};

TEST(SplitCommand, QuotesGroupBlanksSeparate) {
  EXPECT_EQ(velmo::SplitCommand("  gedit  --new-window "),
            (std::vector<std::string>{"gedit", "--new-window"}));
  // Quotes keep the blank inside the path, and an empty pair still yields an empty argument.
  EXPECT_EQ(velmo::SplitCommand("\"/opt/My Editor/ed\" -n \"\""),
            (std::vector<std::string>{"/opt/My Editor/ed", "-n", ""}));
  EXPECT_TRUE(velmo::SplitCommand("   ").empty());
}

TEST_F(Collection, ExportWritesTheFileAndStartsTheEditorWithItsPath) {
  Fill({{33507, 1, "someone", 0, "x"}});
  st.C_PATH2 = dir + "EXPORT/";
  std::filesystem::create_directory(st.C_PATH2);
  A().DbGoto(1);
  st.cCurTopic = "T";
  st.cCurLink = "L";
  // Shell text in the code must end up in the file and nowhere in the started command.
  st.cCurCode = "c;rm -rf /";
  // The trailing blanks must not become an argument; the file's path follows "-x" as an argument
  // of its own.
  st.cEditorCmd = "/usr/bin/editor -x" + std::string(20, ' ');
  velmo::CmdExport(env, st);
  const std::string path = st.C_PATH2 + "T_33507.PRG";
  EXPECT_EQ(sys.started, (std::vector<std::string>{"normal|/usr/bin/editor|-x|" + path}));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            std::string("// T\r\n// L\r\n\r\nc;rm -rf /\x1A"));
  sys.started.clear();
  st.cEditorCmd = std::string(50, ' ');
  velmo::CmdExport(env, st);
  EXPECT_TRUE(sys.started.empty());
  // The directory does not exist, so writing fails: one alert, and no editor is started on a
  // missing file.
  st.C_PATH2 = dir + "missing/";
  st.cEditorCmd = "ed";
  velmo::CmdExport(env, st);
  EXPECT_TRUE(sys.started.empty());
  EXPECT_EQ(ui.Only("alert").size(), 1u);
}

TEST_F(Collection, RatingButtonsChangeOnlyLike) {
  Fill(kRows);
  RecordingView view;
  A().DbGoto(2);
  velmo::CmdSetRating(env, st, view, 3);
  EXPECT_EQ(Dump()[1], "10:3:0:-::");
  // The record lock must be released, or others could not change the record.
  EXPECT_FALSE(A().IsLocked(2));
  EXPECT_EQ(view.log, (std::vector<std::string>{"row"}));
}

TEST_F(Collection, AfterAMarkingTheRowFollowsTheGrid) {
  Fill(kRows);
  RecordingView view;
  // The word hits topics 10 and 40, records 2 and 4.
  st.cFilter1 = "dialog";
  velmo::CmdMark(env, st, view, 1);
  EXPECT_EQ(ui.Only("run"),
            (std::vector<std::string>{"run|Please wait ...|Searching the topic-filter"}));
  EXPECT_EQ(st.cCurTopic, "");
  EXPECT_EQ(st.nCurRecNo, 2);  // topic 10, the first in topic order
  EXPECT_EQ(view.log, (std::vector<std::string>{"browse", "panes"}));
}

TEST_F(Collection, BoardListAndTopicOpenOnlyWebAddresses) {
  Fill(kRows);
  // Board 4 and board 0 lead to the same forum address.
  st.nBoard = 4;
  velmo::CmdBoardList(env, st, "example.test");
  st.nBoard = 0;
  velmo::CmdBoardList(env, st, "example.test");
  st.cCurLink = "  file:///etc/passwd ";
  velmo::CmdShowTopic(env, st);
  EXPECT_EQ(sys.opened, (std::vector<std::string>{"http://example.test/viewforum.php?f=23",
                                                  "http://example.test/viewforum.php?f=23",
                                                  "file:///etc/passwd"}));
}

TEST_F(Collection, TakeRangeSetsModeTwo) {
  RecordingView view;
  st.nNextFrom = 5;
  st.nNextTo = 9;
  // Starts at 3 so that the change to mode 2 shows.
  st.nImportMode = 3;
  velmo::CmdTakeRange(st, view);
  EXPECT_EQ(st.nTopicFrom, 5);
  EXPECT_EQ(st.nTopicTo, 9);
  EXPECT_EQ(st.nImportMode, 2);
}

}  // namespace
