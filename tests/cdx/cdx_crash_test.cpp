// Changes of the index stopped at every single write, as a crash would stop
// them: the file still opens (no header or page points at a page not yet
// written), a tag rebuilt in place reads as before or as after, and a
// rebuild of the tags makes every file sound again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "tests/cdx/cdx_helpers.h"
#include "tests/support/child.h"

namespace {

using dbf::CdxEntry;
using dbf::CdxFile;
using dbf::CdxKeys;
using dbf::DbError;

struct Stop {};  // thrown by the write hook: the "crash"

const dbf::CdxTagDef kName = cdxtest::Def("NAME", "NAME", 'C', 10);
const dbf::CdxTagDef kNum = cdxtest::Def("NUM", "NUM", 'N', 8);

std::string NameKey(uint32_t i) {
  std::string k = "K" + std::to_string((i * 7919u) % 100000u);
  k.resize(10, ' ');
  return k;
}
std::string NumKey(uint32_t i) {
  std::string k(8, '\0');
  for (int b = 0; b < 8; ++b)
    k[size_t(b)] = char((uint64_t(i % 977) * 0x9E3779B9u) >> (56 - 8 * b));
  return k;
}

CdxKeys KeysOf(const dbf::CdxTagDef& def, const std::vector<uint32_t>& recnos) {
  CdxKeys keys(def.keyLen);
  for (uint32_t r : recnos) keys.Add(def.name == "NAME" ? NameKey(r) : NumKey(r), r);
  return keys;
}

std::vector<CdxEntry> Sorted(const dbf::CdxTagDef& def, const std::vector<uint32_t>& recnos) {
  std::vector<CdxEntry> out;
  for (uint32_t r : recnos) out.push_back({def.name == "NAME" ? NameKey(r) : NumKey(r), r});
  std::sort(out.begin(), out.end(), [](const CdxEntry& a, const CdxEntry& b) {
    return a.key != b.key ? a.key < b.key : a.recno < b.recno;
  });
  return out;
}

constexpr size_t kPage = 512;

struct CrashFixture : ::testing::Test {
  std::string path = testsupport::MakeTempDir("cdxcrash") + "t.cdx";
  std::vector<uint32_t> records;  // the record numbers both tags hold
  // The crash point: pages written so far, the page at which to stop (-1:
  // none). A write of several pages is cut inside, as a crash can cut it.
  int pages = 0;
  int stopAt = -1;

  CdxFile::Options Hooked() {
    CdxFile::Options o = cdxtest::Exclusive();
    o.beforeWrite = [this](uint64_t off, const void* data, size_t len) {
      const int n = int((len + kPage - 1) / kPage);
      if (stopAt < 0 || stopAt >= pages + n) {
        pages += n;
        return;
      }
      const size_t keep = size_t(stopAt - pages) * kPage;
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(std::streamoff(off));
      f.write(static_cast<const char*>(data), std::streamsize(keep));
      f.close();
      throw Stop{};
    };
    return o;
  }

  // Two tags over records 1 .. 3000, and a free list: a range of keys was
  // removed, so that pages were given up.
  void SetUp() override {
    for (uint32_t r = 1; r <= 3000; ++r) records.push_back(r);
    auto cdx = CdxFile::Create(path, cdxtest::Exclusive());
    cdx->CreateTag(kName, KeysOf(kName, records));
    cdx->CreateTag(kNum, KeysOf(kNum, records));
    cdx->LockWrite();
    for (uint32_t r = 1000; r < 1600; ++r) {
      cdx->Remove("NAME", NameKey(r), r);
      cdx->Remove("NUM", NumKey(r), r);
    }
    cdx->Unlock();
    std::erase_if(records, [](uint32_t r) { return r >= 1000 && r < 1600; });
  }

  // Runs `change` on the file as it was, stopped at page `k` (-1: not at
  // all); returns the number of pages it wrote.
  int RunStopped(const std::string& before, int k, const std::function<void(CdxFile&)>& change) {
    cdxtest::WriteFile(path, before);
    stopAt = -1;
    auto cdx = CdxFile::Open(path, Hooked());
    pages = 0;
    stopAt = k;
    try {
      change(*cdx);
    } catch (const Stop&) {
    } catch (const DbError&) {
      // the stop, reported through the index's own error path
    }
    stopAt = -1;
    return pages;
  }

