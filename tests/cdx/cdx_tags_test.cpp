// Tags of one file: creation order across reopening, rebuild in place, drop
// with page reuse, zap, and descending, unique and FOR tags as other tools
// write them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dbf/key_codec.h"
#include "tests/cdx/cdx_helpers.h"
#include "tests/support/child.h"

namespace {

using dbf::CdxEntry;
using dbf::CdxFile;
using dbf::CdxKeys;
using dbf::CdxTagDef;

using cdxtest::Def;
using cdxtest::Exclusive;

// Record i gets the number i % 97 as its key, so the keys come neither sorted nor unique: records
// 3, 100 and 197 share key 3, and record 97 falls back to 0. CreateTag therefore has to sort them
// and keep equal keys apart by record number.
CdxKeys Numbers(int from, int to) {
  CdxKeys keys(8);
  for (int i = from; i <= to; ++i) dbf::NumberKeyTo(i % 97, keys.Append(static_cast<uint32_t>(i)));
  return keys;
}

std::vector<std::string> Names(CdxFile& cdx) {
  std::vector<std::string> names;
  for (auto& t : cdx.Tags()) names.push_back(t.name);
  return names;
}

// The size is taken from disk while the index is usually still open, so the checks that use it
// also need earlier changes to have reached the file.
uint64_t Size(const std::string& path) {
  return std::filesystem::file_size(path);
}

TEST(CdxTags, OrderIsCreationOrderAndSurvivesRebuildDropAndReopen) {
  std::string path = testsupport::MakeTempDir("cdx") + "tags.cdx";
  auto cdx = CdxFile::Create(path, Exclusive());
  // The 3000 keys give this tag far more pages than the two small ones; dropping it later frees
  // enough of them for a whole new tag.
  cdx->CreateTag(Def("zeta", "Z", 'N', 8), Numbers(1, 3000));
  cdx->CreateTag(Def("ALPHA", "A", 'N', 8), Numbers(1, 10));
  cdx->CreateTag(Def("Mid", "M", 'N', 8), Numbers(1, 10));
  EXPECT_EQ(Names(*cdx), (std::vector<std::string>{"ZETA", "ALPHA", "MID"}));
  // Closing first means that the names below are read from the file and not from what the first
  // object still held.
  cdx.reset();
  cdx = CdxFile::Open(path, Exclusive());
  EXPECT_EQ(Names(*cdx), (std::vector<std::string>{"ZETA", "ALPHA", "MID"}));
  EXPECT_TRUE(cdx->HasTag("alpha"));
  // Names match in any case but only as a whole: ALPH is a mere prefix of ALPHA.
  EXPECT_FALSE(cdx->HasTag("ALPH"));

  // A rebuilt tag keeps its place and holds only the new keys.
  CdxTagDef alpha = Def("ALPHA", "UPPER(NAME)", 'C', 5);
  // The keys are added in descending order and padded to the full 5 bytes of the tag; reading them
  // back as AAA, BBB shows that the build sorts them.
  CdxKeys texts(5);
  texts.Add("BBB  ", 2);
  texts.Add("AAA  ", 1);
  cdx->CreateTag(alpha, texts);
  EXPECT_EQ(Names(*cdx), (std::vector<std::string>{"ZETA", "ALPHA", "MID"}));
  EXPECT_EQ(cdx->Tags()[1].keyExpr, "UPPER(NAME)");
  EXPECT_EQ(cdxtest::Forward(*cdx, "ALPHA"), (std::vector<CdxEntry>{{"AAA  ", 1}, {"BBB  ", 2}}));

  // Dropping frees the pages; the next tag reuses them and only its header
  // grows the file.
  uint64_t before = Size(path);
  EXPECT_TRUE(cdx->DropTag("zeta"));
  EXPECT_FALSE(cdx->DropTag("zeta"));
  EXPECT_EQ(Size(path), before);
  // 2000 keys of the same pattern need no more pages than the 3000 of the dropped tag. With a
  // larger count the file would grow by pages too, and the exact size below would no longer hold.
  cdx->CreateTag(Def("NEW", "N", 'N', 8), Numbers(1, 2000));
  EXPECT_EQ(Size(path), before + 1024);
  EXPECT_EQ(Names(*cdx), (std::vector<std::string>{"ALPHA", "MID", "NEW"}));
  EXPECT_EQ(cdxtest::Join(cdx->Check()), "");
  cdx.reset();
  cdx = CdxFile::Open(path, Exclusive());
  EXPECT_EQ(Names(*cdx), (std::vector<std::string>{"ALPHA", "MID", "NEW"}));
  EXPECT_EQ(cdx->KeyCount("NEW"), 2000u);
  EXPECT_EQ(cdxtest::Join(cdx->Check()), "");

  // Many tags: the directory itself grows past one page.
  for (int i = 0; i < 60; ++i) {
    std::string name = "T";
    name.append(std::to_string(i));
    cdx->CreateTag(Def(name, "X", 'N', 8), Numbers(1, 3));
  }
  // With the 3 tags left from above there are 63 names, so T0 stands at index 3 and T59 at 62.
  // Sorted by name, T10 would come before T2, so the positions also prove creation order across
  // directory pages.
  cdx.reset();
  cdx = CdxFile::Open(path, Exclusive());
  auto names = Names(*cdx);
  ASSERT_EQ(names.size(), 63u);
  EXPECT_EQ(names[3], "T0");
  EXPECT_EQ(names[62], "T59");
  EXPECT_EQ(cdxtest::Join(cdx->Check()), "");
}

// Tags built under one held write lock have their pages written at its
// release; until then they are read, changed, rebuilt and dropped as any.
TEST(CdxTags, TagsBuiltUnderAHeldLockWorkBeforeTheirPagesAreWritten) {
  // Both rounds expect the same results: keys handed over as they are, and keys that went through
  // LayOut before CreateTag saw them.
  for (bool laidOut : {false, true}) {
    SCOPED_TRACE(laidOut ? "laid out beforehand" : "laid out by CreateTag");
    std::string path = testsupport::MakeTempDir("cdx") + "held.cdx";
    auto cdx = CdxFile::Create(path, Exclusive());
    // This tag is built before the lock is taken, so its rebuild below gives up pages that are
    // already in the file.
    cdx->CreateTag(Def("OLD", "O", 'N', 8), Numbers(1, 4000));
    auto keys = [&](int from, int to) {
      CdxKeys k = Numbers(from, to);
      if (laidOut) k.LayOut('N', false);
      return k;
    };
    // The model holds the same key and record pairs as Numbers(1, 3000) and gets each later change
    // to tag A as well, so it always tells what the tag should hold.
    cdxtest::Model a;
    for (int i = 1; i <= 3000; ++i) a.insert({dbf::NumberKey(i % 97), static_cast<uint32_t>(i)});
    cdx->LockWrite();
    cdx->CreateTag(Def("A", "A", 'N', 8), keys(1, 3000));
    cdx->CreateTag(Def("OLD", "O", 'N', 8), keys(1, 2500));  // its old pages freed
    cdx->CreateTag(Def("B", "B", 'N', 8), keys(1, 3000));
    cdx->CreateTag(Def("B", "B", 'N', 8), keys(1, 40));  // built twice in one session
    cdx->CreateTag(Def("C", "C", 'N', 8), keys(1, 3000));
    // C is built and dropped under the same lock; neither its name nor its pages may turn up after
    // the release.
    EXPECT_TRUE(cdx->DropTag("C"));
    EXPECT_EQ(cdx->KeyCount("A"), 3000u);
    EXPECT_EQ(cdxtest::Forward(*cdx, "A"), cdxtest::Entries(a));
    // 50.5 falls between the whole numbers 50 and 51, so the entry goes into the middle of the tag
    // and not to its end. Key 3 belongs to many records, and only the entry of record 3 may go.
    EXPECT_TRUE(cdx->Insert("A", dbf::NumberKey(50.5), 7000));
    EXPECT_TRUE(cdx->Remove("A", dbf::NumberKey(3), 3));
    a.insert({dbf::NumberKey(50.5), 7000});
    a.erase({dbf::NumberKey(3), 3});
    cdx->Unlock();
    EXPECT_EQ(cdxtest::Join(cdx->Check()), "");
    cdx.reset();
    cdx = CdxFile::Open(path, Exclusive());
    // OLD was rebuilt after A was created and still comes first, since a rebuild keeps the tag's
    // place.
    EXPECT_EQ(Names(*cdx), (std::vector<std::string>{"OLD", "A", "B"}));
    EXPECT_EQ(cdxtest::Forward(*cdx, "A"), cdxtest::Entries(a));
    EXPECT_EQ(cdxtest::Backward(*cdx, "A").size(), a.size());
    EXPECT_EQ(cdx->KeyCount("B"), 40u);
    EXPECT_EQ(cdx->KeyCount("OLD"), 2500u);
    EXPECT_EQ(cdxtest::Join(cdx->Check()), "");
  }
}

TEST(CdxTags, ClearEmptiesEveryTagAndShrinksTheFile) {
  std::string path = testsupport::MakeTempDir("cdx") + "zap.cdx";
  auto cdx = CdxFile::Create(path, Exclusive());
  // B is created before A so that sorting by name would show, and 5000 keys each make the file
  // much larger than the size expected after Clear.
  cdx->CreateTag(Def("B", "B", 'N', 8), Numbers(1, 5000));
  CdxTagDef desc = Def("A", "A", 'N', 8);
  desc.descending = true;
  cdx->CreateTag(desc, Numbers(1, 5000));
  cdx->Clear();
  // This is 4608 bytes: 1024 for a header and 512 for one page of the tag directory, then the same
  // again for each of the two emptied tags.
  EXPECT_EQ(Size(path), 1024u + 512 + 2 * (1024 + 512));
  EXPECT_EQ(Names(*cdx), (std::vector<std::string>{"B", "A"}));
  EXPECT_TRUE(cdx->Tags()[1].descending);
  EXPECT_EQ(cdx->KeyCount("A"), 0u);
  EXPECT_FALSE(cdx->First("B"));
  // An emptied tag must still take new keys, and this one is looked for again after reopening.
  EXPECT_TRUE(cdx->Insert("B", dbf::NumberKey(1), 1));
  EXPECT_EQ(cdxtest::Join(cdx->Check()), "");
  cdx.reset();
  cdx = CdxFile::Open(path, Exclusive());
  EXPECT_EQ(cdx->KeyCount("B"), 1u);
  EXPECT_TRUE(cdx->Tags()[1].descending);
}

TEST(CdxTags, DescendingTagsReadBackwards) {
  std::string path = testsupport::MakeTempDir("cdx") + "desc.cdx";
  {
    auto cdx = CdxFile::Create(path, Exclusive());
    CdxTagDef def = Def("NAME", "NAME", 'C', 3);
    def.descending = true;
    CdxKeys keys(3);
    const char* names[] = {"ANN", "BOB", "BOB", "CAT", "DAN", "DON"};
    for (uint32_t i = 0; i < 6; ++i) keys.Add(names[i], i + 1);
    // The keys are handed over in ascending order even for a descending tag; only reading turns
    // them round.
    cdx->CreateTag(def, keys);
  }
  auto cdx = CdxFile::Open(path, Exclusive());
  ASSERT_TRUE(cdx->Tags()[0].descending);
  // The whole order is reversed, record numbers included: of the two BOB entries record 3 comes
  // before record 2.
  std::vector<CdxEntry> order = {{"DON", 6}, {"DAN", 5}, {"CAT", 4},
                                 {"BOB", 3}, {"BOB", 2}, {"ANN", 1}};
  EXPECT_EQ(cdxtest::Forward(*cdx, "NAME"), order);
  auto back = cdxtest::Backward(*cdx, "NAME");
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, order);
  // Key numbers start at 1 and follow the descending order, so DON is 1 and ANN is 6. AtKeyNo and
  // AtRelPos must lead back to the same entry, also between equal keys.
  for (uint32_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(cdx->KeyNo("NAME", order[i]), i + 1);
    EXPECT_EQ(cdx->AtKeyNo("NAME", i + 1), order[i]);
    EXPECT_EQ(cdx->AtRelPos("NAME", cdx->RelPos("NAME", order[i])), order[i]);
  }
  EXPECT_EQ(cdx->RelPos("NAME", order.front()), 0.0);
  EXPECT_EQ(cdx->RelPos("NAME", order.back()), 1.0);
  // Seeking walks the tag's own order: the first key not before, i.e. not
  // greater than, the one sought.
  EXPECT_EQ(cdx->Seek("NAME", "BOB"), (CdxEntry{"BOB", 3}));
  EXPECT_EQ(cdx->SeekLast("NAME", "BOB"), (CdxEntry{"BOB", 2}));
  // CAT is greater than the bare C, so the seek passes it and lands on the first BOB. With the
  // third argument true, D finds DON, a key that only begins with the text sought.
  EXPECT_EQ(cdx->Seek("NAME", "C"), (CdxEntry{"BOB", 3}));
  EXPECT_EQ(cdx->Seek("NAME", "D", true), (CdxEntry{"DON", 6}));
  EXPECT_EQ(cdx->Seek("NAME", "ZZZ"), (CdxEntry{"DON", 6}));
  // Each key is greater than AAA, so the walk runs off the end and finds nothing.
  EXPECT_FALSE(cdx->Seek("NAME", "AAA"));
  // Changes keep the stored order ascending.
  EXPECT_TRUE(cdx->Insert("NAME", "BOY", 7));
  EXPECT_EQ(cdx->AtKeyNo("NAME", 4), (CdxEntry{"BOY", 7}));
  EXPECT_EQ(cdxtest::Join(cdx->Check()), "");
}

