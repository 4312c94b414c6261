// The retry-and-ask routines against a second real process that holds the
// table or the record, with the waits on an injected clock.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "network/net.h"
#include "tests/support/fakes.h"
#include "tests/support/table_holder.h"
#include "tests/support/tables_test.h"

namespace {

using testsupport::FakeClock;
using testsupport::FakeSystem;
using testsupport::FakeUi;
using testsupport::QuitCalled;
using testsupport::TellParent;

// args: the table, a record. Another copy that opens the table shared, says
// the record's LIKE and whether it could lock the record ("1 locked").
VELMO_CHILD(read_record) {
  // An exception ends the child with code 2 and a reason on stderr, so the parent's check that
  // Wait() gives 0 fails instead of the test blaming the table's contents.
  try {
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", args.at(0), "SEEN", true);
    // A refused open still exits with 0. The parent notices it because "neterr" matches none of
    // the texts it compares with.
    if (db.NetErr()) {
      TellParent("neterr");
      return 0;
    }
    dbf::Area& a = db.Current();
    a.DbGoto(static_cast<uint32_t>(std::stoul(args.at(1))));
    std::ostringstream said;
    // The value is read before the lock is tried and without needing it, so a record held
    // elsewhere still yields its contents, as in "0 refused".
    said << a.GetN("LIKE") << (a.RLock() ? " locked" : " refused");
    TellParent(said.str());
    db.DbCloseAll();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "read_record: " << e.what() << "\n";
    return 2;
  }
}

// LIKE is one digit wide, so the values the tests write to it stay within 0 to 9.
const std::vector<dbf::FieldDef> kFields = {
    {"TOPICNO", 'N', 6, 0}, {"AUTHOR", 'C', 40, 0}, {"LIKE", 'N', 1, 0}, {"CODE", 'M', 10, 0}};

// The table has its name from the base's folder, which is ready by then because a base is
// constructed before the members of the derived struct.
struct NetFixture : testsupport::TablesTest {
  std::string file = dir + "SAMPLES1.DBF";
  std::unique_ptr<testsupport::TableHolder> holder;

  // Writes ten records with TOPICNO 1 to 10 and LIKE 1 on odd ones, 0 on even ones. Records 2, 5
  // and 9 are marked deleted, which leaves seven for a pack to keep.
  void SetUp() override {
    dbf::WorkAreas maker;
    maker.DbCreate(file, kFields);
    for (int i = 1; i <= 10; ++i) {
      maker.Current().DbAppend();
      maker.Current().FieldPut("TOPICNO", double(i));
      maker.Current().FieldPut("LIKE", double(i % 2));
      if (i == 2 || i == 5 || i == 9) maker.Current().DbDelete();
    }
    // The maker must let go of the table here, or a holder that opens it exclusively would be
    // refused.
    maker.DbCloseAll();
  }

