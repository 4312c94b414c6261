// A writer killed with SIGKILL at seeded moments during appends, updates,
// packs and zaps. After every kill the table opens (shared or exclusive),
// holds every record either as it was or as the interrupted change left it,
// no memo is lost or shared, the swap of a pack or zap is all or nothing
// (its index in step too), and after a re-index the index checker passes.
//
// VELMO_KILL_ROUNDS sets the number of kills (default 40).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "platform/dbf/index_check.h"
#include "tests/dbf/tables.h"
#include "tests/support/child.h"
#include "tests/support/network_folder.h"

namespace {

using testsupport::Child;

const std::vector<dbf::FieldDef> kFields = {{"ID", 'N', 8, 0},
                                            {"VER", 'N', 6, 0},
                                            {"NAME", 'C', 20, 0},
                                            {"CHECK", 'C', 20, 0},
                                            {"NOTE", 'M', 10, 0}};
const std::vector<std::pair<std::string, std::string>> kTags = {{"ID", "ID"},
                                                                {"NAME", "UPPER(NAME)"},
                                                                {"VER", "VER"},
                                                                {"CHECK", "CHECK"},
                                                                {"DELETED", "DELETED()"}};

// What a record holds for its id and version; a record whose fields or memo
// do not fit its id and version is torn or holds another record's memo.
std::string NameText(uint32_t id, uint32_t ver) {
  return "n" + std::to_string(id) + "v" + std::to_string(ver);
}
std::string CheckText(uint32_t id, uint32_t ver) {
  return "c" + std::to_string(id * 7919u % 100003u) + "/" + std::to_string(ver);
}
std::string NoteText(uint32_t id, uint32_t ver) {
  const size_t fill = (id * 37u + ver * 101u) % 900u;  // one to fifteen blocks
  return "id=" + std::to_string(id) + " v=" + std::to_string(ver) + " " +
         std::string(fill, char('a' + (id + ver) % 26));
}

std::string Padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// One record as the test sees it; id 0 is a blank record (an append that
// was cut off before its fields were written).
struct Rec {
  uint32_t id = 0, ver = 0;
  bool deleted = false;
  friend bool operator==(const Rec&, const Rec&) = default;
};

enum Kind : uint32_t { kAppend = 1, kUpdate, kDelete, kPack, kZap };

struct Op {
  uint32_t kind, recno, id, ver;
};

// The writer's log, in a file both processes map: it costs the writer no
// system call, and what it stored before the kill is there afterwards.
constexpr size_t kMaxOps = 1 << 16;
struct Progress {
  std::atomic<uint64_t> begun, ended;
  std::atomic<uint64_t> swapMicros;  // how long the last whole pack or zap took
  Op ops[kMaxOps];
};

Progress* MapProgress(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, sizeof(Progress)) != 0) return nullptr;
  void* p = ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<Progress*>(p);
}

std::vector<Rec> ReadRecs(dbf::Area& a) {
  std::vector<Rec> out;
  for (a.DbGoto(1); !a.Eof(); a.DbSkip())
    out.push_back({uint32_t(a.GetN("ID")), uint32_t(a.GetN("VER")), a.Deleted()});
  return out;
}

void Apply(std::vector<Rec>& recs, const Op& op) {
  switch (op.kind) {
    case kAppend:
      recs.push_back({op.id, op.ver, false});
      break;
    case kUpdate:
      recs[op.recno - 1].ver = op.ver;
      break;
    case kDelete:
      recs[op.recno - 1].deleted = true;
      break;
    case kPack:
      std::erase_if(recs, [](const Rec& r) { return r.deleted; });
      break;
    case kZap:
      recs.clear();
      break;
  }
}

