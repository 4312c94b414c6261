// The board and folder import against a real local board and real folders:
// the exact addresses fetched, every field of every record written, the
// modes, the proposal and the question that stops a run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "import/http_pages.h"
#include "import/import.h"
#include "platform/kit/core/text_rules.h"
#include "store/store.h"
#include "tests/support/child.h"
#include "tests/support/fakes.h"
#include "tests/support/http_server.h"
#include "tests/support/tables_test.h"

namespace {

using testsupport::FakeClock;
using testsupport::FakeEventPump;
using testsupport::FakeSystem;
using testsupport::FakeUi;

// Records what the import draws instead of drawing it. Width and Height report what
// FakeView::CreateMeter last stored, so the import sees the size it asked for.
struct FakeMeter : imp::Meter {
  std::vector<std::string> log;
  void Set(int pos) override { log.push_back("set|" + std::to_string(pos)); }
  void Say(int row, int col, const std::string& text) override {
    log.push_back("say|" + std::to_string(row) + "|" + std::to_string(col) + "|" + text);
  }
  int Width() const override { return w; }
  int Height() const override { return h; }
  int w = 480, h = 40;
};

// Logs each call to the view as one string, in order. The single meter belongs to the view and is
// handed out by reference, so its log can still be read after EndMeter and would collect the
// entries of several runs.
struct FakeView : imp::View {
  FakeMeter meter;
  std::vector<std::string> log;
  imp::Meter& CreateMeter(int row, int col, int width, int height, int total) override {
    meter.w = width;
    meter.h = height;
    log.push_back("meter|" + std::to_string(row) + "|" + std::to_string(col) + "|" +
                  std::to_string(width) + "x" + std::to_string(height) + "|" +
                  std::to_string(total));
    return meter;
  }
  void EndMeter() override { log.push_back("endmeter"); }
  void RefreshBrowse() override { log.push_back("browse"); }
  void ShowCode(const std::string& c) override { log.push_back("code|" + c); }
  void ShowLink(const std::string& l) override { log.push_back("link|" + l); }
  void ShowTitle(const std::string& t) override { log.push_back("title|" + t); }
  void RefreshProposal() override { log.push_back("proposal"); }
  void RefreshMode() override { log.push_back("mode"); }
};

// A board topic page: posts of (author, date text, code blocks), pagination.
std::string TopicPage(int board, int topic, const std::string& title,
                      const std::vector<std::tuple<std::string, std::string, std::string>>& posts,
                      int pages = 1) {
  // Title, author, date and code go into the page unescaped, so a caller writes entities such as
  // &lt; itself when it wants the import to decode them. The page count appears only when above
  // one.
  std::string page = "<html><body><h2><a href=\"./viewtopic.php?f=" + std::to_string(board) +
                     "&amp;t=" + std::to_string(topic) + "\">" + title + "</a></h2>";
  if (pages > 1)
    page += "<div>Page <strong>1</strong> of <strong>" + std::to_string(pages) + "</strong></div>";
  for (const auto& [author, date, code] : posts) {
    page += "<p class=\"author\"><a href=\"./memberlist.php?mode=viewprofile&amp;u=7\">" + author +
            "</a> &raquo; " + date + "</p><div>" + code + "</div>";
  }
  return page + "</body></html>";
}

// Ties the import to a real HTTP client and a local board. The members are destroyed in reverse
// order, so client, which pages is built on, must stay declared before it, and cx after everything
// it is built from. Tests change st after SetUp and the import sees it, since the context shares
// st instead of copying it.
struct ImportFixture : testsupport::TablesTest {
  velmo::MainState st;
  FakeView view;
  FakeEventPump pump;
  testsupport::HttpServer server;
  http::CurlClient client;
  imp::HttpPages pages{client};
  std::unique_ptr<imp::Context> cx;

