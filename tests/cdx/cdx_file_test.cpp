// The compound index file: page layout, every key type through trees of
// several levels, random changes against a reference model, tag management.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/dbf/key_codec.h"
#include "tests/cdx/cdx_helpers.h"
#include "tests/support/child.h"

namespace {

using cdxtest::Model;
using dbf::CdxEntry;
using dbf::CdxFile;
using dbf::CdxKeys;
using dbf::CdxTagDef;

using cdxtest::Def;
using cdxtest::Exclusive;

// Levels of a tag's tree, counted from its root down its first children.
int Depth(const std::string& file, uint32_t header, int keyLen) {
  // The first four bytes of a tag header hold the file offset of its root page, low byte first.
  uint32_t page = cdxtest::U32(file, header);
  int depth = 1;
  // Bit 2 of a page's first word marks a leaf, so a tree that is only a root counts as depth 1.
  while (!(cdxtest::U16(file, page) & 2)) {
    // Interior entries start at byte 12 and hold the key, a 4-byte record number and a 4-byte
    // child offset, high byte first. With 10-byte keys the first child offset is at 12 + 10 + 4 =
    // 26.
    page = cdxtest::U32BE(file, page + 12 + static_cast<size_t>(keyLen) + 4);
    ++depth;
  }
  return depth;
}

TEST(CdxLayout, PagesAndHeadersHaveTheExactBytes) {
  std::string path = testsupport::MakeTempDir("cdx") + "t.cdx";
  {
    // The inner scope destroys the file object before the bytes are read back from disk. The keys
    // are added out of order on purpose: the leaf checked below has to start with ABCDEFGH.
    auto cdx = CdxFile::Create(path, Exclusive());
    CdxKeys keys(10);
    keys.Add("ABXYZAB   ", 5);
    keys.Add("ABCDEFGH  ", 1);
    cdx->CreateTag(Def("t", "NAME", 'C', 10), keys);
  }
  std::string f = cdxtest::ReadFile(path);
  // A header takes 1024 bytes and a page 512, so the four parts start at 0, 1024, 1536 and 2560,
  // which are the offsets used below.
  ASSERT_EQ(f.size(), 1024u + 512 + 1024 + 512);
  // The directory: a header at 0 and its root leaf, one entry "T" -> 1536.
  EXPECT_EQ(cdxtest::U32(f, 0), 1024u);
  EXPECT_EQ(cdxtest::U16(f, 12), 10);
  EXPECT_EQ(static_cast<unsigned char>(f[14]), 0xE0);
  EXPECT_EQ(cdxtest::TagHeaders(f), (std::map<std::string, uint32_t>{{"T", 1536}}));
  // The tag header.
  const size_t h = 1536;
  EXPECT_EQ(cdxtest::U32(f, h), 2560u);
  EXPECT_EQ(cdxtest::U16(f, h + 12), 10);
  EXPECT_EQ(static_cast<unsigned char>(f[h + 14]), 0x60);
  EXPECT_EQ(f[h + 15], 1);
  EXPECT_EQ(cdxtest::U16(f, h + 502), 0);
  EXPECT_EQ(cdxtest::U16(f, h + 508), 0);
  // The expression length counts the closing zero byte: four letters of NAME plus one. The string
  // compared next is built with an explicit length for the same reason.
  EXPECT_EQ(cdxtest::U16(f, h + 510), 5);
  EXPECT_EQ(std::string(f.data() + h + 512, 5), std::string("NAME\0", 5));
  // The root leaf: 16/4/4 bits in 3 bytes, two entries, keys packed backwards.
  const size_t p = 2560;
  EXPECT_EQ(cdxtest::U16(f, p), 3);      // root and leaf
  EXPECT_EQ(cdxtest::U16(f, p + 2), 2);  // keys
  EXPECT_EQ(cdxtest::U32(f, p + 4), 0xFFFFFFFFu);
  EXPECT_EQ(cdxtest::U32(f, p + 8), 0xFFFFFFFFu);
  // Free space starts at 512 - 24 = 488 bytes. Each entry costs 3 packed bytes plus its stored
  // characters. ABCDEFGH stores 8, its two trailing blanks being only counted. ABXYZAB shares AB
  // with the key before it and drops three blanks, so it stores 10 - 2 - 3 = 5, which leaves 469.
  EXPECT_EQ(cdxtest::U16(f, p + 12), 488 - (3 + 8) - (3 + 5));
  EXPECT_EQ(cdxtest::U32(f, p + 14), 0xFFFFu);
  // In order: the masks for the shared and trailing counts, the widths 16, 4 and 4 in bits, and
  // the entry size, (16 + 4 + 4) / 8 = 3 bytes.
  EXPECT_EQ(f.substr(p + 18, 6), std::string("\x0F\x0F\x10\x04\x04\x03", 6));
  // The record number fills the low 16 bits, then come the shared count and the trailing count.
  // Record 5 with 2 shared and 3 trailing gives 05 00 32; record 1 with 0 and 2 gives 01 00 20.
  EXPECT_EQ(f.substr(p + 24, 6), std::string("\x01\x00\x20\x05\x00\x32", 6));
  // Key text grows down from the page end: the first key ends at byte 512, and the second ends
  // where the first begins.
  EXPECT_EQ(f.substr(p + 512 - 8, 8), "ABCDEFGH");
  EXPECT_EQ(f.substr(p + 512 - 13, 5), "XYZAB");
}

// Records of every key type: numbers with signs and decimals, dates with
// empty ones, mixed-case texts, deleted records.
struct TypedTable {
  std::vector<dbf::FieldDef> fields = {{"TOPICNO", 'N', 6, 0},
                                       {"PRICE", 'N', 9, 2},
                                       {"DATE", 'D', 8, 0},
                                       {"AUTHOR", 'C', 40, 0},
                                       {"DONE", 'L', 1, 0}};
  std::vector<std::string> records;
  explicit TypedTable(int n) {
    // A fixed seed gives the same table on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char* names[] = {"smith", "Smith", "SMITH", "jones", "Jon", "", "van der Berg", "O'Neil"};
    for (int i = 0; i < n; ++i) {
      cdxtest::Record r(fields);
      r.Set("TOPICNO", std::to_string(static_cast<int>(rng() % 200000) - 100000));
      int cents = static_cast<int>(rng() % 2000001) - 1000000;
      char price[32];
      // The sign is printed apart from the digits because -50 / 100 is 0 in integers and would
      // lose it: -50 cents has to become -0.50.
      std::snprintf(price, sizeof price, "%s%d.%02d", cents < 0 ? "-" : "", std::abs(cents) / 100,
                    std::abs(cents) % 100);
      r.Set("PRICE", rng() % 10 ? price : "");
      char date[16];
      // Days stop at 28, so the date exists in whatever month is drawn.
      std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + static_cast<int>(rng() % 40),
                    1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28));
      r.Set("DATE", rng() % 8 ? date : "");
      // Eight names times 300 numbers give at most 2400 different texts, so 30000 records hold
      // many equal keys that only the record number tells apart.
      r.Set("AUTHOR", std::string(names[rng() % 8]) + " " + std::to_string(rng() % 300));
      r.Set("DONE", rng() % 2 ? "T" : "F");
      r.Delete(rng() % 5 == 0);
      records.push_back(r.bytes());
    }
  }
};