  // Starts a second process on the table. Any mode other than "shared" means exclusive, and `lock`
  // makes the holder lock record 1 as well.
  void Hold(const std::string& mode, bool lock = false) {
    holder = std::make_unique<testsupport::TableHolder>(
        file, testsupport::TableHolder::Hold{mode == "shared", lock ? 1u : 0u});
    // Waiting for the holder's word ensures that the conflict exists before the test makes its
    // first try.
    ASSERT_EQ(holder->said(), lock ? "locked" : "open");
  }
  void Release() {
    // A second call does nothing, so a test may end with Release() even when the clock's hook has
    // already let the holder go.
    if (!holder) return;
    ASSERT_TRUE(holder->LetGo());
    // Waiting for the process to end, not just telling it to let go, means its locks are gone
    // before the next try.
    EXPECT_EQ(holder->Wait(), 0);
    holder.reset();
  }
  // Releases the holder once the injected clock has passed `seconds`.
  void ReleaseAfter(double seconds) {
    const double start = clock.now;
    // The hook runs from within the routine's own sleeps, so the release falls between two tries
    // without any real time passing. `start` is copied because the clock moves on, and the check
    // of `holder` keeps later sleeps from releasing twice.
    clock.onSleep = [this, start, seconds](double now) {
      if (holder && now - start >= seconds) Release();
    };
  }
  // Another copy holds record 1 and lets it go as `releaseAfter` says (0 at
  // once, > 0 after that many seconds, < 0 never); this copy opens the table
  // and stands on record 1.
  void OnRecordOneHeldElsewhere(double releaseAfter) {
    // The holder opens the table shared, so its record lock does not stand in the way of the
    // NET_USE below, which succeeds without sleeping. Seconds given to ReleaseAfter therefore
    // count from the start of the routine under test.
    Hold("shared", true);
    if (releaseAfter == 0)
      Release();
    else if (releaseAfter > 0)
      ReleaseAfter(releaseAfter);
    ASSERT_TRUE(net::NET_USE(env, file, "SAMPLES1", 3, 3, true));
    db.Current().DbGoto(1);
  }
};

TEST_F(NetFixture, OpenAtFirstTryShowsNothing) {
  EXPECT_TRUE(net::NET_USE(env, file, "SAMPLES1", 3, 3, true));
  EXPECT_EQ(db.Dbf(), "SAMPLES1");
  EXPECT_EQ(db.Current().IndexOrd(), 0);
  EXPECT_TRUE(ui.log.empty());
}

TEST_F(NetFixture, MissingFileEndsTheProgramWithEveryTableClosed) {
  ASSERT_TRUE(net::NET_USE(env, file, "SAMPLES1", 3, 3, true));
  const std::string missing = dir + "Nothere.dbf";
  EXPECT_THROW(net::NET_USE(env, missing, "X", 3, 3, true), QuitCalled);
  // The whole log is compared: a missing file brings one alert, with no question and no waiting
  // box.
  EXPECT_EQ(ui.log,
            (std::vector<std::string>{"alert|Attention !|File -> " + missing + " is missing !"}));
  EXPECT_EQ(db.Find("SAMPLES1"), nullptr);
}

TEST_F(NetFixture, ExclusiveOpenAgainstASharedCopyAsksAtOnceThenRetriesACycle) {
  Hold("shared");
  // The first answer starts a cycle of retries, the second ends the program.
  ui.answers = {true, false};
  EXPECT_THROW(net::NET_USE(env, file, "SAMPLES1", 3, 3, false), QuitCalled);
  const std::string question = "yesno|Network-error -> tester !|Open EXCLUSIVE  of " +
                               net::Upper(file) + " not possible ! try again ?";
  EXPECT_EQ(ui.Only("yesno"), (std::vector<std::string>{question, question}));
  EXPECT_EQ(ui.Only("meter|"),
            (std::vector<std::string>{"meter|Please, wait|rest trials : 2. trial...",
                                      "meter|Please, wait|rest trials : 1. trial..."}));
  EXPECT_EQ(ui.Only("meter.set"), (std::vector<std::string>{"meter.set|2", "meter.set|1"}));
  EXPECT_EQ(ui.Only("meter.total"), (std::vector<std::string>{"meter.total|3", "meter.total|3"}));
  // Three tries have two waits between them, and 2 x 3 s makes 6 s. The first question came before
  // any wait.
  EXPECT_NEAR(clock.slept, 6.0, 1e-6);
  Release();
}

TEST_F(NetFixture, OpenSucceedsOnceTheOtherCopyLetsGo) {
  Hold("exclusive");
  ui.answers = {true};
  // The question comes at 0 s, then the boxes run from 0 to 3 s and from 3 to 6 s. The holder goes
  // once 4 s have passed, within the second box, so no second question follows.
  ReleaseAfter(4);
  EXPECT_TRUE(net::NET_USE(env, file, "SAMPLES1", 3, 3, true));
  EXPECT_EQ(ui.Only("yesno").size(), 1u);
  EXPECT_EQ(ui.Only("meter|").size(), 2u);
  EXPECT_EQ(db.Dbf(), "SAMPLES1");
}

TEST_F(NetFixture, OneTryAndNoWaitRetryWithoutABox) {
  Hold("exclusive");
  // With a single try there is nothing to wait between, so each yes leads straight to the next
  // question: yes, yes, no makes three.
  ui.answers = {true, true, false};
  EXPECT_THROW(net::NET_USE(env, file, "SAMPLES1", 1, 3, true), QuitCalled);
  EXPECT_EQ(ui.Only("yesno").size(), 3u);
  EXPECT_TRUE(ui.Only("meter").empty());
  ui.log.clear();
  ui.answers = {true, false};
  EXPECT_THROW(net::NET_USE(env, file, "SAMPLES1", 3, 0, true), QuitCalled);
  EXPECT_EQ(ui.Only("yesno").size(), 2u);
  EXPECT_TRUE(ui.Only("meter").empty());
  // The sum covers both halves of the test, the single try and the wait of 0 s.
  EXPECT_NEAR(clock.slept, 0.0, 1e-6);
  Release();
}

TEST_F(NetFixture, WaitCountsSteadySecondsAcrossMidnight) {
  // The steady clock never jumps back, whatever the time of day.
  clock.now = 86399.0;
  // Three seconds from 86399 end at 86402, past the 86400 seconds of a day. A time of day would
  // have wrapped to 2 here and made the elapsed time negative.
  net::SHOW_WAIT(env, 2, 3, 3, ui);
  EXPECT_NEAR(clock.now, 86402.0, 1e-6);
}

struct LockCase {
  const char* name;
  double releaseAfter;  // < 0: never
  std::deque<bool> answers;
  bool result;
  int boxes;
  int questions;
  // An empty text means that no alert may appear.
  const char* giveUp;
};

class LockCycles : public NetFixture, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockCycles, RecordLockedByAnotherCopy) {
  const LockCase& c = GetParam();
  OnRecordOneHeldElsewhere(c.releaseAfter);
  // Set after the open, which asks nothing, so the answers all belong to the lock routine.
  ui.answers = c.answers;
  EXPECT_EQ(net::NET_RLOCK(env, 3, 3), c.result);
  EXPECT_EQ(int(ui.Only("meter|").size()), c.boxes);
  EXPECT_EQ(int(ui.Only("yesno").size()), c.questions);
  if (c.questions) {
    EXPECT_EQ(ui.Only("yesno")[0],
              "yesno|Network Error !|Not possible, to lock the record ! Try again ?");
  }
  if (*c.giveUp) {
    EXPECT_EQ(ui.Only("alert"),
              (std::vector<std::string>{std::string("alert|Attention !|") + c.giveUp}));
  } else {
    EXPECT_TRUE(ui.Only("alert").empty());
  }
  // The return value must agree with the real state of the lock, after giving up as well as after
  // success.
  EXPECT_EQ(db.Current().IsLocked(1), c.result);
  Release();
}

