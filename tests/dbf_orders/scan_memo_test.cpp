// The memo scan tests the memos in the table's own order first and visits
// the records it wants afterwards: it must visit what the walk from the top
// to the end of file visits, in the same order with the same answers, and
// while another copy changes memos only answers for texts a record held.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/dbf/word_search.h"
#include "tests/dbf_orders/orders_fixture.h"

namespace {

using namespace orderstest;

std::vector<dbf::FieldDef> MemoFields() {
  auto fields = Fields();
  fields.push_back({"CODE", 'M', 10, 0});
  return fields;
}

// Where CODE's memo reference lies in a record of MemoFields' table.
constexpr uint64_t kHeaderLen = 32 + 32 * 5 + 1;
constexpr uint64_t kRecLen = 1 + 20 + 9 + 8 + 1 + 10;
constexpr uint64_t kCodeAt = 1 + 20 + 9 + 8 + 1;

// Bit 1 for ALPHA, bit 2 for OMEGA, in any case.
unsigned Words(std::string_view text) {
  static const dbf::FoldedWord alpha("ALPHA"), omega("OMEGA");
  return unsigned(alpha.In(text)) | unsigned(omega.In(text)) << 1;
}

using Visits = std::vector<std::pair<uint32_t, unsigned>>;

Visits PlainWalk(dbf::Area& a) {
  Visits v;
  for (a.DbGoTop(); !a.Eof(); a.DbSkip())
    if (const unsigned w = Words(a.FieldView("CODE"))) v.emplace_back(a.RecNo(), w);
  return v;
}

Visits Scan(dbf::Area& a) {
  Visits v;
  a.DbScanMemo("CODE", Words, [&](unsigned w) { v.emplace_back(a.RecNo(), w); });
  return v;
}

// Memos of every kind the scan meets: none, short and long ones, the words
// at the very ends, in mixed case, broken up, with NULs and high bytes.
std::string Memo(Gen& g) {
  static const char* const kinds[] = {"",
                                      "alpha",
                                      "x OmEgA",
                                      "ALPHA and omega",
                                      "alph a, omeg a",
                                      "\xC1LPHA \0alpha",
                                      "nothing at all",
                                      "omegaalpha"};
  std::string text(kinds[g.Below(8)]);
  if (g.Below(6) == 0) text = std::string(size_t(4000 + g.Below(9000)), 'z') + text;
  if (g.Below(6) == 0) text += std::string(size_t(g.Below(300)), '\0');
  return text;
}

void MakeTable(const std::string& path, uint32_t records, uint32_t seed) {
  dbf::WorkAreas db;
  db.DbCreate(path, MemoFields());
  dbf::Area& a = db.Current();
  Gen g{seed};
  for (uint32_t r = 0; r < records; ++r) {
    a.DbAppend();
    Put(a, g.Next());
    a.FieldPut("CODE", Memo(g));
    if (g.Below(9) == 0) a.DbDelete();
  }
  for (const auto& [tag, key] : Tags()) a.OrdCreate(tag, key);
}

void PutCodeRef(const std::string& path, uint32_t recno, std::string_view ref) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, long(kHeaderLen + (recno - 1) * kRecLen + kCodeAt), SEEK_SET);
  std::fwrite(ref.data(), 1, ref.size(), f);
  std::fclose(f);
}

// Few records (one thread) and enough for several, in every order, with
// and without a filter.
TEST(ScanMemo, VisitsWhatTheWalkVisits) {
  const std::string dir = testsupport::MakeTempDir("scanmemo");
  const std::function<bool(dbf::Area&)> flagged = [](dbf::Area& a) { return a.GetL("FLAG"); };
  for (uint32_t records : {0u, 1u, 40u, 30000u}) {
    const std::string table = dir + "T" + std::to_string(records) + ".DBF";
    MakeTable(table, records, records + 3);
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", table, "T", true);
    dbf::Area& a = db.Current();
    for (int order = 0; order <= 5; ++order)
      for (bool filter : {false, true}) {
        SCOPED_TRACE(std::to_string(records) + " records, order " + std::to_string(order) +
                     (filter ? ", filter" : ""));
        a.DbSetOrder(order);
        if (filter)
          a.DbSetFilter(flagged, "FLAG");
        else
          a.DbClearFilter();
        const Visits plain = PlainWalk(a);
        EXPECT_EQ(Scan(a), plain);
        EXPECT_TRUE(a.Eof());
        if (records > 40) {
          EXPECT_GT(plain.size(), records / 5);
        }
      }
  }
}

