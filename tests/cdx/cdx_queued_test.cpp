// Entry changes queued in a write session wait until the session ends and
// are then made in key order. The tag must hold what a plain model holds,
// and the file must be byte for byte the one that making the same changes
// one at a time, in that order, writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/dbf/key_codec.h"
#include "tests/cdx/cdx_helpers.h"
#include "tests/support/child.h"

namespace {

using namespace cdxtest;
using dbf::CdxFile;
using dbf::CdxKeys;

struct QueueCase {
  const char* name;
  char type;
  int keyLen;
  int alphabet;  // how many letters character keys are made of: few, many repeats
  int head;      // leading bytes that every character key shares
  int records;   // entries before the first session
  int sessions;
  int changes;  // a session
  uint32_t seed;
};

struct Change {
  bool insert;
  std::string key;
  uint32_t rec;
};

std::string MakeKey(const QueueCase& c, std::mt19937& rng) {
  if (c.type == 'N') return dbf::NumberKey(double(int(rng() % 41) - 20) / 2);
  std::string key(static_cast<size_t>(c.head), 'P');
  const size_t len = 1 + rng() % static_cast<size_t>(c.keyLen - c.head);
  for (size_t i = 0; i < len; ++i) key += "AB CDEFGHIJ"[rng() % static_cast<size_t>(c.alphabet)];
  key.resize(static_cast<size_t>(c.keyLen), ' ');
  return key;
}

// One session's changes: records changing their keys (a removal and an
// insert, as a record write makes them), entries removed and put back and
// the other way round (their order decides), changes that find nothing to
// do, and a run of new entries past the largest key.
std::vector<Change> MakeSession(const QueueCase& c, const Model& model, std::mt19937& rng,
                                uint32_t& nextRec) {
  std::vector<Change> out;
  std::vector<std::pair<std::string, uint32_t>> have(model.begin(), model.end());
  for (int i = 0; i < c.changes; ++i) {
    const int op = int(rng() % 100);
    if (op < 55 && !have.empty()) {
      const auto& e = have[rng() % have.size()];
      out.push_back({false, e.first, e.second});
      out.push_back({true, MakeKey(c, rng), e.second});
    } else if (op < 70 && !have.empty()) {
      const auto& e = have[rng() % have.size()];
      out.push_back({false, e.first, e.second});
      if (rng() % 2) out.push_back({true, e.first, e.second});
    } else if (op < 80) {
      const std::string key = MakeKey(c, rng);
      const uint32_t rec = nextRec++;
      out.push_back({true, key, rec});
      if (rng() % 2) out.push_back({false, key, rec});
    } else if (op < 90) {
      out.push_back({false, MakeKey(c, rng), 9'000'000 + uint32_t(rng() % 1000)});
      if (!have.empty()) out.push_back({true, have[rng() % have.size()].first, have[0].second});
    } else {
      out.push_back(
          {true, std::string(size_t(c.keyLen), c.type == 'N' ? '\xFF' : '\xFE'), nextRec++});
    }
  }
  return out;
}

class CdxQueued : public ::testing::TestWithParam<QueueCase> {};

TEST_P(CdxQueued, ASessionsChangesAreThoseMadeOneByOneInKeyOrder) {
  const QueueCase c = GetParam();
  std::mt19937 rng(c.seed);
  const std::string dir = testsupport::MakeTempDir("queued");
  const auto def = Def("K", "K", c.type, c.keyLen);
  CdxKeys keys(c.keyLen);
  Model model;
  for (uint32_t r = 1; r <= uint32_t(c.records); ++r) {
    const std::string key = MakeKey(c, rng);
    keys.Add(key, r);
    model.insert({key, r});
  }
  uint32_t nextRec = uint32_t(c.records) + 1;
  auto queued = CdxFile::Create(dir + "queued.cdx", Exclusive());
  auto direct = CdxFile::Create(dir + "direct.cdx", Exclusive());
  for (CdxFile* f : {queued.get(), direct.get()}) {
    f->CreateTag(Def("OTHER", "X", 'C', 4), CdxKeys(4));
    f->CreateTag(def, keys);
  }
  for (int s = 0; s < c.sessions; ++s) {
    const std::vector<Change> changes = MakeSession(c, model, rng, nextRec);
    queued->LockWrite();
    queued->QueueChanges();
    for (const Change& ch : changes)
      ASSERT_TRUE(ch.insert ? queued->Insert("K", ch.key, ch.rec)
                            : queued->Remove("K", ch.key, ch.rec));
    queued->Unlock();

    std::vector<Change> sorted = changes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Change& x, const Change& y) {
      return x.key != y.key ? x.key < y.key : x.rec < y.rec;
    });
    direct->LockWrite();
    for (const Change& ch : sorted) {
      if (ch.insert) {
        direct->Insert("K", ch.key, ch.rec);
        model.insert({ch.key, ch.rec});
      } else {
        direct->Remove("K", ch.key, ch.rec);
        model.erase({ch.key, ch.rec});
      }
    }
    direct->Unlock();

    ASSERT_EQ(ReadFile(dir + "queued.cdx"), ReadFile(dir + "direct.cdx")) << "session " << s;
    ASSERT_EQ(queued->KeyCount("K"), model.size());
    std::vector<dbf::CdxEntry> want;
    for (const auto& [k, r] : model) want.push_back({k, r});
    ASSERT_EQ(queued->Entries("K"), want) << "session " << s;
    ASSERT_EQ(queued->Check(), std::vector<std::string>{}) << "session " << s;
  }
}

// Few distinct keys (long runs of equal keys, as a rating's), numbers,
// keys that differ only past their first eight or sixteen bytes, and keys
// so long that a session's changes split and merge many pages.
INSTANTIATE_TEST_SUITE_P(Keys, CdxQueued,
                         ::testing::Values(QueueCase{"rating", 'C', 1, 3, 0, 3000, 4, 2500, 11},
                                           QueueCase{"number", 'N', 8, 0, 0, 3000, 4, 2500, 12},
                                           QueueCase{"note15", 'C', 15, 3, 6, 3000, 4, 2500, 13},
                                           QueueCase{"name40", 'C', 40, 3, 16, 2000, 4, 1500, 14},
                                           QueueCase{"text100", 'C', 100, 11, 0, 600, 5, 700, 15}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