// With 3 tries 3 s apart, a cycle has two boxes and lasts 6 s. Freed at 4 s, the lock is won after
// box two. Freed at 7 s, it takes both boxes, a question answered yes, and a third box from 6 to 9
// s.
INSTANTIATE_TEST_SUITE_P(
    Net, LockCycles,
    ::testing::Values(LockCase{"free", 0, {}, true, 0, 0, ""},
                      LockCase{"fourSeconds", 4, {}, true, 2, 0, ""},
                      LockCase{"minuteNo", -1, {false}, false, 2, 1, "Files are not saved !!!"},
                      LockCase{"minuteYesThenFree", 7, {true}, true, 3, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetFixture, DeleteAndRecallAskWithTheirOwnTexts) {
  Hold("shared", true);
  ASSERT_TRUE(net::NET_USE(env, file, "Samples1", 3, 3, true));
  db.Current().DbGoto(1);
  // These two routines take the number of tries but no wait. No answers are queued, and each call
  // gives up after its one question.
  EXPECT_FALSE(net::NET_DELETE(env, 3));
  EXPECT_FALSE(net::NET_RECALL(env, 3));
  const std::string q =
      "yesno|Network-Error !|Not possible to delete a Record ofSAMPLES1 try again ?";
  EXPECT_EQ(ui.Only("yesno"), (std::vector<std::string>{q, q}));
  EXPECT_EQ(ui.Only("alert"),
            (std::vector<std::string>{"alert|Attention !|The Record is not deleted !!!",
                                      "alert|Attention !|The Record is not recalled !!!"}));
  EXPECT_NEAR(clock.slept, 12.0, 1e-6);  // 3 s between tries, always
  Release();
  db.Current().DbGoto(1);
  EXPECT_FALSE(db.Current().Deleted());
}

TEST_F(NetFixture, AppendLeavesTheNewRecordCurrentBlankAndLocked) {
  ASSERT_TRUE(net::NET_USE(env, file, "SAMPLES1", 3, 3, true));
  ASSERT_TRUE(net::NET_APPEND(env, 3, 3));
  dbf::Area& a = db.Current();
  EXPECT_EQ(a.RecNo(), 11u);
  EXPECT_TRUE(a.IsLocked(11));
  EXPECT_EQ(a.GetN("TOPICNO"), 0.0);
  // False is the result even though the lock is gone, as the next line shows, so it must not be
  // read as a failure to unlock.
  EXPECT_FALSE(net::NET_ULOCK(env));
  EXPECT_FALSE(a.IsLocked(11));
  db.DbSelectArea(5);  // an empty area is left alone
  EXPECT_FALSE(net::NET_ULOCK(env));
}

// What a second copy sees of `recno` once this one is done with it.
std::string SeenElsewhere(const std::string& file, uint32_t recno) {
  testsupport::Child reader("read_record", {file, std::to_string(recno)});
  std::string said = reader.ReadLine();
  // The reader may have locked the record itself. Once it has ended, that lock cannot disturb what
  // the test does next.
  EXPECT_EQ(reader.Wait(), 0);
  return said;
}

struct ChangeCase {
  const char* name;
  double releaseAfter;  // < 0: never
  std::deque<bool> answers;
  // Both the expected return value and whether the change was called at all.
  bool ran;
  int boxes;
  int questions;
};

class ChangeCycles : public NetFixture, public ::testing::WithParamInterface<ChangeCase> {};

// Record 1 holds LIKE 1; the change writes 7.
TEST_P(ChangeCycles, ChangeRunsOnlyUnderTheLockAndIsCommittedAndLetGo) {
  const ChangeCase& c = GetParam();
  OnRecordOneHeldElsewhere(c.releaseAfter);
  dbf::Area& a = db.Current();
  ui.answers = c.answers;
  int runs = 0;
  EXPECT_EQ(net::NET_CHANGE(env, 3, 3,
                            [&](dbf::Area& r) {
                              ++runs;
                              EXPECT_EQ(&r, &a);
                              EXPECT_TRUE(r.IsLocked(1));
                              r.FieldPut("LIKE", 7.0);
                            }),
            c.ran);
  EXPECT_EQ(runs, c.ran ? 1 : 0);
  EXPECT_EQ(int(ui.Only("meter|").size()), c.boxes);
  EXPECT_EQ(int(ui.Only("yesno").size()), c.questions);
  EXPECT_EQ(ui.Only("alert").size(), c.ran ? 0u : 1u);
  EXPECT_FALSE(a.IsLocked(1));
  // Must come before the second look: when the holder never lets go by itself, the reader would
  // otherwise report "1 refused".
  Release();
  // Seen by another copy while this one still has the table open, and free
  // for it to lock.
  EXPECT_EQ(SeenElsewhere(file, 1), c.ran ? "7 locked" : "1 locked");
}

INSTANTIATE_TEST_SUITE_P(Net, ChangeCycles,
                         ::testing::Values(ChangeCase{"free", 0, {}, true, 0, 0},
                                           ChangeCase{"fourSeconds", 4, {}, true, 2, 0},
                                           ChangeCase{"minuteNo", -1, {false}, false, 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetFixture, ChangeAfterAnAppendKeepsTheAppendLockUntilTheCommit) {
  ASSERT_TRUE(net::NET_USE(env, file, "SAMPLES1", 3, 3, true));
  ASSERT_TRUE(net::NET_APPEND(env, 3, 3));
  dbf::Area& a = db.Current();
  // The new record stays locked throughout: another copy cannot take it
  // between the append and the change.
  EXPECT_EQ(SeenElsewhere(file, 11), "0 refused");
  EXPECT_TRUE(net::NET_CHANGE(env, 3, 3, [&](dbf::Area& r) {
    EXPECT_EQ(SeenElsewhere(file, 11), "0 refused");
    r.FieldPut("LIKE", 5.0);
  }));
  // Locking a record this copy already holds from the append costs no retry, box or question.
  EXPECT_TRUE(ui.log.empty());
  EXPECT_FALSE(a.IsLocked(11));
  EXPECT_EQ(SeenElsewhere(file, 11), "5 locked");
}

// Pack and zap reopen the table exclusively in place and give it back shared
// in its former order.
TEST_F(NetFixture, PackKeepsLiveRecordsInOrderAndRestoresTheOrder) {
  ASSERT_TRUE(net::NET_USE(env, file, "SAMPLES1", 3, 3, true));
  // The last argument chooses a silent pack; with false the routine asks first and reports
  // afterwards.
  EXPECT_TRUE(net::NET_PACK(env, file, "SAMPLES1", 3, 3, true, true));
  dbf::Area& a = db.Current();
  EXPECT_TRUE(a.shared());
  EXPECT_EQ(db.Dbf(), "SAMPLES1");
  // Ten records less the deleted 2, 5 and 9.
  ASSERT_EQ(a.LastRec(), 7u);
  std::vector<double> topics;
  for (a.DbGoTop(); !a.Eof(); a.DbSkip()) topics.push_back(a.GetN("TOPICNO"));
  EXPECT_EQ(topics, (std::vector<double>{1, 3, 4, 6, 7, 8, 10}));
  EXPECT_TRUE(ui.log.empty());
}

TEST_F(NetFixture, ZapEmptiesAndReopensShared) {
  ASSERT_TRUE(net::NET_USE(env, file, "SAMPLES1", 3, 3, true));
  EXPECT_TRUE(net::NET_ZAP(env, file, "SAMPLES1", 3, 3, true, true));
  EXPECT_EQ(db.Current().LastRec(), 0u);
  EXPECT_TRUE(db.Current().shared());
}

TEST_F(NetFixture, PackRefusedWhileAnotherCopyHasTheTableLeavesItOpenShared) {
  Hold("shared");
  ASSERT_TRUE(net::NET_USE(env, file, "SAMPLES1", 3, 3, true));
  ui.answers = {false};
  EXPECT_FALSE(net::NET_PACK(env, file, "SAMPLES1", 3, 3, true, true));
  EXPECT_EQ(ui.Only("yesno").size(), 1u);
  EXPECT_NE(ui.Only("yesno")[0].find("|Open EXCLUSIVE  of "), std::string::npos);
  EXPECT_EQ(ui.Only("alert"),
            (std::vector<std::string>{"alert|Attention !|Error during Pack of File : " + file}));
  ASSERT_TRUE(db.Used());
  EXPECT_EQ(db.Dbf(), "SAMPLES1");
  // Still ten, since the count includes records marked deleted.
  EXPECT_EQ(db.Current().LastRec(), 10u);  // the other copy's file is untouched
  Release();
}

TEST_F(NetFixture, AskingPackConfirmsAndReports) {
  ASSERT_TRUE(net::NET_USE(env, file, "SAMPLES1", 3, 3, true));
  ui.answers = {false};
  EXPECT_FALSE(net::NET_PACK(env, file, "SAMPLES1", 3, 3, true, false));
  EXPECT_EQ(ui.log, (std::vector<std::string>{"yesno|DBF Pack !|Pack File : " + net::Upper(file),
                                              "alert|Attention !|Process canceled !"}));
  // The log keeps growing across calls, so it is emptied before the second run.
  ui.log.clear();
  ui.answers = {true};
  EXPECT_TRUE(net::NET_PACK(env, file, "SAMPLES1", 3, 3, true, false));
  EXPECT_EQ(ui.Only("run"),
            (std::vector<std::string>{"run|Please wait.......|Pack File :  " + net::Upper(file)}));
  EXPECT_EQ(ui.Only("wait"),
            (std::vector<std::string>{"wait|Attention !|File : " + file + "  Packed !|1.000000"}));
}

}  // namespace