// A damaged memo reference stops the scan where it stops the walk, with
// the same error, unless the filter passes the record by.
TEST(ScanMemo, DamagedMemosStopItWhereTheyStopTheWalk) {
  const std::string dir = testsupport::MakeTempDir("scandamage");
  // Not a number, a block inside the memo file's header, one past its end.
  for (const char* ref : {"  12a     ", "         1", "   9999999"}) {
    SCOPED_TRACE(ref);
    const std::string table = dir + "T.DBF";
    MakeTable(table, 20000, 5);
    PutCodeRef(table, 12345, ref);
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", table, "T", true);
    dbf::Area& a = db.Current();
    a.DbSetOrder(2);
    Visits plain, scanned;
    std::string plainError, scanError;
    try {
      for (a.DbGoTop(); !a.Eof(); a.DbSkip())
        if (const unsigned w = Words(a.FieldView("CODE"))) plain.emplace_back(a.RecNo(), w);
    } catch (const dbf::DbError& e) {
      plainError = e.what();
    }
    try {
      a.DbScanMemo("CODE", Words, [&](unsigned w) { scanned.emplace_back(a.RecNo(), w); });
    } catch (const dbf::DbError& e) {
      scanError = e.what();
    }
    EXPECT_NE(plainError, "");
    EXPECT_EQ(scanError, plainError);
    EXPECT_EQ(scanned, plain);
    a.DbSetFilter([](dbf::Area& r) { return r.RecNo() != 12345; }, "RECNO() # 12345");
    EXPECT_EQ(Scan(a), PlainWalk(a));
    a.DbClearFilter();
    db.DbCloseAll();
    std::filesystem::remove(table);
    std::filesystem::remove(dir + "T.FPT");
    std::filesystem::remove(dir + "T.CDX");
  }
}

// Visits that lock, write and commit their record in a walk that defers
// its flush, as the marking does, leave the table a walk leaves; a hit
// that another copy gives a new memo after the test and before it is
// reached is tested as it reads then. (A miss made a hit meanwhile may go
// unvisited: it was a miss in a state the table held.)
TEST(ScanMemo, VisitsThatWriteAndChangesBeforeTheyAreReached) {
  const std::string dir = testsupport::MakeTempDir("scanwrite");
  MakeTable(dir + "A.DBF", 3000, 9);
  MakeTable(dir + "B.DBF", 3000, 9);
  auto run = [&](const std::string& table, bool scan) {
    dbf::WorkAreas db, other;
    db.DbUseArea(true, "DBFCDX", table, "T", true);
    other.DbUseArea(true, "DBFCDX", table, "T", true);
    dbf::Area& a = db.Current();
    dbf::Area& o = other.Current();
    a.DbSetOrder(1);
    Visits visits;
    auto visit = [&](unsigned w) {
      visits.emplace_back(a.RecNo(), w);
      if (visits.size() == 1)  // the other copy gives hits and misses new memos, all misses
        for (uint32_t r = 1; r <= 3000; r += 7) {
          o.DbGoto(r);
          ASSERT_TRUE(o.RLock());
          o.FieldPut("CODE", std::string(Words(o.FieldView("CODE")) ? "none" : "still none"));
          o.DbUnlock();
        }
      ASSERT_TRUE(a.RLock());
      a.FieldPut("FLAG", w == 3);
      a.DbCommit();
      a.DbUnlock();
    };
    dbf::FlushAtEnd flush(a);
    if (scan) {
      a.DbScanMemo("CODE", Words, visit);
    } else {
      for (a.DbGoTop(); !a.Eof(); a.DbSkip())
        if (const unsigned w = Words(a.FieldView("CODE"))) visit(w);
    }
    flush.Done();
    std::vector<std::string> records;
    a.DbSetOrder(0);
    for (a.DbGoTop(); !a.Eof(); a.DbSkip()) records.push_back(a.DbRecordInfo9().substr(0, kRecLen));
    return std::make_pair(visits, records);
  };
  const auto plain = run(dir + "A.DBF", false);
  EXPECT_EQ(run(dir + "B.DBF", true), plain);
  ExpectIndexSound(dir + "B.DBF");
}