TEST(CdxTags, UniqueAndForTags) {
  std::string path = testsupport::MakeTempDir("cdx") + "uniq.cdx";
  {
    auto cdx = CdxFile::Create(path, Exclusive());
    CdxTagDef def = Def("U", "CODE", 'C', 2);
    def.unique = true;
    def.forExpr = "!DELETED()";
    // BB is added for record 4 before record 2, yet record 2 is the one kept: the lowest record
    // number wins, not the order of adding.
    CdxKeys keys(2);
    keys.Add("BB", 4);
    keys.Add("AA", 3);
    keys.Add("BB", 2);
    keys.Add("AA", 5);
    cdx->CreateTag(def, keys);
  }
  auto cdx = CdxFile::Open(path, Exclusive());
  auto def = cdx->Tags()[0];
  EXPECT_TRUE(def.unique);
  EXPECT_EQ(def.forExpr, "!DELETED()");
  EXPECT_EQ(def.keyExpr, "CODE");
  // The first record of each key stays.
  EXPECT_EQ(cdxtest::Forward(*cdx, "U"), (std::vector<CdxEntry>{{"AA", 3}, {"BB", 2}}));
  // An existing key is not replaced, even by a lower record number; Insert reports false and
  // record 3 stays.
  EXPECT_FALSE(cdx->Insert("U", "AA", 1));
  EXPECT_TRUE(cdx->Insert("U", "AB", 1));
  EXPECT_EQ(cdxtest::Join(cdx->Check()), "");
  std::string f = cdxtest::ReadFile(path);
  const size_t h = cdxtest::TagHeaders(f)["U"];
  EXPECT_EQ(static_cast<unsigned char>(f[h + 14]), 0x60 | 0x08 | 0x01);
  // The two expressions lie 512 bytes into the tag header, each ended by a zero byte: 5 + 11 = 16
  // bytes. The explicit length is needed, as a plain literal would stop at the first zero.
  EXPECT_EQ(std::string(f.data() + h + 512, 16), std::string("CODE\0!DELETED()\0", 16));
}

