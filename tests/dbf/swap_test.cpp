// What a pack or zap leaves when a crash cuts it at each of its steps, and
// what the next open makes of it: the table before or the table after,
// whole, with nothing of the swap left; never while the copy that swaps is
// still alive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/dbf/file_swap.h"
#include "platform/dbf/index_check.h"
#include "platform/dbf/table_open.h"
#include "tests/dbf/tables.h"
#include "tests/support/child.h"
#include "tests/support/network_folder.h"

namespace {

namespace fs = std::filesystem;
using dbftest::ReadAll;
using dbftest::WriteAll;
using testsupport::Child;

const char* const kNames[] = {"T.DBF", "T.FPT", "T.CDX"};

// The commit record as the engine writes it: the renames, the table's last,
// then a check sum of everything before it.
std::string CommitRecord() {
  std::string text = "swap\nrename\tT.FPT\nrename\tT.CDX\nrename\tT.DBF\n";
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
  char end[32];
  std::snprintf(end, sizeof end, "end\t%016llx\n", static_cast<unsigned long long>(h));
  return text + end;
}

// Holds the table and its new file marked, as a copy in the middle of a
// swap does, until told.
VELMO_CHILD(swap_holder) {
  std::vector<dbf::internal::File> held;
  for (const std::string& path : args) {
    held.emplace_back(::open(path.c_str(), O_RDWR | O_CLOEXEC), path);
    if (!held.back().valid() || !dbf::internal::MarkOpen(held.back(), false)) return 2;
  }
  testsupport::TellParent("held");
  testsupport::ReadParentLine();
  return 0;
}

// Packs the table (args: table, step) and stops at the named step of the
// swap, saying so, until it is killed there.
std::string stopAt;
VELMO_CHILD(pack_stopper) {
  dbftest::RunThreadsAsACopyDoes();
  stopAt = args[1];
  dbf::internal::SetSwapStepHook([](const std::string& step) {
    if (step != stopAt) return;
    testsupport::TellParent(step);
    testsupport::ReadParentLine();
    std::_Exit(3);
  });
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", args[0], "T", false);
  if (db.NetErr()) return 2;
  db.Current().DbPack();
  testsupport::TellParent("packed without reaching " + stopAt);
  return 0;
}

// Each record in record order, as "topic number: code memo".
std::vector<std::string> Rows(dbf::Area& a) {
  std::vector<std::string> rows;
  a.DbSetOrder(0);
  for (a.DbGoto(1); !a.Eof(); a.DbSkip())
    rows.push_back(std::to_string(int(a.GetN("TOPICNO"))) + ": " + a.GetC("CODE"));
  return rows;
}

struct SwapFixture : testsupport::FolderTest {
  SwapFixture() : FolderTest("swap") {}
  std::map<std::string, std::string> before, after;  // file name -> bytes
  std::vector<std::string> rowsBefore, rowsAfter;

  // A table with memos and an index, and the same packed.
  void SetUp() override {
    FolderTest::SetUp();
    if (IsSkipped()) return;
    const std::string t = dir + "T.DBF";
    dbf::WorkAreas db;
    db.DbCreate(t, dbftest::CollectionFields());
    dbf::Area& a = db.Current();
    a.OrdCreate("TOPICNO", "TOPICNO");
    a.OrdCreate("AUTHOR", "UPPER(AUTHOR)");
    for (int i = 1; i <= 20; ++i) {
      a.DbAppend();
      a.FieldPut("TOPICNO", double(100 + i));
      a.FieldPut("AUTHOR", "author " + std::to_string(i % 7));
      a.FieldPut("CODE", "code " + std::to_string(i) + std::string(size_t(i * 23), 'x'));
      if (i % 3 == 0) a.DbDelete();
    }
    rowsBefore = Rows(a);
    db.DbCloseAll();
    for (const char* n : kNames) before[n] = ReadAll(dir + n);
    db.DbUseArea(true, "DBFCDX", t, "T", false);
    db.Current().DbPack();
    rowsAfter = Rows(db.Current());
    db.DbCloseAll();
    for (const char* n : kNames) after[n] = ReadAll(dir + n);
  }

  // Lays out a crash state: `files` maps names to contents.
  void Lay(const std::map<std::string, std::string>& files) {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    for (const auto& [name, bytes] : files) WriteAll(dir + name, bytes);
  }