TEST(CdxTree, EveryKeyTypeRoundTripsInOrderThroughSeveralLevels) {
  TypedTable table(30000);
  const char* exprs[] = {"TOPICNO", "PRICE", "DATE", "UPPER(AUTHOR)", "DONE", "DELETED()"};
  std::string dir = testsupport::MakeTempDir("cdx");
  std::string bulkPath = dir + "bulk.cdx", onePath = dir + "one.cdx";
  std::map<std::string, Model> models;
  {
    // Both files receive the same tags: one tree is built from all keys at once, the other grows
    // by single inserts and so has to split pages itself.
    auto bulk = CdxFile::Create(bulkPath, Exclusive());
    auto one = CdxFile::Create(onePath, Exclusive());
    int t = 0;
    for (const char* text : exprs) {
      dbf::KeyExpr expr(text, table.fields);
      // Tags are numbered in the order of exprs, and the end of the test relies on it: TAG4 is
      // UPPER(AUTHOR) and TAG6 is DELETED().
      CdxTagDef def = Def("TAG" + std::to_string(++t), text, expr.type(), expr.length());
      CdxKeys keys(expr.length());
      for (size_t i = 0; i < table.records.size(); ++i)
        expr.EvalTo(table.records[i], keys.Append(static_cast<uint32_t>(i + 1)));
      bulk->CreateTag(def, keys);
      // The same keys one by one (the first 5000, to keep it quick).
      one->CreateTag(def, CdxKeys(expr.length()));
      Model& model = models[def.name];
      for (size_t i = 0; i < table.records.size(); ++i) {
        // Keys lie end to end without separators, so key i starts at i * length. Pairing it with
        // record i + 1 holds only while the bytes stay in the order they were appended.
        std::string key(keys.bytes, i * static_cast<size_t>(expr.length()),
                        static_cast<size_t>(expr.length()));
        model.insert({key, static_cast<uint32_t>(i + 1)});
        if (i < 5000) {
          ASSERT_TRUE(one->Insert(def.name, key, static_cast<uint32_t>(i + 1)));
        }
      }
    }
  }
  // Reopening makes the checks below work on what reached the disk, not on pages the writing
  // objects still held.
  auto bulk = CdxFile::Open(bulkPath, Exclusive());
  auto one = CdxFile::Open(onePath, Exclusive());
  EXPECT_EQ(cdxtest::Join(bulk->Check()), "");
  EXPECT_EQ(cdxtest::Join(one->Check()), "");
  std::string file = cdxtest::ReadFile(bulkPath);
  auto headers = cdxtest::TagHeaders(file);
  for (const auto& def : bulk->Tags()) {
    SCOPED_TRACE(def.keyExpr);
    const Model& model = models[def.name];
    auto got = cdxtest::Forward(*bulk, def.name);
    // The model orders by key bytes compared as unsigned, then by record number. Equality
    // therefore proves that encoded numbers and dates sort correctly as plain bytes.
    ASSERT_EQ(got, cdxtest::Entries(model));
    EXPECT_EQ(bulk->KeyCount(def.name), model.size());
    // One-byte keys repeat so much that most leaf entries store no key byte, so more of them fit
    // on a page and two levels are enough.
    EXPECT_GE(Depth(file, headers[def.name], def.keyLen), def.keyLen == 1 ? 2 : 3);
    // Values come out in value order.
    for (size_t i = 1; i < got.size(); ++i) {
      if (def.keyType == 'N' || def.keyType == 'D') {
        ASSERT_LE(dbf::NumberFromKey(got[i - 1].key), dbf::NumberFromKey(got[i].key));
      }
    }
    // Only records 1 to 5000 went into the other file, so its expected content is the model cut
    // down to those.
    Model first5000;
    for (auto& e : model)
      if (e.second <= 5000) first5000.insert(e);
    EXPECT_EQ(cdxtest::Forward(*one, def.name), cdxtest::Entries(first5000));
  }
  // Case-folded authors sort together; deleted records are in the DELETED() tag as "T".
  std::set<std::string> spellings;
  // The first entry after a SMITH run sets runEnded; a SMITH key met after that means the run was
  // broken.
  bool inRun = false, runEnded = false;
  for (auto& e : cdxtest::Forward(*bulk, "TAG4")) {
    bool smith = e.key.starts_with("SMITH ");
    if (smith) {
      EXPECT_FALSE(runEnded) << "SMITH keys are not together";
      // AUTHOR starts after the deletion byte and fields of 6, 9 and 8 bytes, at offset 24. The
      // record still has the original case that the key has lost.
      spellings.insert(table.records[e.recno - 1].substr(1 + 6 + 9 + 8, 5));
    }
    if (inRun && !smith) runEnded = true;
    inRun = smith;
  }
  EXPECT_EQ(spellings, (std::set<std::string>{"smith", "Smith", "SMITH"}));
  uint32_t deleted = 0;
  for (auto& e : cdxtest::Forward(*bulk, "TAG6"))
    if (e.key == "T") {
      ++deleted;
      EXPECT_EQ(table.records[e.recno - 1][0], '*');
    }
  // The loop showed that each T entry is a deleted record; equal counts show that no deleted
  // record is missing.
  EXPECT_EQ(deleted, std::count_if(table.records.begin(), table.records.end(),
                                   [](auto& r) { return r[0] == '*'; }));
}

