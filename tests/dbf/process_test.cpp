// Several real processes on one folder: shared and exclusive opens, record
// locks, concurrent appends, and changes seen by the other copy.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "tests/dbf/tables.h"
#include "tests/support/child.h"
#include "tests/support/network_folder.h"
#include "tests/support/table_holder.h"

namespace {

using testsupport::Child;
using testsupport::ReadParentLine;
using testsupport::TableHolder;
using testsupport::TellParent;

// Starts child processes that open the same table as the test and checks what each side may lock,
// write and see. A child body opens the table, reports by a line to its parent and mostly waits
// for a line back, so the test decides when the processes overlap. Exit codes carry a child's
// failure to Wait. Texts are computed from the owner, sequence or count stored beside them, so the
// test can work out what each record must hold. ProcFixture gives every test a new table of three
// records.
const std::vector<dbf::FieldDef> kFields = {{"OWNER", 'N', 3, 0},
                                            {"SEQ", 'N', 6, 0},
                                            {"COUNT", 'N', 10, 0},
                                            {"CHECK", 'C', 30, 0},
                                            {"NOTE", 'M', 10, 0}};

// Runs a child's body, turning an engine error into a message and code 1.
int Guarded(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::cerr << "child failed: " << e.what() << std::endl;
    // A parent waiting for a word such as "ready" gets this line instead, and its comparison fails
    // with the reason in view.
    TellParent(std::string("error ") + e.what());
    return 1;
  }
}

void Pause() {
  // Between 100 and 299 microseconds.
  std::this_thread::sleep_for(std::chrono::microseconds(100 + std::rand() % 200));
}

// Retries a refused lock or append as a busy copy would; one that is never
// granted fails the child instead of hanging the test.
bool Eventually(const std::function<bool()>& attempt) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The attempt comes before the look at the clock, so a lock that is free at once is taken
  // without a pause.
  while (!attempt()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pause();
  }
  return true;
}

// Waits for "go", then appends args[2] records owned by args[1].
VELMO_CHILD(dbf_append) {
  return Guarded([&] {
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", args[0], "T", true);
    dbf::Area& a = db.Current();
    const int owner = std::stoi(args[1]), count = std::stoi(args[2]);
    // Sent after the open, so that once every child has said it, the parent can start them
    // together and their appends overlap.
    TellParent("ready");
    ReadParentLine();
    for (int i = 1; i <= count; ++i) {
      if (!Eventually([&] { return a.DbAppend(); })) return 5;
      // The append leaves the new record locked by this area, so the fields can be written without
      // an RLock until DbUnlock.
      a.FieldPut("OWNER", double(owner));
      a.FieldPut("SEQ", double(i));
      a.FieldPut("NOTE", "from " + std::to_string(owner) + " #" + std::to_string(i));
      a.DbUnlock();
    }
    return 0;
  });
}

// Opens args[0] (args[1]: "shared" or "exclusive") as a copy of the program
// does, threads and all, reads record 2 and locks it, then waits to be killed.
VELMO_CHILD(dbf_killed) {
  return Guarded([&] {
    dbftest::RunThreadsAsACopyDoes();
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", args[0], "T", args[1] == "shared");
    if (db.NetErr()) return 2;
    db.Current().DbGoto(2);
    TellParent(db.Current().RLock() ? "locked" : "refused");
    // Keeps the table open and the record locked until the kill arrives.
    ReadParentLine();
    return 0;
  });
}

// Each command from the parent is one change of the table.
VELMO_CHILD(dbf_writer) {
  return Guarded([&] {
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", args[0], "T", true);
    dbf::Area& a = db.Current();
    TellParent("open");
    // An empty line ends the loop and the child returns 0.
    for (std::string cmd; !(cmd = ReadParentLine()).empty();) {
      if (cmd == "write") {
        a.DbGoto(1);
        if (!a.RLock()) return 2;
        a.FieldPut("CHECK", std::string("written by the child"));
        a.FieldPut("NOTE", std::string(500, 'c'));
        a.DbUnlock();
      } else if (cmd == "append") {
        if (!a.DbAppend()) return 3;
        a.FieldPut("SEQ", 77.0);
        a.DbUnlock();
      }
      // Sent after the unlock, so the parent looks at the table only when the change is complete.
      TellParent("done");
    }
    return 0;
  });
}