TEST(ScanMemo, OnlyMemoFields) {
  const std::string dir = testsupport::MakeTempDir("scanfield");
  MakeTable(dir + "T.DBF", 3, 1);
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", dir + "T.DBF", "T", true);
  EXPECT_THROW(db.Current().DbScanMemo("NAME", Words, [](unsigned) {}), dbf::DbError);
  EXPECT_THROW(db.Current().DbScanMemo("NOSUCH", Words, [](unsigned) {}), dbf::DbError);
}

// Record r's memo, version k: "alpha k" or "beta k", which of them fixed by
// r and k. The changing copy changes even records only.
bool HitAt(uint32_t r, uint32_t k) {
  return (r * 7 + k * 3) % 5 < 3;
}
std::string Versioned(uint32_t r, uint32_t k) {
  return (HitAt(r, k) ? "alpha " : "beta ") + std::to_string(k) + std::string(r % 200, '.');
}
// 1 + the version of an "alpha" text, 0 for others: what the scan saw.
unsigned VersionHit(std::string_view text) {
  if (text.substr(0, 6) != "alpha ") return 0;
  return 1 + unsigned(std::stoul(std::string(text.substr(6, text.find('.') - 6))));
}
constexpr uint32_t kShared = 20000;
constexpr int kChanges = 3000;

VELMO_CHILD(memo_changer) {
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", args[0], "T", true);
  if (db.NetErr()) return 2;
  dbf::Area& a = db.Current();
  std::mt19937 rng(5);
  std::vector<uint32_t> version(kShared + 1, 0);
  testsupport::TellParent("ready");
  for (int i = 0; i < kChanges; ++i) {
    const uint32_t r = 2 * (1 + rng() % (kShared / 2));
    a.DbGoto(r);
    if (!a.RLock()) continue;
    a.FieldPut("CODE", Versioned(r, ++version[r]));
    a.DbUnlock();
  }
  testsupport::TellParent("done");
  return 0;
}

TEST(ScanMemo, AnotherCopyChangesMemosWhileItRuns) {
  const std::string dir = testsupport::MakeTempDir("scanshare");
  const std::string table = dir + "T.DBF";
  {
    dbf::WorkAreas db;
    db.DbCreate(table, MemoFields());
    dbf::Area& a = db.Current();
    for (uint32_t r = 1; r <= kShared; ++r) {
      a.DbAppend();
      a.FieldPut("NAME", std::to_string(kShared * 2 - r));  // backwards in order 1
      a.FieldPut("CODE", Versioned(r, 0));
    }
    for (const auto& [tag, key] : Tags()) a.OrdCreate(tag, key);
  }
  testsupport::Child changer("memo_changer", {table});
  ASSERT_EQ(changer.ReadLine(), "ready");
  std::atomic<bool> changerDone{false};
  std::thread watch([&] {
    changer.ReadLine();  // "done", or "" when the copy ended otherwise
    changerDone = true;
  });
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", table, "T", true);
  dbf::Area& a = db.Current();
  a.DbSetOrder(1);
  std::vector<Visits> scans;
  while (scans.empty() || !changerDone) {
    scans.emplace_back();
    a.DbScanMemo("CODE", VersionHit, [&](unsigned w) { scans.back().emplace_back(a.RecNo(), w); });
  }
  watch.join();
  ASSERT_EQ(changer.Wait(), 0);

  std::vector<uint32_t> last(kShared + 1);  // the version each record ends with
  a.DbSetOrder(0);
  for (a.DbGoTop(); !a.Eof(); a.DbSkip()) {
    const std::string code = a.GetC("CODE");
    last[a.RecNo()] = uint32_t(std::stoul(code.substr(code.find(' ') + 1)));
  }
  for (const Visits& v : scans) {
    SCOPED_TRACE("scan of " + std::to_string(v.size()) + " visits");
    size_t odd = 0, oddHits = 0;
    for (size_t k = 0; k < v.size(); ++k) {
      const auto [r, w] = v[k];
      ASSERT_TRUE(k == 0 || r < v[k - 1].first) << "record " << r << " out of order";
      ASSERT_GE(w, 1u);
      const uint32_t version = w - 1;
      EXPECT_TRUE(HitAt(r, version) && version <= last[r])
          << "record " << r << " never held \"" << Versioned(r, version) << "\"";
      odd += r % 2;
    }
    for (uint32_t r = 1; r <= kShared; r += 2) oddHits += HitAt(r, 0);
    EXPECT_EQ(odd, oddHits);  // the records nobody changes: every hit, once
  }
  ExpectIndexSound(table);
}

}  // namespace