  void SetUp() override {
    st.C_PATH = dir;
    // The tables have to exist on disk before DBF_OPEN can open them. The author filter set at the
    // end lets every author through, so a test that wants filtering must replace it.
    store::CREATE_HELP(env, dir);
    store::CREATE_SYS(env, dir);
    store::DBF_OPEN(env, st, 1);
    cx = std::make_unique<imp::Context>(imp::Context{env, st, view, pump, pages, server.Host()});
    st.cAuthorFilter = "*.*";
  }
  // Builds the address the import is expected to request. The start part is left out for the first
  // page: T(102) has none, while T(102, 15) ends in &start=15.
  std::string T(int topic, int start = 0) {
    std::string t = "/viewtopic.php?f=3&t=" + std::to_string(topic);
    if (start) t += "&start=" + std::to_string(start);
    return t;
  }
  // Every record as "topic|velmo|date|author|topic|link|code" in record order.
  std::vector<std::string> Records() {
    dbf::Area& a = db.Get("SAMPLES1");
    const int order = a.IndexOrd();
    // Order 0 walks the records as they were appended, not by an index, so tests can check the
    // writing order. The order in force before is put back afterwards, so that looking does not
    // disturb the import.
    a.DbSetOrder(0);
    std::vector<std::string> out;
    for (a.DbGoTop(); !a.Eof(); a.DbSkip())
      out.push_back(std::to_string(int(a.GetN("TOPICNO"))) + "|" +
                    std::to_string(int(a.GetN("VELMO"))) + "|" + a.GetD("DATE").Dtos() + "|" +
                    kit::TrimRight(a.GetC("AUTHOR")) + "|" + kit::TrimRight(a.GetC("TOPIC")) + "|" +
                    kit::TrimRight(a.GetC("LINK")) + "|" + a.GetC("CODE"));
    a.DbSetOrder(order);
    return out;
  }
  // Adds a record with a rating in LIKE, which decides whether some modes keep it. The ASSERT
  // leaves only this helper, not the calling test.
  void AddRecord(double topic, double like) {
    dbf::Area& a = db.Get("SAMPLES1");
    db.DbSelectArea("SAMPLES1");
    ASSERT_TRUE(a.DbAppend());
    a.FieldPut("TOPICNO", topic);
    a.FieldPut("LIKE", like);
    a.DbUnlock();
  }
};

// Topics run from 102 down to 100, and the three pages of 102 are read in steps of 15 before
// moving on. The title comes from the first page and keeps its entities, while code is decoded and
// a br tag becomes a CR LF pair. Topic 101 names board 210, which is stored as code 5 and linked
// as board 21. Topic 100 answers with status 500, yet its block is stored.
TEST_F(ImportFixture, BoardRunFetchesTopicsDownwardsPageByPageAndStoresEveryBlock) {
  const std::string h = "http://" + server.Host();
  server.Page(T(102), TopicPage(23, 102, "Grid &amp; more",
                                {{"alice", "Mon Jan 05, 2015 10:23 am",
                                  "<code>a &lt; b<br />c</code><code>&#39;x&#39;</code>"},
                                 {"bob", "Tue Feb 03, 2015 1:00 pm", "<code>bob's</code>"}},
                                3));
  server.Page(T(102, 15),
              TopicPage(23, 102, "ignored", {{"carol", "Wed Mar 04, 2015", "<code>p2</code>"}}));
  server.Page(T(102, 30), TopicPage(23, 102, "ignored", {}));
  server.Page(T(101), TopicPage(210, 101, "Other", {{"dave", "", "<code>d</code>"}}));
  server.Serve(T(100),
               {.status = 500, .body = TopicPage(3, 100, "Err", {{"eve", "", "<code>e</code>"}})});
  st.nTopicFrom = 100;
  st.nTopicTo = 102;
  st.nRangeSize = 10;
  st.nImportMode = 2;
  imp::T_IMPORT(*cx, 1);
  EXPECT_EQ(server.Requests(),
            (std::vector<std::string>{T(102), T(102, 15), T(102, 30), T(101), T(100)}));
  const std::string l23 = h + "/viewtopic.php?f=23&t=102";
  EXPECT_EQ(Records(), (std::vector<std::string>{
                           "102|4|20150105|alice|Grid &amp; more|" + l23 + "|a < b\r\nc",
                           "102|4|20150105|alice|Grid &amp; more|" + l23 + "|'x'",
                           "102|4|20150203|bob|Grid &amp; more|" + l23 + "|bob's",
                           "102|4|20150304|carol|Grid &amp; more|" + l23 + "|p2",
                           "101|5|        |dave|Other|" + h + "/viewtopic.php?f=21&t=101|d",
                           "100|1|        |eve|Err|" + h + "/viewtopic.php?f=3&t=100|e",
                       }));
  // The next range is proposed right above the finished one: 102 + 1 = 103, and 103 + the range
  // size of 10 = 113. The mode falls back from 2 to 1 after the run.
  EXPECT_EQ(st.nNextFrom, 103);
  EXPECT_EQ(st.nNextTo, 113);
  EXPECT_EQ(st.nImportMode, 1);
  EXPECT_EQ(view.log.front(), "link|");
  EXPECT_EQ(view.log[1], "meter|350|680|480x40|3");
  EXPECT_EQ(view.meter.log[0], "set|1");
  EXPECT_EQ(view.meter.log[1], "say|13|40|" + h + T(102));
  EXPECT_EQ(view.log.back(), "endmeter");
}

TEST_F(ImportFixture, AuthorFilterAndModes) {
  server.Page(T(7), TopicPage(3, 7, "t",
                              {{"alice", "", "<code>1</code>"},
                               {"al", "", "<code>2</code>"},
                               {"bob", "", "<code>3</code>"},
                               {"x", "", "<code> \r\n</code><code>never</code>"}}));
  AddRecord(1, 0);
  AddRecord(2, 3);
  st.nTopicFrom = st.nTopicTo = 7;
  // The padding must not matter to the match. The author al passes as well because it is the
  // beginning of alice, whereas bob and x do not. Mode 2 removes the unrated record and keeps the
  // one rated 3.
  st.cAuthorFilter = "alice   ";
  // The last argument is a position counter this test does not need. The temporary lives until the
  // end of the statement, long enough for the call.
  imp::NEW_DBF1(*cx, 2, 7, 7, view.meter, *std::make_unique<int>(0));
  auto recs = Records();
  ASSERT_EQ(recs.size(), 3u);  // the rated record and the blocks of alice and "al"
  EXPECT_EQ(recs[0].substr(0, 2), "2|");
  EXPECT_NE(recs[1].find("|alice|"), std::string::npos);
  EXPECT_NE(recs[2].find("|al|"), std::string::npos);
}

// The range is given from high to low, so 10 to 20 is refused with an alert before anything is
// deleted. A board that cannot be reached must also leave the existing record in place, with a
// single alert.
TEST_F(ImportFixture, UpsideDownRangeAndDeadBoardDeleteNothing) {
  AddRecord(5, 0);
  int pos = 0;
  imp::NEW_DBF1(*cx, 1, 10, 20, view.meter, pos);
  EXPECT_EQ(ui.log, (std::vector<std::string>{"alert|Error on values !|10 < 20"}));
  cx->boardHost = "127.0.0.1:1";  // nothing listens there
  // Drops the alert of the first call, so that the count below covers the unreachable board only.
  ui.log.clear();
  imp::NEW_DBF1(*cx, 1, 20, 10, view.meter, pos);
  EXPECT_EQ(ui.Only("alert").size(), 1u);
  EXPECT_EQ(Records().size(), 1u);
}

// Enter does not cut a topic short: topic 3 is fetched, then the question comes, and the yes keeps
// topics 2 and 1 from being requested. The last key is then 'A' and no longer Enter.
TEST_F(ImportFixture, EnterAsksAfterTheTopicAndYesStops) {
  for (int t = 1; t <= 3; ++t)
    server.Page(T(t), TopicPage(3, t, "t", {{"a", "", "<code>c</code>"}}));
  pump.keys = {kit::kKeyEnter};
  ui.answers = {true};
  int pos = 0;
  imp::NEW_DBF1(*cx, 3, 3, 1, view.meter, pos);
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{T(3)}));
  EXPECT_EQ(ui.Only("yesno"), (std::vector<std::string>{"yesno|EXIT|Exit from sample collect ?"}));
  EXPECT_EQ(pump.lastKey, 'A');
}