// Ties the text to COUNT, so fields from two different writes do not match. For 13 the product
// 102947 leaves 2944, giving "count=13;2944".
std::string CheckText(long count) {
  return "count=" + std::to_string(count) + ";" + std::to_string(count * 7919 % 100003);
}
// The length varies with the count, so rewrites need from one to three memo blocks. Count 1 gives
// "bb1", and count 150 gives "u150".
std::string NoteText(long count) {
  return std::string(size_t(count % 150) + 1, char('a' + count % 26)) + std::to_string(count);
}
// Used by the stress child to write and by the parent to check, so both must keep the same
// wording.
std::string AppendNote(int owner, int seq) {
  return "appended by " + std::to_string(owner) + " as " + std::to_string(seq);
}

// args: file, owner, cycles, counters. Each cycle locks one counter record,
// bumps it and rewrites its check text and memo; every fifth also appends.
VELMO_CHILD(dbf_stress) {
  return Guarded([&] {
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", args[0], "T", true);
    dbf::Area& a = db.Current();
    const int owner = std::stoi(args[1]), cycles = std::stoi(args[2]);
    const int counters = std::stoi(args[3]);
    // Seeded by process, so that copies refused at the same moment do not all retry in step.
    std::srand(static_cast<unsigned>(getpid()));
    TellParent("ready");
    ReadParentLine();
    int appended = 0;
    for (int i = 0; i < cycles; ++i) {
      // 7 leaves 1 when divided by 3, so with three counters each cycle moves on by one record.
      // Owner 1 visits records 2, 3, 1 and so on, and eight owners keep meeting on the same ones.
      a.DbGoto(static_cast<uint32_t>(1 + (i * 7 + owner) % counters));
      if (!Eventually([&] { return a.RLock(); })) return 5;
      // Must be read under the lock, which re-reads the record. A count read earlier could miss
      // another copy's increment, and writing it back plus one would lose that increment.
      const long count = static_cast<long>(a.GetN("COUNT"));
      // A torn write would show as a check text that does not match.
      std::string check = a.GetC("CHECK");
      while (!check.empty() && check.back() == ' ') check.pop_back();
      // A count of 0 is skipped because the fixture leaves CHECK blank until the first increment.
      if (count > 0 && check != CheckText(count)) return 4;
      a.FieldPut("COUNT", double(count + 1));
      a.FieldPut("CHECK", CheckText(count + 1));
      a.FieldPut("NOTE", NoteText(count + 1));
      a.DbUnlock();
      // True at i = 4, 9, 14 and so on, which makes cycles / 5 appends, the number the parent
      // expects.
      if (i % 5 == 4) {
        if (!Eventually([&] { return a.DbAppend(); })) return 6;
        // Raised only once the append is granted, so each owner's numbers run from 1 without gaps.
        ++appended;
        a.FieldPut("OWNER", double(owner));
        a.FieldPut("SEQ", double(appended));
        a.FieldPut("NOTE", AppendNote(owner, appended));
        a.DbUnlock();
      }
    }
    return 0;
  });
}

// Each test runs on a local folder and on a network folder.
struct ProcFixture : testsupport::FolderTest {
  ProcFixture() : FolderTest("proc") {}
  std::string file = dir + "SHARED.DBF";

  void SetUp() override {
    FolderTest::SetUp();
    // The base may have skipped the test for this kind of folder; no table is made then.
    if (IsSkipped()) return;
    // Local to SetUp, so the table is closed again before a test tries to open it exclusively.
    dbf::WorkAreas db;
    db.DbCreate(file, kFields);
    for (int i = 1; i <= 3; ++i) {
      db.Current().DbAppend();
      // OWNER, COUNT and CHECK stay blank; the stress test counts up from there as from 0.
      db.Current().FieldPut("SEQ", double(i));
      db.Current().FieldPut("NOTE", "start " + std::to_string(i));
    }
  }
};

