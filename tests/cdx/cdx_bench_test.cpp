// Figures for the index on a collection-sized table (not timed tests): eight
// tags built in bulk, random seeks, and the key-number / go-to-position pairs
// of a scroll bar, all on a shared open with the index locks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/dbf/key_codec.h"
#include "tests/cdx/cdx_helpers.h"
#include "tests/support/child.h"

namespace {

using dbf::CdxFile;
using dbf::CdxKeys;

// The steady clock never runs backwards, so changes to the system time cannot spoil a figure.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST(CdxBench, CollectionSizedFigures) {
  // The environment variable sets another number of records; without it 200000 are used.
  const char* env = std::getenv("VELMO_CDX_BENCH_N");
  const uint32_t n = env ? static_cast<uint32_t>(std::atoi(env)) : 200000;
  const std::vector<dbf::FieldDef> fields = {
      {"TOPICNO", 'N', 6, 0}, {"VELMO", 'N', 2, 0}, {"T_DELETE", 'N', 1, 0}, {"DATE", 'D', 8, 0},
      {"AUTHOR", 'C', 40, 0}, {"LIKE", 'N', 1, 0},  {"INFO1", 'C', 15, 0},   {"INFO2", 'C', 15, 0}};
  // The fixed seed lets runs of the same build and size work on the same data, so their figures
  // can be compared.
  std::mt19937 rng(5);
  std::vector<std::string> authors;
  for (int i = 0; i < 300; ++i) {
    // 37 and 1000 share no factor, so the 300 numbers all differ. Odd entries start with a
    // capital, as in "Author37" for i = 1, which gives UPPER(AUTHOR) something to do.
    std::string a = "author" + std::to_string(i * 37 % 1000);
    if (i % 2) a[0] = 'A';
    authors.push_back(a);
  }
  std::vector<std::string> records;
  records.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    cdxtest::Record r(fields);
    char date[16];
    // Days stop at 28, so that each month gives a valid date.
    std::snprintf(date, sizeof date, "%04d%02d%02d", 2014 + static_cast<int>(rng() % 10),
                  1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28));
    r.Set("TOPICNO", std::to_string(1 + rng() % 999999)).Set("VELMO", std::to_string(rng() % 20));
    r.Set("T_DELETE", rng() % 10 ? "0" : "2").Set("DATE", date);
    r.Set("AUTHOR", authors[rng() % authors.size()]).Set("LIKE", std::to_string(rng() % 5));
    // About two records in three stay blank, which gives the tag long runs of equal keys.
    r.Set("INFO1", rng() % 3 ? "" : "word" + std::to_string(rng() % 50));
    r.Set("INFO2", rng() % 3 ? "" : "note" + std::to_string(rng() % 50));
    records.push_back(r.bytes());
  }
  const char* tags[][2] = {{"TOPICNO", "TOPICNO"},      {"VELMO", "VELMO"},
                           {"T_DELETE", "T_DELETE"},    {"DATE", "DATE"},
                           {"AUTHOR", "UPPER(AUTHOR)"}, {"LIKE", "LIKE"},
                           {"INFO1", "UPPER(INFO1)"},   {"INFO2", "UPPER(INFO2)"}};
  std::string path = testsupport::MakeTempDir("cdx") + "bench.cdx";
  auto cdx = CdxFile::Create(path, CdxFile::Options{});

  auto start = std::chrono::steady_clock::now();
  for (auto& [name, text] : tags) {
    dbf::KeyExpr expr(text, fields);
    CdxKeys keys(expr.length());
    // Room for all keys is taken in advance: 200000 keys of 40 bytes make 8 million bytes for
    // AUTHOR.
    keys.bytes.reserve(static_cast<size_t>(n) * static_cast<size_t>(expr.length()));
    keys.recnos.reserve(n);
    // Append makes room for a key of record i + 1, as record numbers start at 1, and EvalTo fills
    // it. The keys arrive in record order, not sorted.
    for (uint32_t i = 0; i < n; ++i) expr.EvalTo(records[i], keys.Append(i + 1));
    cdx->CreateTag({name, text, "", expr.type(), expr.length(), false, false}, keys);
  }
  double build = Seconds(start);

  std::vector<std::string> probes;
  for (int i = 0; i < 100000; ++i) {
    std::string a = authors[rng() % authors.size()];
    // The probe must be in capitals like the stored keys. The cast matters because toupper is
    // undefined for negative char values.
    for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    probes.push_back(a);
  }
  start = std::chrono::steady_clock::now();
  size_t found = 0;
  for (auto& p : probes) found += cdx->Seek("AUTHOR", p, true).has_value();
  double seek = Seconds(start);
  // Holds only if each author picked occurs in some record; 200000 records over 300 names give
  // about 667 for each.
  EXPECT_EQ(found, probes.size());
  found = 0;

  // The same seeks under one read lock: what the lock and the change-counter
  // check per call cost.
  start = std::chrono::steady_clock::now();
  // Held across the whole loop and released before the scroll figures, which thus pay for their
  // own locks again.
  cdx->LockRead();
  for (auto& p : probes) found += cdx->Seek("AUTHOR", p, true).has_value();
  cdx->Unlock();
  double seekLocked = Seconds(start);

  uint32_t count = cdx->KeyCount("AUTHOR");
  start = std::chrono::steady_clock::now();
  uint64_t sum = 0;
  for (int i = 0; i < 100000; ++i) {
    // The positions run from 0 to 1 in steps of 1 / 10000, both ends included.
    auto e = cdx->AtRelPos("AUTHOR", static_cast<double>(rng() % 10001) / 10000);
    // Adding up the key numbers keeps each result in use; as they start at 1, the sum must end
    // above zero.
    sum += cdx->KeyNo("AUTHOR", *e);
  }
  double scroll = Seconds(start);
  EXPECT_GT(sum, 0u);
  // Equal keys are counted one by one, so the count is that of the records.
  EXPECT_EQ(count, n);
  std::printf("index figures on %u keys:\n", n);
  std::printf("build %.3f s (8 tags, %.0f keys/s)\n", build, 8.0 * n / build);
  std::printf("seek %.3f s (100000 prefix seeks, %.0f/s)\n", seek, 100000 / seek);
  std::printf("seek %.3f s under one read lock\n", seekLocked);
  std::printf("scroll %.3f s (100000 position/key-number pairs, %.0f/s)\n", scroll,
              100000 / scroll);
  std::printf("file %.1f MB\n", static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  // Checked after the last figure is taken, so it costs none of them time.
  EXPECT_EQ(cdxtest::Join(cdx->Check()), "");
}

}  // namespace