// The extension matches in any case, but names sort by byte value, so the order is A.PRG, a.Prg,
// b.prg, locked.prg. The text file and the directory called dir.prg are skipped. The file name
// serves as both author and topic, and the search mask as the link.
TEST_F(ImportFixture, FolderImport) {
  const std::string src = testsupport::MakeTempDir("samples");
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(src + name, std::ios::binary) << bytes;
  };
  write("b.prg", "bee\x1A\x1A");
  write("A.PRG", "ay\r\n");
  write("a.Prg", "lower");
  write("notes.txt", "no");
  std::filesystem::create_directory(src + "dir.prg");
  write("locked.prg", "secret");
  chmod((src + "locked.prg").c_str(), 0);
  // Root can read a file whose mode is 0, so the test tries it instead of assuming failure. Where
  // it is unreadable, the file still gets a record, with empty code, and so its line ends in the
  // last separator.
  const bool rootCanRead = std::ifstream(src + "locked.prg").good();
  // Removes the closing slash and pads with blanks, as a fixed-width field would hold it. The
  // import has to trim the blanks and add the slash again to arrive at the expected mask.
  st.cSourceDir3 = src.substr(0, src.size() - 1) + "   ";
  st.nSourceDirNo = 3;
  imp::T_IMPORT(*cx, 2);
  auto recs = Records();
  ASSERT_EQ(recs.size(), 4u);
  const std::string mask = src + "*.prg";
  EXPECT_EQ(recs[0].substr(0, 5), "1|9|2");
  EXPECT_NE(recs[0].find("|A.PRG|A.PRG|" + mask + "|ay\r\n"), std::string::npos);
  EXPECT_NE(recs[1].find("|a.Prg|a.Prg|"), std::string::npos);
  EXPECT_NE(recs[2].find("|b.prg|b.prg|" + mask + "|bee\x1A"), std::string::npos);
  if (!rootCanRead) {
    EXPECT_EQ(recs[3].substr(recs[3].size() - 1), "|");
  }
  EXPECT_EQ(view.log[1], "meter|350|700|300x40|4");
  EXPECT_EQ(view.meter.log[1], "say|13|110|A.PRG");
}