TEST_P(ProcFixture, SharedAndExclusiveOpensExcludeEachOther) {
  dbf::WorkAreas db;
  {
    TableHolder holder(file, {.shared = false});
    ASSERT_EQ(holder.said(), "open");
    for (bool shared : {true, false}) {
      db.DbUseArea(true, "DBFCDX", file, "T", shared);
      EXPECT_TRUE(db.NetErr()) << shared;
      EXPECT_FALSE(db.Used());
    }
    EXPECT_TRUE(holder.LetGo());
    EXPECT_EQ(holder.Wait(), 0);
  }
  {
    TableHolder holder(file);
    ASSERT_EQ(holder.said(), "open");
    db.DbUseArea(true, "DBFCDX", file, "T", false);
    EXPECT_TRUE(db.NetErr());
    const std::string before = dbftest::ReadAll(file);
    // Creating a table over one that another copy has open must fail before it touches the file,
    // as the byte comparison shows.
    EXPECT_THROW(db.DbCreate(file, {{"X", 'C', 1, 0}}), dbf::DbError);
    EXPECT_EQ(dbftest::ReadAll(file), before);
    db.DbUseArea(true, "DBFCDX", file, "T", true);
    EXPECT_FALSE(db.NetErr());
    EXPECT_EQ(db.Current().LastRec(), 3u);
    // Our own shared open would stand in the way of the exclusive one below just as the holder's
    // would.
    db.DbCloseAll();
    EXPECT_TRUE(holder.LetGo());
    EXPECT_EQ(holder.Wait(), 0);
  }
  db.DbUseArea(true, "DBFCDX", file, "T", false);  // free again
  EXPECT_FALSE(db.NetErr());
  // The child sees our exclusive open.
  TableHolder late(file);
  // Refused at the open, this holder ends by itself with code 0 and needs no LetGo.
  EXPECT_EQ(late.said(), "neterr");
  EXPECT_EQ(late.Wait(), 0);
}

TEST_P(ProcFixture, RecordLockHeldByOneIsRefusedToTheOther) {
  TableHolder locker(file, {.record = 2});
  ASSERT_EQ(locker.said(), "locked");
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", file, "T", true);
  dbf::Area& a = db.Current();
  a.DbGoto(2);
  EXPECT_FALSE(a.RLock());
  EXPECT_FALSE(a.IsLocked(2));
  // In shared use a field can be written only under a lock, so the refused RLock has to stop the
  // write too.
  EXPECT_THROW(a.FieldPut("SEQ", 9.0), dbf::DbError);
  a.DbGoto(1);
  EXPECT_TRUE(a.RLock());  // other records stay free
  ASSERT_TRUE(a.DbAppend());
  EXPECT_EQ(a.RecNo(), 4u);
  EXPECT_FALSE(a.IsLocked(1));  // the append released it

  // Another child cannot lock the record we hold.
  TableHolder second(file, {.record = 4});
  // Record 4 is the one just appended here, still locked by the append.
  EXPECT_EQ(second.said(), "refused");
  EXPECT_EQ(second.Wait(), 0);

  EXPECT_TRUE(locker.LetGo());
  EXPECT_EQ(locker.Wait(), 0);
  a.DbGoto(2);
  EXPECT_TRUE(a.RLock());
}

TEST_P(ProcFixture, ACopyKilledLeavesNoMarkOrLockOnceItsEndIsReported) {
  for (const char* mode : {"shared", "exclusive"}) {
    {
      Child copy("dbf_killed", {file, mode});
      ASSERT_EQ(copy.ReadLine(), "locked") << mode;
      ::kill(copy.pid(), SIGKILL);
      // The end must be reported before the opens below, since the system drops a process's locks
      // as it ends. SIGKILL is 9, so the code is 137.
      ASSERT_EQ(copy.Wait(), 128 + SIGKILL) << mode;
    }
    dbf::WorkAreas db;
    // Exclusive first, because even a leftover shared mark would refuse it.
    db.DbUseArea(true, "DBFCDX", file, "T", false);
    EXPECT_FALSE(db.NetErr()) << mode << " copy killed, exclusive open";
    db.DbCloseAll();
    db.DbUseArea(true, "DBFCDX", file, "T", true);
    ASSERT_FALSE(db.NetErr()) << mode << " copy killed, shared open";
    db.Current().DbGoto(2);
    EXPECT_TRUE(db.Current().RLock()) << mode << " copy killed, its record";
  }
}