  // Rebuilds both tags from `recnos` without sharing, as a re-index does.
  void Rebuild(const std::vector<uint32_t>& recnos) {
    auto cdx = CdxFile::Open(path, cdxtest::Exclusive());
    cdx->CreateTag(kName, KeysOf(kName, recnos));
    cdx->CreateTag(kNum, KeysOf(kNum, recnos));
    EXPECT_EQ(cdx->Check(), std::vector<std::string>{});
    EXPECT_EQ(cdx->Entries("NAME"), Sorted(kName, recnos));
  }
};

TEST_F(CrashFixture, AChangeStoppedAtAnyWriteLeavesAnIndexThatOpensAndRebuilds) {
  // Inserts that split leaves and take pages from the free list, and removes
  // that empty leaves, all under one write lock.
  auto change = [](CdxFile& cdx) {
    cdx.LockWrite();
    for (uint32_t r = 3001; r <= 3400; ++r) {
      cdx.Insert("NAME", NameKey(r), r);
      cdx.Insert("NUM", NumKey(r), r);
    }
    for (uint32_t r = 2000; r < 2300; ++r) {
      cdx.Remove("NAME", NameKey(r), r);
      cdx.Remove("NUM", NumKey(r), r);
    }
    cdx.Unlock();
  };
  std::vector<uint32_t> after = records;
  for (uint32_t r = 3001; r <= 3400; ++r) after.push_back(r);
  std::erase_if(after, [](uint32_t r) { return r >= 2000 && r < 2300; });

  const std::string before = cdxtest::ReadFile(path);
  const int total = RunStopped(before, -1, change);
  ASSERT_GT(total, 10);
  {
    auto cdx = CdxFile::Open(path, cdxtest::Exclusive());
    ASSERT_EQ(cdx->Check(), std::vector<std::string>{});
    ASSERT_EQ(cdx->Entries("NUM"), Sorted(kNum, after));
  }
  for (int k = 0; k < total; ++k) {
    SCOPED_TRACE("stopped at page " + std::to_string(k) + " of " + std::to_string(total));
    RunStopped(before, k, change);
    std::unique_ptr<CdxFile> cdx;
    ASSERT_NO_THROW(cdx = CdxFile::Open(path, cdxtest::Exclusive()));
    cdx->Check();  // may list faults, must not fail
    for (const char* tag : {"NAME", "NUM"}) {
      try {
        cdx->Entries(tag);
      } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      }
    }
    cdx.reset();
    Rebuild(after);
  }
}

TEST_F(CrashFixture, ATagRebuiltInPlaceAndStoppedReadsAsBeforeOrAsAfter) {
  std::vector<uint32_t> fewer;
  for (uint32_t r = 1; r <= 3000; r += 3) fewer.push_back(r);
  auto change = [&](CdxFile& cdx) { cdx.CreateTag(kName, KeysOf(kName, fewer)); };
  const std::string before = cdxtest::ReadFile(path);
  const int total = RunStopped(before, -1, change);
  ASSERT_GT(total, 3);
  const auto old = Sorted(kName, records), now = Sorted(kName, fewer);
  for (int k = 0; k < total; ++k) {
    SCOPED_TRACE("stopped at page " + std::to_string(k) + " of " + std::to_string(total));
    RunStopped(before, k, change);
    {
      auto cdx = CdxFile::Open(path, cdxtest::Exclusive());
      const auto entries = cdx->Entries("NAME");
      EXPECT_TRUE(entries == old || entries == now) << entries.size() << " entries";
      EXPECT_EQ(cdx->Entries("NUM"), Sorted(kNum, records));
      // What a stop can leave besides: pages that nothing uses.
      for (const std::string& fault : cdx->Check())
        EXPECT_NE(fault.find("neither used nor free"), std::string::npos) << fault;
    }
    Rebuild(records);
  }
}

}  // namespace