// A folder that does not exist gives one alert, and the record already collected survives, so
// nothing is cleared before the folder is known to be there.
TEST_F(ImportFixture, MissingFolderLeavesTheCollection) {
  AddRecord(5, 0);
  st.cSourceDir1 = dir + "nothere";
  st.nSourceDirNo = 1;
  imp::T_IMPORT(*cx, 2);
  EXPECT_EQ(ui.Only("alert").size(), 1u);
  EXPECT_EQ(Records().size(), 1u);
}

// Although the range runs from 7 down to 1, the run ends after five topics, 7 to 3. Unlike
// NEW_DBF1 it ignores the author filter, so someone is stored although the filter says nobody.
TEST_F(ImportFixture, OlderBoardImportReadsFiveTopicsWholePagesWithoutFilter) {
  for (int t = 1; t <= 7; ++t)
    server.Page(T(t), TopicPage(3, t, "t", {{"someone", "", "<code>c</code>"}}));
  AddRecord(5, 4);  // rated, and deleted all the same
  st.cAuthorFilter = "nobody";
  // This flag is shared by the whole program, not kept in the context. It is raised first so that
  // the check at the end proves the import lowers it.
  imp::LREFRESH = true;
  imp::NEW_DBF3(*cx, 7, 1);
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{T(7), T(6), T(5), T(4), T(3)}));
  const auto recs = Records();
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_NE(recs[0].find("|someone|t|"), std::string::npos);
  EXPECT_NE(recs[0].find("|<html>"), std::string::npos);  // the whole page as the code
  EXPECT_EQ(ui.Only("run").size(), 5u);
  EXPECT_EQ(
      ui.Only("run")[0],
      "run|READING VELMO PAGE ( BREAK = key RETURN )  to File ==> SAMPLES1|" + server.Url(T(7)));
  EXPECT_FALSE(imp::LREFRESH);
}

// Only the leading digits decide: 35 counts as 3, and 210 as 21. An empty or unlisted board gets
// code 6, for which links fall back to board 3.
TEST(BoardCodes, ByTheirBeginning) {
  EXPECT_EQ(imp::BoardCode("3"), 1);
  EXPECT_EQ(imp::BoardCode("35"), 1);
  EXPECT_EQ(imp::BoardCode("6"), 2);
  EXPECT_EQ(imp::BoardCode("20"), 3);
  EXPECT_EQ(imp::BoardCode("23"), 4);
  EXPECT_EQ(imp::BoardCode("21"), 5);
  EXPECT_EQ(imp::BoardCode("210"), 5);
  EXPECT_EQ(imp::BoardCode(""), 6);
  EXPECT_EQ(imp::BoardCode("99"), 6);
  EXPECT_EQ(imp::BoardNumber(0), 3);
  EXPECT_EQ(imp::BoardNumber(4), 23);
  EXPECT_EQ(imp::LinkBoardNumber(6), 3);
}

}  // namespace