  void ExpectTable(const std::map<std::string, std::string>& want, const std::string& state) {
    for (const char* n : kNames) EXPECT_EQ(ReadAll(dir + n), want.at(n)) << state << ": " << n;
    EXPECT_EQ(dbftest::FolderNames(dir), (std::vector<std::string>{"T.CDX", "T.DBF", "T.FPT"}))
        << state;
    EXPECT_EQ(dbf::CheckTableIndex(dir + "T.DBF"), std::vector<std::string>{}) << state;
  }
};

TEST_P(SwapFixture, TheNextOpenFinishesOrUndoesASwapCutAtAnyStep) {
  const std::string record = CommitRecord();
  struct State {
    const char* what;
    const char* names;    // T.DBF, T.FPT, T.CDX: 'o' the old file, 'n' the new one
    const char* pending;  // the new files still under "~new": 'D', 'F', 'C'; 'd' half written
    int record;           // the commit record: 0 none, 1 torn, 2 whole
    bool finished;        // the table after the swap is to be found
  };
  const State states[] = {
      {"the new table being written", "ooo", "d", 0, false},
      {"every new file written, no commit record", "ooo", "DFC", 0, false},
      {"the commit record torn", "ooo", "DFC", 1, false},
      {"the commit record written, nothing renamed", "ooo", "DFC", 2, true},
      {"the memo file renamed", "ono", "DC", 2, true},
      {"all but the table renamed", "onn", "D", 2, true},
      {"everything renamed, the record not yet removed", "nnn", "", 2, true},
  };
  for (const State& s : states) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 3; ++i) files[kNames[i]] = (s.names[i] == 'n' ? after : before)[kNames[i]];
    for (const char* p = s.pending; *p; ++p) {
      const std::string name = *p == 'F' ? "T.FPT" : *p == 'C' ? "T.CDX" : "T.DBF";
      files[name + "~new"] = *p == 'd' ? after[name].substr(0, 300) : after[name];
    }
    if (s.record) files["T.DBF~commit"] = s.record == 1 ? record.substr(0, 30) : record;
    for (bool shared : {true, false}) {
      const std::string state = std::string(s.what) + (shared ? ", shared" : ", exclusive");
      Lay(files);
      {
        dbf::WorkAreas db;
        db.DbUseArea(true, "DBFCDX", dir + "T.DBF", "T", shared);
        ASSERT_FALSE(db.NetErr()) << state;
        EXPECT_EQ(db.Current().LastRec(), s.finished ? 14u : 20u) << state;
      }
      ExpectTable(s.finished ? after : before, state);
    }
  }
}

TEST_P(SwapFixture, ACopyKilledAtAnyStepOfItsPackLeavesWhatTheNextOpenTakesAtOnce) {
  struct Stop {
    const char* step;
    bool finished;  // the table after the pack is to be found
  };
  const Stop stops[] = {
      {"new file made", false}, {"written", false},       {"flushed", false},
      {"decided", true},        {"renamed T.FPT", true},  {"renamed T.CDX", true},
      {"renamed T.DBF", true},  {"record removed", true},
  };
  const std::string t = dir + "T.DBF";
  for (const Stop& s : stops) {
    for (bool shared : {true, false}) {
      const std::string state =
          std::string("stopped at ") + s.step + (shared ? ", shared" : ", exclusive");
      Lay(before);
      {
        Child packer("pack_stopper", {t, s.step});
        ASSERT_EQ(packer.ReadLine(), s.step) << state;
        const auto names = dbftest::FolderNames(dir);
        {
          // While the packer lives, the table is its own.
          dbf::WorkAreas db;
          db.DbUseArea(true, "DBFCDX", t, "T", shared);
          EXPECT_TRUE(db.NetErr()) << state;
        }
        EXPECT_EQ(dbftest::FolderNames(dir), names) << state;
        ::kill(packer.pid(), SIGKILL);
        ASSERT_EQ(packer.Wait(), 128 + SIGKILL) << state;
      }
      // Its end reported, its marks are gone with it: the next open
      // finishes or undoes the swap at once.
      {
        dbf::WorkAreas db;
        db.DbUseArea(true, "DBFCDX", t, "T", shared);
        ASSERT_FALSE(db.NetErr()) << state;
        EXPECT_EQ(Rows(db.Current()), s.finished ? rowsAfter : rowsBefore) << state;
      }
      EXPECT_EQ(dbftest::FolderNames(dir), (std::vector<std::string>{"T.CDX", "T.DBF", "T.FPT"}))
          << state;
      EXPECT_EQ(dbf::CheckTableIndex(t), std::vector<std::string>{}) << state;
      if (!s.finished) {
        for (const char* n : kNames)
          EXPECT_EQ(ReadAll(dir + n), before.at(n)) << state << ": " << n;
      }
    }
  }
}