// The writer: args table, progress file, seed, kind of round ("append",
// "update", "pack", "zap"). It says "go" when the part to be killed starts.
VELMO_CHILD(kill_writer) {
  const std::string& table = args[0];
  Progress* progress = MapProgress(args[1]);
  if (!progress) return 2;
  std::mt19937 rng(static_cast<uint32_t>(std::stoul(args[2])));
  const std::string kind = args[3];
  dbftest::RunThreadsAsACopyDoes();
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", table, "T", true);
  if (db.NetErr()) return 3;
  dbf::Area* a = &db.Current();
  std::vector<Rec> recs = ReadRecs(*a);
  uint32_t nextId = 1;
  for (const Rec& r : recs) nextId = std::max(nextId, r.id + 1);
  uint64_t n = 0;
  auto run = [&](Op op, auto&& act) {
    if (n == kMaxOps) {
      testsupport::ReadParentLine();  // the log is full: wait for the kill
      std::_Exit(4);
    }
    progress->ops[n] = op;
    progress->begun.store(n + 1, std::memory_order_release);
    act();
    Apply(recs, op);
    progress->ended.store(++n, std::memory_order_release);
  };
  auto append = [&] {
    const uint32_t id = nextId++;
    run({kAppend, 0, id, 1}, [&] {
      while (!a->DbAppend()) {
      }
      a->FieldPut("ID", double(id));
      a->FieldPut("VER", 1.0);
      a->FieldPut("NAME", NameText(id, 1));
      a->FieldPut("CHECK", CheckText(id, 1));
      a->FieldPut("NOTE", NoteText(id, 1));
      a->DbUnlock();
    });
  };
  auto change = [&](Kind k) {
    const uint32_t recno = 1 + rng() % uint32_t(recs.size());
    const Rec& r = recs[recno - 1];
    if (r.id == 0) k = kDelete;  // a blank record left by a cut append
    run({k, recno, r.id, r.ver + 1}, [&] {
      a->DbGoto(recno);
      if (!a->RLock()) std::_Exit(5);
      if (k == kDelete) {
        a->DbDelete();
      } else {
        a->FieldPut("VER", double(r.ver + 1));
        a->FieldPut("NAME", NameText(r.id, r.ver + 1));
        a->FieldPut("CHECK", CheckText(r.id, r.ver + 1));
        a->FieldPut("NOTE", NoteText(r.id, r.ver + 1));
      }
      a->DbUnlock();
    });
  };
  while (recs.size() < 300) append();
  if (kind == "append" || kind == "update") {
    testsupport::TellParent("go");
    for (;;) {
      const uint32_t dice = rng() % 10;
      if (kind == "append" || dice < 2)
        append();
      else
        change(dice < 9 ? kUpdate : kDelete);
    }
  }
  // A pack or zap: some records marked first, then the table alone.
  for (size_t i = 0; i < recs.size() / 10; ++i) change(kDelete);
  db.DbCloseAll();
  db.DbUseArea(true, "DBFCDX", table, "T", false);
  if (db.NetErr()) return 6;
  a = &db.Current();
  testsupport::TellParent("go");
  const auto start = std::chrono::steady_clock::now();
  run({kind == "pack" ? kPack : kZap, 0, 0, 0}, [&] {
    if (kind == "pack")
      a->DbPack();
    else
      a->DbZap();
  });
  const auto took = std::chrono::steady_clock::now() - start;
  progress->swapMicros.store(
      uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
  testsupport::ReadParentLine();  // a late kill finds the writer idle
  return 0;
}

struct KillFixture : testsupport::FolderTest {
  KillFixture() : FolderTest("kill") {}
  std::string table = dir + "T.DBF";
  std::string progressPath = dir + "progress";

  void SetUp() override {
    FolderTest::SetUp();
    if (IsSkipped()) return;
    dbf::WorkAreas db;
    db.DbCreate(table, kFields);
    for (const auto& [tag, key] : kTags) db.Current().OrdCreate(tag, key);
  }

  // Every record's fields and memo fit its id and version; a blank record is
  // blank all through. Returns the records.
  std::vector<Rec> ReadChecked(dbf::Area& a, const std::string& round) {
    std::vector<Rec> recs;
    for (a.DbGoto(1); !a.Eof(); a.DbSkip()) {
      const Rec r{uint32_t(a.GetN("ID")), uint32_t(a.GetN("VER")), a.Deleted()};
      const std::string where = round + " record " + std::to_string(a.RecNo());
      if (r.id == 0) {
        EXPECT_EQ(a.GetC("NAME"), std::string(20, ' ')) << where;
        EXPECT_EQ(a.GetC("NOTE"), "") << where;
      } else {
        EXPECT_EQ(a.GetC("NAME"), Padded(NameText(r.id, r.ver), 20)) << where;
        EXPECT_EQ(a.GetC("CHECK"), Padded(CheckText(r.id, r.ver), 20)) << where;
        EXPECT_EQ(a.GetC("NOTE"), NoteText(r.id, r.ver)) << where;
      }
      recs.push_back(r);
    }
    return recs;
  }

  void Reindex() {
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", table, "T", false);
    ASSERT_FALSE(db.NetErr());
    for (const auto& [tag, key] : kTags) db.Current().OrdCreate(tag, key);
  }
};

TEST_P(KillFixture, AWriterKilledAtAnyMomentLosesNothing) {
  const char* env = std::getenv("VELMO_KILL_ROUNDS");
  const int rounds = env ? std::atoi(env) : 40;
  std::mt19937 rng(20240615);
  std::vector<Rec> model;
  double swapSeconds[2] = {0.02, 0.005};  // pack, zap: first guesses, then measured
  // Kills in append and update rounds by the change under way (0: between
  // changes), and how many of them left the index out of step.
  int writeKills[4] = {}, outOfStep[4] = {};
  int swapKills = 0, swapsCut = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    // A zap now and then keeps the table (and the time per round) bounded.
    const uint32_t dice = model.size() > 4000 ? 99 : rng() % 100;
    const char* kind = dice < 35 ? "append" : dice < 70 ? "update" : dice < 92 ? "pack" : "zap";
    const bool swapRound = dice >= 70;
    const std::string name = "round " + std::to_string(round) + " (" + kind + ")";
    Progress* progress = MapProgress(progressPath);
    ASSERT_NE(progress, nullptr);
    progress->begun = progress->ended = 0;
    progress->swapMicros = 0;
    {
      Child writer("kill_writer", {table, progressPath, std::to_string(rng()), kind});
      ASSERT_EQ(writer.ReadLine(), "go") << name;
      const double window = swapRound ? 1.3 * swapSeconds[dice >= 92] : 0.025;
      const double delay =
          std::uniform_real_distribution<double>(swapRound ? 0 : 0.002, window)(rng);
      std::this_thread::sleep_for(std::chrono::duration<double>(delay));
      ::kill(writer.pid(), SIGKILL);
      EXPECT_EQ(writer.Wait(), 128 + SIGKILL) << name;
    }
    // What the writer finished, and what it was doing when it was killed.
    const uint64_t ended = progress->ended, begun = progress->begun;
    for (uint64_t i = 0; i < ended; ++i) Apply(model, progress->ops[i]);
    std::vector<std::vector<Rec>> allowed{model};
    const uint32_t inFlight = begun > ended ? progress->ops[ended].kind : 0;
    if (begun > ended) {
      const Op& op = progress->ops[ended];
      allowed.push_back(model);
      Apply(allowed.back(), op);
      if (op.kind == kAppend) allowed.push_back(model), allowed.back().push_back({});
    }
    if (swapRound) {
      ++swapKills;
      if (progress->swapMicros == 0)
        ++swapsCut;
      else
        swapSeconds[dice >= 92] = double(progress->swapMicros) / 1e6;
    }
    ::munmap(progress, sizeof(Progress));

    // The next open finishes or undoes what was left, shared or exclusive.
    std::vector<Rec> actual;
    {
      dbf::WorkAreas db;
      db.DbUseArea(true, "DBFCDX", table, "T", round % 2 == 0);
      ASSERT_FALSE(db.NetErr()) << name;
      actual = ReadChecked(db.Current(), name);
    }
    // Readers that trust the header's count see the same records once this
    // engine has had the table open.
    const std::string bytes = dbftest::ReadAll(table);
    const uint32_t headerLen = dbftest::Le16(bytes, 8), recLen = dbftest::Le16(bytes, 10);
    EXPECT_EQ(dbftest::Le32(bytes, 4), (bytes.size() - headerLen) / recLen) << name;
    const auto names = dbftest::FolderNames(dir);
    EXPECT_EQ(names, (std::vector<std::string>{"T.CDX", "T.DBF", "T.FPT", "progress"})) << name;
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), actual), allowed.end())
        << name << ": " << actual.size() << " records, the writer had finished " << ended
        << " changes and begun " << begun;
    model = actual;

    const auto faults = dbf::CheckTableIndex(table);
    if (swapRound) {
      EXPECT_TRUE(faults.empty()) << name << ": " << faults.front();
    } else {
      ++writeKills[inFlight];
      outOfStep[inFlight] += !faults.empty();
    }
    Reindex();
    const auto after = dbf::CheckTableIndex(table);
    EXPECT_TRUE(after.empty()) << name << " after a re-index: " << after.front();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << rounds << " kills in " << seconds << " s; " << swapKills << " in packs and zaps ("
            << swapsCut << " cutting one short), all in step\n";
  const char* what[4] = {"between changes", "appending", "updating", "deleting"};
  int kills = 0, apart = 0;
  for (int k = 0; k < 4; ++k) {
    std::cout << writeKills[k] << " kills " << what[k] << ", " << outOfStep[k]
              << " leaving the index out of step\n";
    kills += writeKills[k];
    apart += outOfStep[k];
  }
  std::cout << "appends and updates: " << apart << " of " << kills << " out of step ("
            << (kills ? 100 * apart / kills : 0) << " %)\n";
}

INSTANTIATE_TEST_SUITE_P(Folders, KillFixture, testsupport::LocalAndNetworkFolders(),
                         testsupport::FolderKindName);

}  // namespace