// Checks every way of reading a tag against the model.
void Verify(CdxFile& cdx, const std::string& tag, const Model& model, std::mt19937& rng, int keyLen,
            bool prefixKeys) {
  ASSERT_EQ(cdxtest::Join(cdx.Check()), "");
  auto expected = cdxtest::Entries(model);
  ASSERT_EQ(cdxtest::Forward(cdx, tag), expected);
  auto back = cdxtest::Backward(cdx, tag);
  std::reverse(back.begin(), back.end());
  ASSERT_EQ(back, expected);
  ASSERT_EQ(cdx.KeyCount(tag), expected.size());
  // An empty tag must answer with nothing, and returning here also keeps rng() % expected.size()
  // from dividing by zero.
  if (expected.empty()) {
    EXPECT_FALSE(cdx.First(tag));
    EXPECT_FALSE(cdx.AtKeyNo(tag, 1));
    EXPECT_FALSE(cdx.AtRelPos(tag, 0.5));
    return;
  }
  for (int probe = 0; probe < 40; ++probe) {
    size_t i = rng() % expected.size();
    const CdxEntry& e = expected[i];
    // Key numbers start at 1, which leaves 0 to mean that the entry is not in the tag.
    ASSERT_EQ(cdx.KeyNo(tag, e), i + 1);
    ASSERT_EQ(cdx.AtKeyNo(tag, static_cast<uint32_t>(i + 1)), e);
    double rel = cdx.RelPos(tag, e);
    // The relative position runs from 0 for the first entry to 1 for the last: index 2 of 5 gives
    // 2 / 4 = 0.5. A single entry would give 0 / 0 and is defined as 0.
    EXPECT_NEAR(rel, expected.size() > 1 ? double(i) / double(expected.size() - 1) : 0.0, 1e-9);
    ASSERT_EQ(cdx.AtRelPos(tag, rel), e);
    // Seeks: an existing key finds its first entry; a prefix finds the
    // first entry that begins with it; a missing key stays on the next one.
    auto first = std::find_if(expected.begin(), expected.end(),
                              [&](const CdxEntry& x) { return x.key == e.key; });
    ASSERT_EQ(cdx.Seek(tag, e.key), *first);
    auto lastIt = std::find_if(expected.rbegin(), expected.rend(),
                               [&](const CdxEntry& x) { return x.key == e.key; });
    ASSERT_EQ(cdx.SeekLast(tag, e.key), *lastIt);
    if (prefixKeys) {
      // The length runs from 0 to the whole key. As the prefix comes from an existing entry, the
      // search below finds one at the latest there, and an empty prefix matches the very first
      // entry.
      std::string prefix = e.key.substr(0, rng() % (static_cast<size_t>(keyLen) + 1));
      auto p = std::find_if(expected.begin(), expected.end(), [&](const CdxEntry& x) {
        return x.key.compare(0, prefix.size(), prefix) >= 0;
      });
      ASSERT_EQ(cdx.Seek(tag, prefix, true), *p) << prefix;
    }
    std::string probeKey = e.key;
    // Raising the last byte usually gives a key just after e.key. A byte of 0xFF wraps to 0 and
    // gives a smaller key, but the expected entry is worked out from the same bytes, so the check
    // still holds.
    probeKey.back() = static_cast<char>(probeKey.back() + 1);
    auto next = std::find_if(expected.begin(), expected.end(),
                             [&](const CdxEntry& x) { return x.key >= probeKey; });
    auto seek = cdx.Seek(tag, probeKey);
    if (next == expected.end())
      ASSERT_FALSE(seek);
    else
      ASSERT_EQ(seek, *next);
    // Neighbours of an entry that is not (or no longer) in the tag.
    CdxEntry gone{e.key, e.recno + 1};
    if (!model.count({gone.key, gone.recno})) {
      auto after = std::upper_bound(expected.begin(), expected.end(), gone,
                                    [](const CdxEntry& a, const CdxEntry& b) {
                                      return std::tie(a.key, a.recno) < std::tie(b.key, b.recno);
                                    });
      auto n = cdx.Next(tag, gone);
      if (after == expected.end())
        ASSERT_FALSE(n);
      else
        ASSERT_EQ(n, *after);
      // Nothing sorts between a record number and the next one under the same key, so the entry
      // before the gone one is e itself and after is never begin().
      ASSERT_EQ(cdx.Prev(tag, gone), *(after - 1));
      ASSERT_EQ(cdx.KeyNo(tag, gone), 0u);
    }
  }
}