TEST_P(SwapFixture, ATableWhoseOwnFileIsStillNewIsFoundAfterTheSwap) {
  // Only the new table file and the record: the name of the table was the
  // last step left (a table made anew that a crash cut short).
  Lay({{"T.FPT", after["T.FPT"]},
       {"T.CDX", after["T.CDX"]},
       {"T.DBF~new", after["T.DBF"]},
       {"T.DBF~commit", CommitRecord()}});
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", dir + "T.DBF", "T", true);
  ASSERT_FALSE(db.NetErr());
  EXPECT_EQ(db.Current().LastRec(), 14u);
  db.DbCloseAll();
  ExpectTable(after, "table file still new");
}

TEST_P(SwapFixture, NoOpenTouchesASwapWhileItsCopyIsAlive) {
  Lay({{"T.DBF", before["T.DBF"]},
       {"T.FPT", before["T.FPT"]},
       {"T.CDX", before["T.CDX"]},
       {"T.DBF~new", after["T.DBF"]},
       {"T.FPT~new", after["T.FPT"]},
       {"T.CDX~new", after["T.CDX"]},
       {"T.DBF~commit", CommitRecord()}});
  const auto names = dbftest::FolderNames(dir);
  Child swapper("swap_holder", {dir + "T.DBF", dir + "T.DBF~new"});
  ASSERT_EQ(swapper.ReadLine(), "held");
  for (bool shared : {true, false}) {
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", dir + "T.DBF", "T", shared);
    EXPECT_TRUE(db.NetErr()) << shared;
    EXPECT_THROW(db.DbCreate(dir + "T.DBF", dbftest::CollectionFields()), dbf::DbError);
  }
  EXPECT_EQ(dbftest::FolderNames(dir), names);
  EXPECT_EQ(ReadAll(dir + "T.DBF"), before["T.DBF"]);
  swapper.WriteLine("done");
  EXPECT_EQ(swapper.Wait(), 0);
  // Its copy gone, the next open finishes the swap.
  {
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", dir + "T.DBF", "T", true);
    ASSERT_FALSE(db.NetErr());
  }
  ExpectTable(after, "after the swapping copy ended");
}

TEST_P(SwapFixture, AFileOpenedBeforeTheSwapIsNotTakenForTheTable) {
  // A copy opened the table's name just before a pack replaced the file and
  // took its mark just after: its file is no longer the table.
  Lay(before);
  const std::string t = dir + "T.DBF";
  dbf::internal::File early(dbf::internal::OpenFd(t, false), t);
  ASSERT_TRUE(early.valid());
  {
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", t, "T", false);
    db.Current().DbPack();
  }
  EXPECT_TRUE(dbf::internal::MarkOpen(early, true));
  EXPECT_FALSE(dbf::internal::NamesOpenFile(early));
  const dbf::internal::File opened = dbf::internal::OpenTableFile(t, true, false);
  ASSERT_TRUE(opened.valid());
  EXPECT_TRUE(dbf::internal::NamesOpenFile(opened));
}

TEST_P(SwapFixture, ATableMadeAnewReplacesTheOldFilesAsAWhole) {
  Lay(before);
  dbf::WorkAreas db;
  db.DbCreate(dir + "T.DBF", {{"ID", 'N', 3, 0}, {"NOTE", 'M', 10, 0}}, "DBFCDX", false);
  EXPECT_EQ(dbftest::FolderNames(dir), (std::vector<std::string>{"T.DBF", "T.FPT"}));
  db.DbUseArea(true, "DBFCDX", dir + "T.DBF", "T", true);
  EXPECT_EQ(db.Current().LastRec(), 0u);
  EXPECT_EQ(db.Current().FCount(), 2);
  EXPECT_EQ(ReadAll(dir + "T.FPT").size(), 512u);
}

INSTANTIATE_TEST_SUITE_P(Folders, SwapFixture, testsupport::LocalAndNetworkFolders(),
                         testsupport::FolderKindName);

}  // namespace