TEST(CdxTags, MisuseIsAnError) {
  std::string path = testsupport::MakeTempDir("cdx") + "bad.cdx";
  auto cdx = CdxFile::Create(path, Exclusive());
  cdx->CreateTag(Def("N", "N", 'N', 8), Numbers(1, 3));
  // The tag's keys are 8 bytes long and this one has 5.
  EXPECT_THROW(cdx->Insert("N", "short", 1), dbf::DbError);
  EXPECT_THROW(cdx->Insert("NOPE", dbf::NumberKey(1), 1), dbf::DbError);
  EXPECT_THROW(cdx->Insert("N", dbf::NumberKey(1), 0), dbf::DbError);
  EXPECT_THROW(cdx->CreateTag(Def("TOO LONG NAME", "N", 'N', 8), Numbers(1, 2)), dbf::DbError);
  // Definition and keys agree on 241 bytes here, so it is the width itself that is refused; in the
  // next case the widths 8 and 4 disagree.
  EXPECT_THROW(cdx->CreateTag(Def("WIDE", "N", 'C', 241), CdxKeys(241)), dbf::DbError);
  EXPECT_THROW(cdx->CreateTag(Def("MISMATCH", "N", 'N', 8), CdxKeys(4)), dbf::DbError);
  cdx->LockRead();
  EXPECT_THROW(cdx->Insert("N", dbf::NumberKey(5), 5), dbf::DbError);
  EXPECT_EQ(cdx->KeyCount("N"), 3u);  // reads go on under the read lock
  cdx->Unlock();
  EXPECT_THROW(cdx->Unlock(), dbf::DbError);
  // The same insert failed under the read lock, so the lock alone was the reason.
  EXPECT_TRUE(cdx->Insert("N", dbf::NumberKey(5), 5));
  EXPECT_THROW(CdxFile::Open(path + ".missing", Exclusive()), dbf::DbError);
  EXPECT_EQ(cdxtest::Join(cdx->Check()), "");
}