struct MixCase {
  const char* name;
  char type;
  int keyLen;
  // Verify runs every steps / 8 steps, so this must be at least 8.
  int steps;
  uint32_t seed;
};

class CdxRandomMix : public ::testing::TestWithParam<MixCase> {};

// Keys that share prefixes and end in blanks (character keys) or numbers
// with signs and decimals; record numbers small and large (wider entries).
std::string RandomKey(const MixCase& c, std::mt19937& rng) {
  // Values run from -500 to 500 in quarters, which a double holds exactly, so equal numbers give
  // identical keys.
  if (c.type == 'N') {
    double v = static_cast<double>(static_cast<int>(rng() % 4001) - 2000) / 4;
    return dbf::NumberKey(v);
  }
  std::string key;
  size_t len = rng() % (static_cast<size_t>(c.keyLen) + 1);
  // The first three characters come from A, A and B only, which makes shared prefixes common.
  // Later ones add a blank, C and the byte 0xE9, which would sort before the letters if bytes were
  // compared as signed.
  for (size_t i = 0; i < len; ++i) key += "AAB C\xE9"[rng() % (i < 3 ? 3 : 6)];
  key.resize(static_cast<size_t>(c.keyLen), ' ');
  return key;
}

TEST_P(CdxRandomMix, InsertsAndRemovesAgreeWithAModel) {
  const MixCase c = GetParam();
  std::mt19937 rng(c.seed);
  std::string path = testsupport::MakeTempDir("cdx") + "mix.cdx";
  Model model;
  {
    auto cdx = CdxFile::Create(path, Exclusive());
    // A second tag grows in the same file during the run, so pages of the two trees are allocated
    // in between each other.
    cdx->CreateTag(Def("OTHER", "X", 'C', 4), CdxKeys(4));
    cdx->CreateTag(Def("MIX", "K", c.type, c.keyLen), CdxKeys(c.keyLen));
    for (int step = 1; step <= c.steps; ++step) {
      int op = static_cast<int>(rng() % 100);
      // About two thirds of the steps insert, so the tree grows overall. An empty model forces an
      // insert because removal needs an entry to pick.
      if (op < 65 || model.empty()) {
        std::string key = RandomKey(c, rng);
        // One record number in eight may reach 20 million, which needs 25 bits, while those up to
        // 3000 fit in 12.
        uint32_t rec = rng() % 8 ? 1 + rng() % 3000 : 1 + rng() % 20'000'000;
        // The same key and record drawn twice is refused by the set, and Insert must report that
        // duplicate as false too.
        bool fresh = model.insert({key, rec}).second;
        ASSERT_EQ(cdx->Insert("MIX", key, rec), fresh);
        if (step % 7 == 0) cdx->Insert("OTHER", "ab  ", static_cast<uint32_t>(step));
      } else if (op < 95) {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        ASSERT_TRUE(cdx->Remove("MIX", it->first, it->second));
        // The model entry is erased last because Remove is still given its key and record number
        // through the iterator.
        model.erase(it);
      } else {
        // Insertions stop at record 20 million, so this one cannot exist, even when the random key
        // does.
        ASSERT_FALSE(cdx->Remove("MIX", RandomKey(c, rng), 30'000'000));
      }
      if (step % (c.steps / 8) == 0) Verify(*cdx, "MIX", model, rng, c.keyLen, c.type == 'C');
    }
  }
  auto cdx = CdxFile::Open(path, Exclusive());
  Verify(*cdx, "MIX", model, rng, c.keyLen, c.type == 'C');
  // Emptied completely, the tag is a single empty root again.
  for (auto& [k, r] : model) ASSERT_TRUE(cdx->Remove("MIX", k, r));
  // The model itself was left untouched by the removals, so an empty one is passed as the expected
  // content.
  Verify(*cdx, "MIX", {}, rng, c.keyLen, c.type == 'C');
}

// The cases stress different limits: 240-byte keys leave room for few entries on a page, while
// one-byte keys have just three values, A, B and blank, so order rests almost wholly on record
// numbers. The names become part of the test names and must stay unique.
INSTANTIATE_TEST_SUITE_P(Keys, CdxRandomMix,
                         ::testing::Values(MixCase{"text12", 'C', 12, 6000, 1},
                                           MixCase{"text12b", 'C', 12, 6000, 2},
                                           MixCase{"number", 'N', 8, 6000, 3},
                                           MixCase{"text240", 'C', 240, 1500, 4},
                                           MixCase{"text1", 'C', 1, 3000, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
