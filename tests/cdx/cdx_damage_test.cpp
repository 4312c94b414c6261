// Damaged index files: every kind of damage is a DbError naming the file,
// never a crash, a wrong answer or an endless loop.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/dbf/key_codec.h"
#include "tests/cdx/cdx_helpers.h"
#include "tests/support/child.h"

namespace {

using dbf::CdxFile;
using dbf::CdxKeys;
using dbf::CdxTagDef;

// Options keeps only a pointer to this list, so it must outlive every index opened with it; at
// namespace scope it does.
const std::vector<dbf::FieldDef> kFields = {{"TOPICNO", 'N', 6, 0}, {"AUTHOR", 'C', 10, 0}};

// Exclusive access, with the field list given so that a key expression naming an unknown field can
// be detected.
CdxFile::Options WithFields() {
  CdxFile::Options o;
  o.shared = false;
  o.fields = &kFields;
  return o;
}

// A valid file: TOPICNO with three levels, AUTHOR with one leaf.
std::string MakeFixture(const std::string& path) {
  auto cdx = CdxFile::Create(path, WithFields());
  CdxTagDef num{"TOPICNO", "TOPICNO", "", 'N', 8, false, false};
  CdxKeys nums(8);
  // Key i belongs to record i, so the keys ascend and every key value is its own record number.
  for (uint32_t i = 1; i <= 20000; ++i) dbf::NumberKeyTo(i, nums.Append(i));
  cdx->CreateTag(num, nums);
  CdxTagDef text{"AUTHOR", "UPPER(AUTHOR)", "", 'C', 10, false, false};
  CdxKeys texts(10);
  // Keys are given at full length, padded with blanks to the 10 bytes of the tag.
  texts.Add("ADAMS     ", 1);
  texts.Add("BAKER     ", 2);
  cdx->CreateTag(text, texts);
  // Lets go of the index before its bytes are read back from disk.
  cdx.reset();
  return cdxtest::ReadFile(path);
}

// Reads everything a table would; any inconsistency it sees counts as a
// wrong answer.
void Walk(const std::string& path) {
  // Two kinds of failure leave this function: a DbError from the index code, and a runtime_error
  // thrown here when the answers contradict each other. The damage test accepts only the first.
  auto cdx = CdxFile::Open(path, WithFields());
  for (const auto& def : cdx->Tags()) {
    uint32_t count = cdx->KeyCount(def.name);
    std::vector<dbf::CdxEntry> seen;
    for (auto e = cdx->First(def.name); e; e = cdx->Next(def.name, *e)) {
      // Entries must rise strictly by key and then record number, so an entry delivered twice is
      // caught as well.
      if (!seen.empty() &&
          std::tie(seen.back().key, seen.back().recno) >= std::tie(e->key, e->recno))
        throw std::runtime_error("entries out of order");
      seen.push_back(*e);
      // Also ends a walk that would go round in a loop: one entry beyond the count is enough.
      if (seen.size() > count) throw std::runtime_error("more entries than counted");
    }
    if (seen.size() != count) throw std::runtime_error("fewer entries than counted");
    size_t back = 0;
    for (auto e = cdx->Last(def.name); e; e = cdx->Prev(def.name, *e))
      if (++back > count) throw std::runtime_error("more entries backwards than counted");
    if (back != count) throw std::runtime_error("fewer entries backwards");
    // A sample in steps of 97, about 207 positions for 20000 keys, where AtKeyNo and KeyNo must
    // undo each other.
    for (uint32_t n = 1; n <= count; n += 97)
      if (cdx->KeyNo(def.name, *cdx->AtKeyNo(def.name, n)) != n)
        throw std::runtime_error("key numbers disagree");
    // The result does not matter; the descent has to end normally or raise a DbError.
    cdx->Seek(def.name, std::string(static_cast<size_t>(def.keyLen), 'A'));
  }
}

struct Damage {
  const char* what;
  // Edits the file image `f` in place. The offsets are those of TOPICNO: its tag header, its root
  // page, the first interior page below the root and the first leaf below that.
  std::function<void(std::string& f, size_t tag, size_t root, size_t inner, size_t leaf)> apply;
};

// Writes the low byte first: 500, which is 0x01F4, becomes F4 01. The two bytes must already
// exist, as the string is not grown.
void PutU16(std::string& f, size_t at, uint16_t v) {
  f[at] = static_cast<char>(v);
  f[at + 1] = static_cast<char>(v >> 8);
}

TEST(CdxDamage, EveryDamageIsAnErrorNamingTheFile) {
  std::string dir = testsupport::MakeTempDir("cdx");
  const std::string good = MakeFixture(dir + "good.cdx");
  // The untouched file must pass first, or the errors below would prove nothing.
  ASSERT_NO_THROW(Walk(dir + "good.cdx"));
  const size_t tag = cdxtest::TagHeaders(good).at("TOPICNO");
  const size_t root = cdxtest::U32(good, tag);
  // An interior page has a 12-byte header, then entries of an 8-byte key, a 4-byte record number
  // and a 4-byte child offset, high byte first. The first child offset is thus at 12 + 8 + 4 = 24,
  // which the edits below use as + 24.
  const size_t inner = cdxtest::U32BE(good, root + 12 + 8 + 4);
  const size_t leaf = cdxtest::U32BE(good, inner + 12 + 8 + 4);
  // The edits rely on this shape of three levels; a fixture too small to have them must stop the
  // test here.
  ASSERT_EQ(cdxtest::U16(good, root), 1);   // interior root
  ASSERT_EQ(cdxtest::U16(good, inner), 0);  // interior
  ASSERT_EQ(cdxtest::U16(good, leaf), 2);   // leaf
  const uint32_t size = static_cast<uint32_t>(good.size());
  // Each edit takes just the offsets it needs and lets `auto...` swallow the others.
  const Damage damages[] = {
      {"directory root 0", [](auto& f, auto...) { cdxtest::PutU32(f, 0, 0); }},
      {"directory root off a page", [](auto& f, auto...) { cdxtest::PutU32(f, 0, 1000); }},
      {"directory root past the end",
       [&](auto& f, auto...) { cdxtest::PutU32(f, 0, size + 5120); }},
      {"tag root 0", [](auto& f, size_t t, auto...) { cdxtest::PutU32(f, t, 0); }},
      {"tag root past the end",
       [](auto& f, size_t t, auto...) { cdxtest::PutU32(f, t, 0x7FFFFE00); }},
      {"key length 300", [](auto& f, size_t t, auto...) { PutU16(f, t + 12, 300); }},
      {"key length 0", [](auto& f, size_t t, auto...) { PutU16(f, t + 12, 0); }},
      {"key length not fitting the type",
       [](auto& f, size_t t, auto...) { PutU16(f, t + 12, 10); }},
      {"key expression outside the pool",
       [](auto& f, size_t t, auto...) {
         // The pool is the 512 bytes that begin at t + 512; an expression at 500 with length 20
         // would end at 520.
         PutU16(f, t + 508, 500);
         PutU16(f, t + 510, 20);
       }},
      {"no key expression", [](auto& f, size_t t, auto...) { f[t + 512] = 0; }},
      {"unknown field in the key",
       [](auto& f, size_t t, auto...) { std::memcpy(f.data() + t + 512, "TOPICNX", 7); }},
      {"directory entry off the pages",
       [](auto& f, auto...) { PutU16(f, cdxtest::U32(f, 0) + 24, 999); }},
      {"two tags with one header",
       [](auto& f, auto...) {
         // The directory is a leaf page whose 3-byte entries start at 24 and carry the header
         // offset as record number. Copying it from the first entry to the second makes both names
         // lead to one header.
         size_t d = cdxtest::U32(f, 0);
         PutU16(f, d + 27, cdxtest::U16(f, d + 24));
       }},
      {"child outside the file",
       [&](auto& f, size_t, size_t r, auto...) { cdxtest::PutU32BE(f, r + 24, size + 4096); }},
      {"child is the root (a cycle)",
       [](auto& f, size_t, size_t r, size_t i, size_t) {
         // The descent would go from root to inner and back to root, never reaching a leaf.
         cdxtest::PutU32BE(f, i + 24, static_cast<uint32_t>(r));
       }},
      {"child is a tag header",
       [](auto& f, size_t t, size_t r, auto...) {
         cdxtest::PutU32BE(f, r + 24, static_cast<uint32_t>(t));
       }},
      {"child is a page of the other tag",
       [](auto& f, size_t, size_t r, auto...) {
         // This page is sound in itself, but it is a leaf with keys of 10 bytes where TOPICNO has
         // 8.
         size_t other = cdxtest::TagHeaders(f).at("AUTHOR");
         cdxtest::PutU32BE(f, r + 24, cdxtest::U32(f, other));
       }},
      {"interior count too big", [](auto& f, size_t, size_t r, auto...) { PutU16(f, r + 2, 100); }},
      {"empty interior page", [](auto& f, size_t, size_t r, auto...) { PutU16(f, r + 2, 0); }},
      {"leaf chain loops", [](auto& f, size_t, size_t, size_t,
                              size_t l) { cdxtest::PutU32(f, l + 8, static_cast<uint32_t>(l)); }},
      {"leaf chain turns back",
       [](auto& f, size_t, size_t, size_t i, size_t l) {
         // The right link sits at + 8, so the chain now runs from the first leaf to the second and
         // back.
         size_t second = cdxtest::U32(f, l + 8);
         cdxtest::PutU32(f, second + 8, static_cast<uint32_t>(l));
         (void)i;
       }},
      {"leaf chain into an interior page",
       [](auto& f, size_t, size_t, size_t i, size_t l) {
         cdxtest::PutU32(f, l + 8, static_cast<uint32_t>(i));
       }},
      {"leaf entry longer than the key",
       [](auto& f, size_t, size_t, size_t, size_t l) {
         // Entries take 3 bytes from + 24, so this is the last byte of the second one. It holds
         // the counts of repeated and trailing bytes, and 15 + 15 exceeds the key's 8.
         f[l + 24 + 3 + 2] = static_cast<char>(0xFF);
       }},
      {"first leaf entry repeats a key",
       [](auto& f, size_t, size_t, size_t, size_t l) { f[l + 24 + 2] |= 0x01; }},
      {"leaf keys overlap the entries",
       [](auto& f, size_t, size_t, size_t, size_t l) { PutU16(f, l + 2, 160); }},
      {"leaf entry width 0", [](auto& f, size_t, size_t, size_t, size_t l) { f[l + 23] = 0; }},
      {"leaf record bits too many",
       [](auto& f, size_t, size_t, size_t, size_t l) { f[l + 20] = 40; }},
      {"record number 0", [](auto& f, size_t, size_t, size_t, size_t l) { PutU16(f, l + 24, 0); }},
      {"page attributes 7", [](auto& f, size_t, size_t, size_t, size_t l) { PutU16(f, l, 7); }},
      {"leaf where an interior page belongs",
       [](auto& f, size_t, size_t, size_t i, auto) { PutU16(f, i, 2); }},
      {"truncated to the header", [](auto& f, auto...) { f.resize(1000); }},
      {"truncated in the tree", [](auto& f, auto...) { f.resize(f.size() - 8 * 512); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // Each case damages a fresh copy, so the edits never add up.
    std::string bad = good;
    d.apply(bad, tag, root, inner, leaf);
    std::string path = dir + "bad.cdx";
    cdxtest::WriteFile(path, bad);
    try {
      Walk(path);
      ADD_FAILURE() << "no error";
    } catch (const dbf::DbError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "wrong answer: " << e.what();
    }
  }
}

// Damage a reader cannot see on its way is found by Check, and a broken
// free list stops writes instead of handing out pages in use.
TEST(CdxDamage, CheckFindsWhatReadsDoNotTouch) {
  std::string dir = testsupport::MakeTempDir("cdx");
  const std::string good = MakeFixture(dir + "good.cdx");
  const size_t tag = cdxtest::TagHeaders(good).at("TOPICNO");
  const size_t root = cdxtest::U32(good, tag);
  const size_t inner = cdxtest::U32BE(good, root + 24);
  const size_t leaf = cdxtest::U32BE(good, inner + 24);
  struct Case {
    const char* what;
    std::function<void(std::string&)> apply;
  } cases[] = {
      {"interior key differs from its child", [&](std::string& f) { f[inner + 12 + 7] ^= 1; }},
      {"wrong free space", [&](std::string& f) { PutU16(f, leaf + 12, 400); }},
      {"left link wrong",
       [&](std::string& f) { cdxtest::PutU32(f, leaf + 4, static_cast<uint32_t>(inner)); }},
      {"lost page", [&](std::string& f) { f.append(512, '\0'); }},
  };
  // Opening must still succeed in these cases; the damage has to turn up in the list Check
  // returns. The lost page, for one, is in no tree and not on the free list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    c.apply(bad);
    cdxtest::WriteFile(dir + "bad.cdx", bad);
    auto cdx = CdxFile::Open(dir + "bad.cdx", WithFields());
    EXPECT_FALSE(cdx->Check().empty());
  }
  // A free list that loops back on itself.
  std::string bad = good;
  uint32_t page = static_cast<uint32_t>(bad.size());
  bad.append(512, '\0');
  // The first four bytes of a free page link to the next, here to itself, and offset 4 of the file
  // holds the head of the list.
  cdxtest::PutU32(bad, page, page);
  cdxtest::PutU32(bad, 4, page);
  cdxtest::WriteFile(dir + "bad.cdx", bad);
  auto cdx = CdxFile::Open(dir + "bad.cdx", WithFields());
  EXPECT_FALSE(cdx->Check().empty());
  // Declared outside the macro, so that the record at which the insert failed is still known. New
  // keys follow the 20000 present and fill the last leaf until it must split.
  uint32_t rec = 20001;
  EXPECT_THROW(
      {
        for (; rec < 40000; ++rec) cdx->Insert("TOPICNO", dbf::NumberKey(rec), rec);
      },
      dbf::DbError);
  // Only a split needs a page; what went in before stays and the file is whole.
  EXPECT_EQ(cdx->KeyCount("TOPICNO"), rec - 1);
  // The one finding left is the looping free list.
  EXPECT_EQ(cdx->Check().size(), 1u) << cdxtest::Join(cdx->Check());
}

}  // namespace