TEST(CdxTags, ExpressionsAreCheckedAgainstTheTableOnOpen) {
  std::string path = testsupport::MakeTempDir("cdx") + "expr.cdx";
  std::vector<dbf::FieldDef> fields = {{"AUTHOR", 'C', 40, 0}, {"TOPICNO", 'N', 6, 0}};
  {
    auto cdx = CdxFile::Create(path, Exclusive());
    // The tags stay empty, so only their expressions and key lengths can decide whether the opens
    // below succeed.
    cdx->CreateTag(Def("AUTHOR", "UPPER(AUTHOR)", 'C', 40), CdxKeys(40));
    cdx->CreateTag(Def("TOPICNO", "TOPICNO", 'N', 8), CdxKeys(8));
  }
  CdxFile::Options o = Exclusive();
  o.fields = &fields;
  auto cdx = CdxFile::Open(path, o);
  EXPECT_EQ(cdx->Tags()[1].keyType, 'N');
  cdx.reset();
  // The same file against a table where the fields differ.
  for (auto other : {std::vector<dbf::FieldDef>{{"AUTHOR", 'C', 30, 0}, {"TOPICNO", 'N', 6, 0}},
                     std::vector<dbf::FieldDef>{{"AUTHOR", 'C', 40, 0}}}) {
    // The first list makes AUTHOR 30 wide against keys of 40, the second lacks TOPICNO. The
    // options hold only a pointer, so the list has to live until Open is done.
    o.fields = &other;
    try {
      CdxFile::Open(path, o);
      ADD_FAILURE() << "opened";
    } catch (const dbf::DbError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace

namespace {

// Small valid files that seed the index fuzzer (fuzz/seeds/cdx/). Set
// VELMO_CDX_SEEDS to a folder to write them there.
TEST(CdxSeeds, SmallValidFilesOpen) {
  const char* env = std::getenv("VELMO_CDX_SEEDS");
  std::string dir = env ? std::string(env) + "/" : testsupport::MakeTempDir("seeds");
  {
    auto cdx = CdxFile::Create(dir + "empty.cdx", Exclusive());
    cdx->CreateTag(Def("K", "K", 'C', 4), CdxKeys(4));
  }
  {
    auto cdx = CdxFile::Create(dir + "text.cdx", Exclusive());
    CdxKeys keys(10);
    // The names cover a key that begins with another, an empty text padded to 10 blanks, and one
    // key held by two records.
    const char* names[] = {"ADAMS", "ADAMSON", "BAKER", "", "BAKER"};
    for (uint32_t i = 0; i < 5; ++i) keys.Add(dbf::CharKey(names[i], 10), i + 1);
    cdx->CreateTag(Def("NAME", "UPPER(NAME)", 'C', 10), keys);
  }
  {
    auto cdx = CdxFile::Create(dir + "levels.cdx", Exclusive());
    CdxTagDef desc = Def("DESC", "N", 'N', 8);
    desc.descending = true;
    desc.forExpr = "!DELETED()";
    cdx->CreateTag(desc, Numbers(1, 200));
    cdx->CreateTag(Def("DEL", "DELETED()", 'L', 1), CdxKeys(1));
    // These keys go in one by one instead of in a single build: records 3, 6 and so on up to 39
    // get T, the other 27 get F.
    for (uint32_t i = 1; i <= 40; ++i) cdx->Insert("DEL", i % 3 ? "F" : "T", i);
  }
  for (const char* name : {"empty.cdx", "text.cdx", "levels.cdx"}) {
    auto cdx = CdxFile::Open(dir + name, Exclusive());
    EXPECT_EQ(cdxtest::Join(cdx->Check()), "") << name;
    EXPECT_LE(Size(dir + name), 8192u) << name;
  }
}

}  // namespace
