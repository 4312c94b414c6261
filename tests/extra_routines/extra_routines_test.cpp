// The browser's remaining routines: the highlighted RTF document, the
// coloured word, the board-import button's picture and flag, and the
// stepping of a topic's board code with its link.
#include <gtest/gtest.h>

#include "store/store.h"
#include "tests/support/child.h"
#include "tests/support/fakes.h"
#include "tests/support/table_holder.h"
#include "tests/support/tables_test.h"
#include "velmo/extra_routines.h"
#include "velmo/routines.h"

namespace {

using testsupport::FakeClock;
using testsupport::FakeSystem;
using testsupport::FakeUi;

// Every expected document below is this text, the memo and a closing brace. The colour table
// starts with a bare semicolon, which leaves entry 0 as the default colour, so red is entry 1 and
// \highlight1 selects it. Reordering the colours would change what the highlight looks like
// without changing the inserted words.
const std::string kHead =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang3082{\\fonttbl{\\f0\\fnil\\fcharset0 "
    "Tahoma;}}{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue0;\\red128\\green64\\blue64;"
    "\\red0\\green0\\blue128;}\\viewkind4\\uc1\\pard\\fs20";

TEST(ShowMemo, BuildsTheDocumentAndHighlightsEveryOccurrence) {
  // An empty memo still puts one blank before the closing brace; a memo with text gets none.
  EXPECT_EQ(velmo::SHOWMEMO("", "x", ""), kHead + " }");
  EXPECT_EQ(velmo::SHOWMEMO("no hit", "zz", ""), kHead + "no hit}");
  // The match is case-sensitive: "Dialog" stays plain and only "dialog" is wrapped, unlike
  // SHOW_COLOR below, which ignores case.
  EXPECT_EQ(velmo::SHOWMEMO("a Dialog and a dialog", "dialog", ""),
            kHead + "a Dialog and a \\highlight1dialog\\highlight0}");
  EXPECT_EQ(velmo::SHOWMEMO("ab ab", "ab", ""),
            kHead + "\\highlight1ab\\highlight0 \\highlight1ab\\highlight0}");
  // An empty search word counts as no match, so the text comes back unmarked.
  EXPECT_EQ(velmo::SHOWMEMO("text", "", ""), kHead + "text}");
  // The whole document is searched, its own control words too.
  const std::string doc = velmo::SHOWMEMO("plain", "ansi", "");
  // The mark goes in after the backslash of \ansi, hence the two backslashes in a row. The second
  // hit is the front of \ansicpg1252: matches need not be whole words.
  const std::string start =
      "{\\rtf1\\\\highlight1ansi\\highlight0\\\\highlight1ansi\\highlight0cpg1252\\deff0";
  EXPECT_EQ(doc.substr(0, start.size()), start);
}

// Writes each call down as from+count:colour, so a case can also state that no call was made.
struct RecordingPane : velmo::ColourPane {
  std::vector<std::string> calls;
  void ColourRange(int from, int count, std::uint32_t colour) override {
    calls.push_back(std::to_string(from) + "+" + std::to_string(count) + ":" +
                    std::to_string(colour));
  }
};

TEST(ShowColor, ColoursTheFirstOccurrenceIgnoringCase) {
  struct Case {
    const char* text;
    const char* word;
    std::vector<std::string> calls;
  };
  // Positions count from 1 and the word is trimmed before the search: "Define " takes 7
  // characters, so DIALOG starts at 8, and "  dialog " has 6 characters left. The later "dialog"
  // gets no call. A word that is empty or all blanks colours nothing.
  const Case cases[] = {
      {"Define DIALOG oDlg dialog", "  dialog ", {"8+6:255"}},
      {"window", "Window", {"1+6:255"}},
      {"window", "door", {}},
      {"window", "", {}},
      {"window", "   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + "/" + c.word);
    RecordingPane pane;
    velmo::SHOW_COLOR(pane, c.text, c.word);
    EXPECT_EQ(pane.calls, c.calls);
  }
}

struct Tables : testsupport::TablesTest {
  velmo::MainState st;
};

// Both kinds of call go into one list, so the tests also check that the picture is set before the
// button is redrawn.
struct RecordingButtons : velmo::ButtonPictures {
  std::vector<std::string> calls;
  void SetButtonBitmap(int button, const std::string& file) override {
    calls.push_back(std::to_string(button) + "=" + file);
  }
  void RedrawButton(int button) override { calls.push_back("redraw " + std::to_string(button)); }
};

TEST_F(Tables, BtnImageTurnsTheFlagOverAndStoresIt) {
  store::CREATE_SYS(env, dir);
  RecordingButtons buttons;
  // The argument is the flag as it stands and the result is its opposite: true gives false with
  // Red.bmp, false gives true with Green.bmp.
  EXPECT_FALSE(velmo::BTN_IMAGE(buttons, true, db, "/img/"));
  EXPECT_FALSE(db.Get("SYSTEM").GetL("LVELMOUPD"));
  EXPECT_TRUE(velmo::BTN_IMAGE(buttons, false, db, "/img/"));
  EXPECT_TRUE(db.Get("SYSTEM").GetL("LVELMOUPD"));
  EXPECT_EQ(buttons.calls, (std::vector<std::string>{"17=/img/Red.bmp", "redraw 17",
                                                     "17=/img/Green.bmp", "redraw 17"}));
  EXPECT_EQ(db.Dbf(), "SYSTEM");

  // Locked by another copy: the picture changes, the record does not.
  testsupport::TableHolder holder(dir + "SYSTEM.DBF", {.record = 1});
  // Waiting for this word makes sure the record is locked before BTN_IMAGE tries it.
  ASSERT_EQ(holder.said(), "locked");
  EXPECT_FALSE(velmo::BTN_IMAGE(buttons, true, db, "/img/"));
  // The stored flag is still true from the second call, although the call just made returned
  // false.
  EXPECT_TRUE(db.Get("SYSTEM").GetL("LVELMOUPD"));
  EXPECT_EQ(buttons.calls.back(), "redraw 17");
  // A failed lock is silent here, while SET_VELMO reports one to the user.
  EXPECT_TRUE(ui.log.empty());
  EXPECT_TRUE(holder.LetGo());
  EXPECT_EQ(holder.Wait(), 0);
}

struct SetVelmo : Tables {
  const std::string kOldLink = "http://old/link";
  // Makes a one-record table, then closes it and opens it again in shared mode under the alias
  // Code() reads, standing on that record.
  void Topic(double code) {
    db.DbCreate(dir + "SAMPLES1.DBF", store::SampleFields());
    db.Current().DbAppend();
    db.Current().FieldPut("TOPICNO", 33507.0);
    db.Current().FieldPut("VELMO", code);
    db.Current().FieldPut("LINK", kOldLink);
    db.DbCloseAll();
    db.DbUseArea(true, "DBFCDX", dir + "SAMPLES1.DBF", "SAMPLES1", true);
    db.Current().DbGoTop();
  }
  int Code() { return int(db.Get("SAMPLES1").GetN("VELMO")); }
};

TEST_F(SetVelmo, StepsTheBoardCodeAndRebuildsTheLink) {
  struct Case {
    int code, next;
    const char* link;  // with lUpdLinks; nullptr: the link stays
  };
  // Codes 1 to 6 form a ring, with 6 going back to 1; other codes stay as they are. The link
  // follows the new code, not the old one: 6 steps to 1 and gets f=3, and 5 steps to 6, which has
  // f=3 too. The t value is the record's TOPICNO.
  const Case cases[] = {
      {6, 1, "http://127.0.0.1:8080/viewtopic.php?f=3&t=33507"},
      {1, 2, "http://127.0.0.1:8080/viewtopic.php?f=6&t=33507"},
      {2, 3, "http://127.0.0.1:8080/viewtopic.php?f=20&t=33507"},
      {3, 4, "http://127.0.0.1:8080/viewtopic.php?f=23&t=33507"},
      {4, 5, "http://127.0.0.1:8080/viewtopic.php?f=21&t=33507"},
      {5, 6, "http://127.0.0.1:8080/viewtopic.php?f=3&t=33507"},
      {0, 0, nullptr},
      {7, 7, nullptr},
      {11, 11, nullptr},
  };
  for (const Case& c : cases) {
    for (bool upd : {false, true}) {
      SCOPED_TRACE(std::to_string(c.code) + (upd ? " with links" : ""));
      Topic(c.code);
      st.lUpdLinks = upd;
      const std::string link = velmo::SET_VELMO(env, st, "127.0.0.1:8080");
      EXPECT_EQ(Code(), c.next);
      // The link changes only when lUpdLinks is set and the code is in the ring; the code itself
      // steps either way.
      const std::string expected = upd && c.link ? c.link : kOldLink;
      EXPECT_EQ(velmo::TrimRight(link), expected);
      EXPECT_EQ(velmo::TrimRight(db.Get("SAMPLES1").GetC("LINK")), expected);
      // The record lock must be given back after each call, also when nothing was changed.
      EXPECT_FALSE(db.Get("SAMPLES1").IsLocked(1));
      // The next Topic() creates the same file again, so it has to be closed first.
      db.DbCloseAll();
    }
  }
}

TEST_F(SetVelmo, ALockThatCannotBeHadChangesNothing) {
  Topic(3);
  st.lUpdLinks = true;
  testsupport::TableHolder holder(dir + "SAMPLES1.DBF", {.record = 1});
  ASSERT_EQ(holder.said(), "locked");
  // With the record locked elsewhere, the old link is returned even though lUpdLinks is set, and
  // code 3 does not step to 4.
  EXPECT_EQ(velmo::TrimRight(velmo::SET_VELMO(env, st, "host")), kOldLink);
  EXPECT_EQ(Code(), 3);
  EXPECT_FALSE(ui.log.empty());  // the lock routine told the user
  EXPECT_TRUE(holder.LetGo());
  EXPECT_EQ(holder.Wait(), 0);
}

}  // namespace