TEST_P(ProcFixture, TwoAreasOfOneProcessLockLikeTwoCopies) {
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", file, "ONE", true);
  db.DbUseArea(true, "DBFCDX", file, "TWO", true);
  dbf::Area& one = db.Get("ONE");
  dbf::Area& two = db.Get("TWO");
  one.DbGoto(1);
  two.DbGoto(1);
  ASSERT_TRUE(one.RLock());
  // Classic POSIX record locks belong to the process and would grant this second request. The
  // refusal shows that a lock belongs to one area.
  EXPECT_FALSE(two.RLock());
  one.DbUnlock();
  EXPECT_TRUE(two.RLock());
}

TEST_P(ProcFixture, AppendsFromSeveralProcessesAreAllKept) {
  constexpr int kChildren = 4, kEach = 60;
  std::vector<std::unique_ptr<Child>> children;
  for (int c = 1; c <= kChildren; ++c) {
    children.push_back(std::make_unique<Child>(
        "dbf_append", std::vector<std::string>{file, std::to_string(c), std::to_string(kEach)}));
    ASSERT_EQ(children.back()->ReadLine(), "ready");
  }
  // By now every child has the table open, so none finishes its appends before another has
  // started.
  for (auto& c : children) c->WriteLine("go");
  for (auto& c : children) EXPECT_EQ(c->Wait(), 0);

  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", file, "T", true);
  dbf::Area& a = db.Current();
  // 3 from the fixture and 4 * 60 from the children: 243.
  ASSERT_EQ(a.LastRec(), 3u + kChildren * kEach);
  std::set<std::pair<int, int>> seen;
  for (a.DbGoto(4); !a.Eof(); a.DbSkip()) {
    const int owner = int(a.GetN("OWNER")), seq = int(a.GetN("SEQ"));
    // An insert that fails means the same owner and number came up twice.
    EXPECT_TRUE(seen.insert({owner, seq}).second) << owner << "/" << seq;
    EXPECT_EQ(a.GetC("NOTE"), "from " + std::to_string(owner) + " #" + std::to_string(seq));
  }
  EXPECT_EQ(seen.size(), size_t(kChildren * kEach));
  const std::string b = dbftest::ReadAll(file);
  // The header is 193 bytes and a record 60: one for the deletion flag, then 3 + 6 + 10 + 30 + 10.
  // With 243 records and the end mark that makes 14774, so two appends landing on one place would
  // show here.
  EXPECT_EQ(b.size(), 32u + 5 * 32 + 1 + (3u + kChildren * kEach) * 60 + 1);
}

TEST_P(ProcFixture, AnotherCopysChangesAreSeenAfterPositioning) {
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", file, "T", true);
  dbf::Area& a = db.Current();
  a.DbGoto(1);
  EXPECT_EQ(a.GetC("NOTE"), "start 1");
  Child writer("dbf_writer", {file});
  ASSERT_EQ(writer.ReadLine(), "open");
  writer.WriteLine("write");
  ASSERT_EQ(writer.ReadLine(), "done");
  // A memo is read through the record as the file holds it now.
  EXPECT_EQ(a.GetC("NOTE"), std::string(500, 'c'));
  // CHECK comes from the record as it was last read, so the area is positioned again to fetch the
  // child's text.
  a.DbGoto(1);
  EXPECT_EQ(a.GetC("CHECK"), "written by the child" + std::string(10, ' '));

  a.DbGoBottom();
  EXPECT_EQ(a.RecNo(), 3u);
  writer.WriteLine("append");
  ASSERT_EQ(writer.ReadLine(), "done");
  EXPECT_EQ(a.LastRec(), 4u);
  // The area stood on record 3, the last one when it was positioned there; the skip must take the
  // new end into account.
  a.DbSkip();  // the next record is the other copy's new one
  EXPECT_FALSE(a.Eof());
  EXPECT_EQ(a.RecNo(), 4u);
  EXPECT_EQ(a.GetN("SEQ"), 77.0);
  writer.WriteLine("append");
  ASSERT_EQ(writer.ReadLine(), "done");
  a.DbGoBottom();
  EXPECT_EQ(a.RecNo(), 5u);
  // Locking re-reads the record too.
  a.DbGoto(1);
  // This area holds no lock on record 1 here. If it did, the child's RLock would be refused and it
  // would return 2 instead of answering.
  writer.WriteLine("write");
  ASSERT_EQ(writer.ReadLine(), "done");
  ASSERT_TRUE(a.RLock());
  EXPECT_EQ(a.GetC("CHECK"), "written by the child" + std::string(10, ' '));
  a.DbUnlock();
  writer.Wait();
}

TEST_P(ProcFixture, EightProcessesLockWriteAndAppendWithoutLoss) {
  const char* env = std::getenv("VELMO_STRESS_CYCLES");
  const int cycles = env ? std::atoi(env) : 300;
  constexpr int kChildren = 8, kCounters = 3;
  std::vector<std::unique_ptr<Child>> children;
  for (int c = 1; c <= kChildren; ++c) {
    children.push_back(std::make_unique<Child>(
        "dbf_stress", std::vector<std::string>{file, std::to_string(c), std::to_string(cycles),
                                               std::to_string(kCounters)}));
    ASSERT_EQ(children.back()->ReadLine(), "ready");
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto& c : children) c->WriteLine("go");
  for (auto& c : children) EXPECT_EQ(c->Wait(), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << kChildren << " processes x " << cycles << " cycles: " << seconds << " s\n";

  dbf::WorkAreas db;
  // Exclusive because of the pack at the end, and possible only after every child has ended.
  db.DbUseArea(true, "DBFCDX", file, "T", false);
  dbf::Area& a = db.Current();
  const int appendsEach = cycles / 5;
  // With 300 cycles each child appends 60 records, so 3 + 8 * 60 = 483.
  ASSERT_EQ(a.LastRec(), uint32_t(kCounters + kChildren * appendsEach));
  long total = 0;
  for (uint32_t r = 1; r <= kCounters; ++r) {
    a.DbGoto(r);
    const long count = long(a.GetN("COUNT"));
    total += count;
    EXPECT_EQ(a.GetC("CHECK"), CheckText(count) + std::string(30 - CheckText(count).size(), ' '));
    EXPECT_EQ(a.GetC("NOTE"), NoteText(count)) << r;
  }
  // Every cycle adds one to some counter, so 8 * 300 cycles must sum to 2400. An update lost
  // between two copies would lower the total, whichever record it hit.
  EXPECT_EQ(total, long(kChildren) * cycles);
  std::map<int, std::set<int>> appended;
  for (a.DbGoto(kCounters + 1); !a.Eof(); a.DbSkip()) {
    const int owner = int(a.GetN("OWNER")), seq = int(a.GetN("SEQ"));
    EXPECT_FALSE(a.Deleted());
    // Sets by owner catch a repeated number here and, by their size below, a missing one.
    EXPECT_TRUE(appended[owner].insert(seq).second) << owner << "/" << seq;
    EXPECT_EQ(a.GetC("NOTE"), AppendNote(owner, seq));
  }
  EXPECT_EQ(appended.size(), size_t(kChildren));
  for (auto& [owner, seqs] : appended) EXPECT_EQ(seqs.size(), size_t(appendsEach)) << owner;
  // The whole file still packs: every memo is sound.
  a.DbPack();
  // No record was marked deleted, so the pack has to keep them all.
  EXPECT_EQ(a.LastRec(), uint32_t(kCounters + kChildren * appendsEach));
}

INSTANTIATE_TEST_SUITE_P(Folders, ProcFixture, testsupport::LocalAndNetworkFolders(),
                         testsupport::FolderKindName);

}  // namespace
