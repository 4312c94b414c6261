// First start in an empty folder, and the settings record's way into memory
// and back, checked on the files' bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/dbf/index_check.h"
#include "platform/os/files.h"
#include "store/store.h"
#include "tests/support/child.h"
#include "tests/support/fakes.h"
#include "tests/support/index_damage.h"
#include "tests/support/table_holder.h"
#include "tests/support/tables_test.h"

namespace {

using testsupport::FakeClock;
using testsupport::FakeSystem;
using testsupport::FakeUi;

// Binary mode keeps the bytes as they lie on disk, so string positions equal file offsets. A file
// that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// GoogleTest builds a new fixture for each test, so every test starts with a fresh state and with
// the help and settings tables just created in its folder.
struct StoreFixture : testsupport::TablesTest {
  velmo::MainState st;

  void SetUp() override {
    st.C_PATH = dir;
    store::CREATE_HELP(env, dir);
    store::CREATE_SYS(env, dir);
  }
  // Reads the file again on each call, so a test sees what has reached the disk and not what a
  // work area holds in memory. The table header takes 7073 bytes, which is 32 + 220 fields * 32 +
  // 1, and record 1 follows it with 3077 bytes. On a file shorter than the header substr throws.
  std::string SystemRecord() {
    const std::string bytes = ReadFile(dir + "SYSTEM.DBF");
    return bytes.substr(7073, 3077);
  }
  // Offsets count from the record's deletion flag at 0, so the first field starts at 1.
  std::string At(int offset, int len) { return SystemRecord().substr(offset, len); }
};

TEST_F(StoreFixture, FirstStartWritesTheSettingsRecordByteForByte) {
  const std::string file = ReadFile(dir + "SYSTEM.DBF");
  // Stops the test on a short file, because the byte reads and substr calls below rely on a full
  // header and one record.
  ASSERT_GE(file.size(), 7073u + 3077u);
  EXPECT_EQ(uint8_t(file[0]), 0x03);  // no memo
  // The header stores this length low byte first: A1 1B is 0xA1 + 0x1B * 256 = 161 + 6912 = 7073.
  // The cast is needed because a plain char may be signed, and 0xA1 would then turn negative.
  EXPECT_EQ(uint8_t(file[8]) | uint8_t(file[9]) << 8, 7073);
  EXPECT_EQ(uint8_t(file[10]) | uint8_t(file[11]) << 8, 3077);
  EXPECT_EQ(uint8_t(file[4]), 1);  // one record
  // Settings kept per collection lie side by side, one slot for each of the seven. The author
  // names have nine slots of 25 bytes per collection, so the third name of collection 5 is at 579
  // + 25 * (4 * 9 + 2) = 1529, and the block ends at 579 + 25 * 63 = 2154, where the next row
  // starts.
  struct {
    int offset;
    std::string bytes;
  } cases[] = {
      {0, " "},
      {1, "3"},
      {2, "16371319"},
      {10, "16777215"},
      {18, "1.0"},
      {21, "T"},
      {22, "MARBLE.bmp          "},
      // NBSCOLOR and NBRCOLOR1 .. 6: light blue, the row text (5) black.
      {42,
       "1637131916371319163713191637131916371319       0"
       "16371319"},
      {98, std::string(40, ' ')},  // NFVALUE1 .. 5: none
      {139, "100"},
      {160, " "},  // LFUPDATE: none
      {161, "1"},
      {162, "C:\\FWH\\samples" + std::string(16, ' ')},
      {312, "C:\\WINDOWS\\Wordpad.exe" + std::string(28, ' ')},
      {362, "1111111"},
      {376, "   1"},
      {411, " 33450"},
      {453, " 33500"},
      {495, std::string(42, ' ')},  // proposed ranges: none
      {579, "*.*" + std::string(22, ' ')},
      {1529, "user3" + std::string(20, ' ')},  // CAUTHOR3_5
      {579 + 25 * 8, "*.*" + std::string(22, ' ')},
      {2154, "1111111"},
      {2161, "1"},
      {2169, "1"},
      {2170, std::string(280, ' ')},           // CTFILTER: none
      {2450, std::string(40 + 29 * 20, ' ')},  // CLANG1 .. 30: none
      {3070, "1111111"},
  };
  // The expected text also sets how many bytes are compared, so its padding blanks are part of the
  // check.
  for (const auto& c : cases) EXPECT_EQ(At(c.offset, int(c.bytes.size())), c.bytes) << c.offset;
  // Creation must leave the settings table selected, on its record and without a lock, ready for
  // the reads and saves that follow.
  EXPECT_EQ(db.Dbf(), "SYSTEM");
  EXPECT_EQ(db.Current().RecNo(), 1u);
  EXPECT_FALSE(db.Current().IsLocked(1));
}

TEST_F(StoreFixture, HelpAndCollectionLayouts) {
  const std::string help = ReadFile(dir + "HELP.DBF");
  EXPECT_EQ(uint8_t(help[0]), 0xF5);
  // 673 is 32 + 20 * 32 + 1, a header for twenty fields; the 385 of the collection tables below
  // stands for eleven.
  EXPECT_EQ(uint8_t(help[8]) | uint8_t(help[9]) << 8, 673);
  EXPECT_EQ(uint8_t(help[10]) | uint8_t(help[11]) << 8, 201);
  EXPECT_TRUE(os::FileExists(dir + "HELP.FPT"));
  ASSERT_TRUE(db.DbSelectArea("HELP"));
  EXPECT_EQ(db.Current().LastRec(), 1u);
  EXPECT_EQ(db.Current().GetC("TEXT4C"), "");

  // Set before the open because DBF_OPEN takes the browse order from the state; tag 5 must then be
  // the active one.
  st.nBrwOrder = 5;
  // Collection 0 does not exist, and the open falls back to the first one. All seven tables are
  // still created and opened, as the loop below checks.
  store::DBF_OPEN(env, st, 0);
  EXPECT_EQ(st.cSampleAlias, "SAMPLES1");
  EXPECT_EQ(db.Dbf(), "SAMPLES1");
  EXPECT_EQ(db.Current().IndexOrd(), 5);
  for (int n = 1; n <= 7; ++n) {
    const std::string stem = dir + "SAMPLES" + std::to_string(n);
    const std::string table = ReadFile(stem + ".DBF");
    EXPECT_EQ(uint8_t(table[0]), 0xF5);
    EXPECT_EQ(uint8_t(table[8]) | uint8_t(table[9]) << 8, 385);
    EXPECT_EQ(uint8_t(table[10]) | uint8_t(table[11]) << 8, 234);
    EXPECT_TRUE(os::FileExists(stem + ".FPT"));
    EXPECT_TRUE(os::FileExists(stem + ".CDX"));
    dbf::Area& a = db.Get("SAMPLES" + std::to_string(n));
    EXPECT_TRUE(a.shared());
    ASSERT_EQ(a.OrdCount(), 8);
    // Key expressions and tag names differ for tags 5, 7 and 8: these index upper-cased text under
    // the plain field name.
    const char* keys[8] = {"TOPICNO",       "VELMO", "T_DELETE",     "DATE",
                           "UPPER(AUTHOR)", "LIKE",  "UPPER(INFO1)", "UPPER(INFO2)"};
    const char* names[8] = {"TOPICNO", "VELMO", "T_DELETE", "DATE",
                            "AUTHOR",  "LIKE",  "INFO1",    "INFO2"};
    // Tags are numbered from 1 and the arrays from 0, hence k - 1.
    for (int k = 1; k <= 8; ++k) {
      EXPECT_EQ(a.OrdName(k), names[k - 1]);
      EXPECT_EQ(a.OrdKey(k), keys[k - 1]);
    }
  }
}

TEST_F(StoreFixture, FullReadAfterCreation) {
  store::READ_SYS(env, st, false);
  // std::get throws when the slot holds another type, so these lines check the type of each value
  // as well as the value.
  EXPECT_EQ(std::get<double>(st.aVal[20]), 3);
  EXPECT_EQ(std::get<double>(st.aVal[21]), 16371319);
  EXPECT_EQ(std::get<double>(st.aVal[22]), 16777215);
  EXPECT_EQ(std::get<double>(st.aVal[23]), 1);
  EXPECT_TRUE(std::get<bool>(st.aVal[24]));
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(std::get<double>(st.aVal[k]), 0);
  // The browse colours: black row text on the light blue of the others.
  for (int slot = 26; slot <= 32; ++slot)
    EXPECT_EQ(std::get<double>(st.aVal[slot]), slot == 31 ? 0 : 16371319) << slot;
  EXPECT_EQ(std::get<std::string>(st.aVal[40]), std::string(40, ' '));
  // Slots 40 to 69 mirror the language fields: one of 40 bytes and 29 of 20, together the 620
  // bytes from offset 2450 up to 3070.
  for (int i = 41; i <= 69; ++i) EXPECT_EQ(std::get<std::string>(st.aVal[i]), std::string(20, ' '));
  EXPECT_EQ(st.nSampleNo, 1);
  EXPECT_EQ(st.nBoard, 1);
  EXPECT_EQ(st.nBrwOrder, 1);
  EXPECT_EQ(st.nImportMode, 1);
  EXPECT_EQ(st.nTopicFrom, 33450);
  EXPECT_EQ(st.nTopicTo, 33500);
  EXPECT_EQ(st.nNextFrom, 0);
  EXPECT_EQ(st.nNextTo, 0);
  EXPECT_EQ(st.nRangeSize, 100);
  EXPECT_EQ(st.nCurRecNo, 1);
  EXPECT_EQ(st.cFilter1, std::string(20, ' '));
  EXPECT_EQ(st.nSourceDirNo, 1);
  EXPECT_EQ(st.cSourceDir, "C:\\FWH\\samples" + std::string(16, ' '));
  EXPECT_EQ(st.cEditorCmd, "C:\\WINDOWS\\Wordpad.exe" + std::string(28, ' '));
  EXPECT_EQ(st.cSampleAlias, "SAMPLES1");
}

// With true as the last argument READ_SYS refreshes the folder and editor settings but keeps what
// an earlier full read put into aVal and nSeekMode. The record is changed between the two reads so
// that old and new values can be told apart.
TEST_F(StoreFixture, PartialReadLeavesTheArrayAndSeekMode) {
  store::READ_SYS(env, st, false);
  dbf::Area& a = db.Get("SYSTEM");
  a.DbGoTop();
  ASSERT_TRUE(a.RLock());
  a.FieldPut("NDSTYLE", 1.0);
  a.FieldPut("CLANG2", std::string("x"));
  a.FieldPut("NFSELECT", 2.0);
  // Selects the third source folder, so cSourceDir must follow CFWHDIR3, padded to the field's 30
  // bytes.
  a.FieldPut("NFWHDIR", 3.0);
  a.FieldPut("CFWHDIR3", std::string("/src/three"));
  a.FieldPut("CEDITDIR", std::string("/usr/bin/vi"));
  a.DbUnlock();
  store::READ_SYS(env, st, true);
  EXPECT_EQ(std::get<double>(st.aVal[20]), 3);
  EXPECT_EQ(std::get<std::string>(st.aVal[41]), std::string(20, ' '));
  // Still 1, although NFSELECT now holds 2.
  EXPECT_EQ(st.nSeekMode, 1);
  EXPECT_EQ(st.cSourceDir, "/src/three" + std::string(20, ' '));
  EXPECT_EQ(st.cSourceDir3, st.cSourceDir);
  EXPECT_EQ(st.cEditorCmd.substr(0, 11), "/usr/bin/vi");
}

TEST_F(StoreFixture, SaveWritesOnlyTheGivenCollection) {
  const std::string before = SystemRecord();
  // Differs on purpose from the 3 passed to SAVE_SYS: the argument picks the slots to write, while
  // nSampleNo is itself a stored value, checked at offset 2161.
  st.nSampleNo = 5;
  st.nBrwOrder = 4;
  st.nBoard = 3;
  st.cFilter1 = "window";
  st.nTopicFrom = 100;
  st.nTopicTo = 200;
  st.nNextFrom = 201;
  st.nNextTo = 301;
  st.nImportMode = 2;
  st.nRangeSize = 50;
  st.nCurRecNo = 12345;  // does not fit N 4
  st.nAuthorSel = 9;
  EXPECT_TRUE(store::SAVE_SYS(env, st, 3));
  const std::string after = SystemRecord();
  EXPECT_EQ(after.substr(2161, 1), "5");
  // Collection 3 has two slots before it, so its place is the start of the block plus twice the
  // slot width: 2 for one digit, 8 for four, 12 for six and 40 for the 20-byte filter.
  EXPECT_EQ(after.substr(362 + 2, 1), "4");
  EXPECT_EQ(after.substr(369 + 2, 1), "3");
  // 12345 needs five digits and the slot has four, so the slot must read 1 and not a cut-off
  // number.
  EXPECT_EQ(after.substr(376 + 8, 4), "   1");
  EXPECT_EQ(after.substr(404 + 2, 1), "2");
  EXPECT_EQ(after.substr(411 + 12, 6), "   100");
  EXPECT_EQ(after.substr(495 + 12, 6), "   201");
  EXPECT_EQ(after.substr(2154 + 2, 1), "9");
  EXPECT_EQ(after.substr(2170 + 40, 20), "window" + std::string(14, ' '));
  // Nothing else changed: collection 5's fields, the rest of the record.
  int changed = 0;
  // Counts the bytes that differ; a field written again with its old value does not show here.
  for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
  EXPECT_LE(changed, 30);
  // Collection 5 is the one nSampleNo names, so a save that went by the state instead of the
  // argument would show up here.
  EXPECT_EQ(after.substr(362 + 4, 1), before.substr(362 + 4, 1));
  EXPECT_EQ(after.substr(411 + 24, 6), before.substr(411 + 24, 6));
}

TEST_F(StoreFixture, SaveWithTheRecordLockedElsewhereWritesNothingAndSaysSo) {
  testsupport::TableHolder holder(dir + "SYSTEM.DBF", {.record = 1});
  // Checked before the save, so that the other process already has the record locked when SAVE_SYS
  // tries.
  ASSERT_EQ(holder.said(), "locked");
  const std::string before = SystemRecord();
  st.nSampleNo = 4;
  EXPECT_FALSE(store::SAVE_SYS(env, st, 2));
  EXPECT_EQ(SystemRecord(), before);
  // The false result is the whole report: no box may be shown and no question asked.
  EXPECT_TRUE(ui.log.empty());
  EXPECT_TRUE(holder.LetGo());
  EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(StoreFixture, StoredCollectionOutsideOneToSevenReadsLikeZero) {
  dbf::Area& a = db.Get("SYSTEM");
  a.DbGoTop();
  ASSERT_TRUE(a.RLock());
  // One above the highest collection number.
  a.FieldPut("NSAMPLE", 8.0);
  a.FieldPut("NAUTHPOS2", 0.0);
  a.DbUnlock();
  // A value unlike the stored 1, so that a read of any collection's browse order would be noticed.
  st.nBrwOrder = 6;
  store::READ_SYS(env, st, false);
  EXPECT_EQ(st.nSampleNo, 0);
  EXPECT_EQ(st.nBrwOrder, 6);  // no collection's fields were read
  EXPECT_EQ(st.cSampleAlias, "SAMPLES1");

  st.nSampleNo = 2;
  st.cSampleNo = "2";
  store::LOAD_DATA(env, st);
  // The stored author position 0 is taken as 1. The filter keeps its blanks here, whereas
  // READ_AUTH hands it over trimmed.
  EXPECT_EQ(st.nAuthorSel, 1);
  EXPECT_EQ(st.cAuthorFilter, "*.*" + std::string(22, ' '));
}

struct RecordingCombo : kit::ComboBox {
  std::vector<std::string> items;
  int refreshed = 0;
  void SetItems(const std::vector<std::string>& i) override { items = i; }
  void Refresh() override { ++refreshed; }
};

TEST_F(StoreFixture, ReadAuthFillsTheComboAndTheFilter) {
  // READ_AUTH finds the collection through the text form of its number; nSampleNo is left alone
  // here.
  st.cSampleNo = "5";
  RecordingCombo combo;
  store::READ_AUTH(env, st, combo);
  ASSERT_EQ(combo.items.size(), 9u);
  EXPECT_EQ(combo.items[2], "user3" + std::string(20, ' '));
  EXPECT_EQ(st.cAuthorFilter, "*.*");
  EXPECT_EQ(combo.refreshed, 1);
}

TEST_F(StoreFixture, DelIndexKeepsTheIndexOfACollectionInUseElsewhere) {
  store::DBF_OPEN(env, st, 1);
  testsupport::TableHolder holder(dir + "SAMPLES3.DBF");
  ASSERT_EQ(holder.said(), "open");
  // The result lists the collections whose index had to stay. The other process merely has table 3
  // open, without a record lock, and that is enough to keep its index.
  EXPECT_EQ(store::DEL_INDEX(env, st), (std::vector<int>{3}));
  EXPECT_FALSE(db.Used());
  for (int n = 1; n <= 7; ++n)
    EXPECT_EQ(os::FileExists(dir + "SAMPLES" + std::to_string(n) + ".CDX"), n == 3) << n;
  EXPECT_EQ(ui.Only("alert").size(), 1u);
  EXPECT_TRUE(holder.LetGo());
  EXPECT_EQ(holder.Wait(), 0);
}

// Collection n with `records` topics and its eight tags, with the tag list
// scrambled or the author tag's root looping back on itself.
void WriteDamagedCollection(const std::string& dir, int n, int records, bool loop) {
  const std::string table = dir + "SAMPLES" + std::to_string(n) + ".DBF";
  {
    // The block gives these work areas a life of their own: they are gone before the index is read
    // as raw bytes and damaged. Callers close the fixture's areas first, since the table is
    // created anew.
    dbf::WorkAreas db;
    db.DbCreate(table, store::SampleFields(), "DBFCDX", true, "T");
    dbf::Area& a = db.Current();
    for (int r = 1; r <= records; ++r) {
      a.DbAppend();
      a.FieldPut("TOPICNO", double(r));
      // 97 different authors over many records. The loop damage needs an author tag whose root
      // page has children, because LoopTagRoot refuses a root that is a leaf; the callers
      // therefore ask for 2000 records.
      a.FieldPut("AUTHOR", "author " + std::to_string(r % 97));
    }
    a.DbCommit();
    kit::FW_CDXCREATE(a, &store::CollectionTags());
  }
  const std::string index = table.substr(0, table.size() - 4) + ".CDX";
  std::string bytes = testsupport::ReadBytes(index);
  // 40 is the length of the author key. LoopTagRoot uses it to find the first child pointer, 12 +
  // 40 + 4 = 56 bytes into the root page. A failed ASSERT leaves this function before the bytes
  // are written back.
  if (loop)
    ASSERT_TRUE(testsupport::LoopTagRoot(bytes, "UPPER(AUTHOR)", 40));
  else
    testsupport::ScrambleTagList(bytes);
  testsupport::WriteBytes(index, bytes);
}

std::vector<std::string> TagsOf(dbf::Area& a) {
  std::vector<std::string> tags;
  for (int k = 1; k <= a.OrdCount(); ++k) tags.push_back(a.OrdName(k));
  return tags;
}

TEST_F(StoreFixture, ADamagedIndexIsToldOnceAndBuiltAgainFromTheTable) {
  store::DBF_OPEN(env, st, 1);
  // Taken while all collections are healthy, to prove later that repairing collection 2 leaves
  // this index alone.
  const std::string first = ReadFile(dir + "SAMPLES1.CDX");
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "a page loop" : "garbage in the tag list");
    db.DbCloseAll();
    WriteDamagedCollection(dir, 2, 2000, loop);
    ui.log.clear();
    store::DBF_OPEN(env, st, 2);
    // Compares the whole log, so a second alert or a question would fail the test too.
    EXPECT_EQ(ui.log, (std::vector<std::string>{"alert|Attention !|The index of " + dir +
                                                "SAMPLES2.DBF is damaged and is built again."}));
    EXPECT_TRUE(dbf::CheckTableIndex(dir + "SAMPLES2.DBF").empty());
    dbf::Area& a = db.Get("SAMPLES2");
    // The records must survive, as the index alone is built again.
    EXPECT_EQ(a.LastRec(), 2000u);
    EXPECT_EQ(TagsOf(a), (std::vector<std::string>{"TOPICNO", "VELMO", "T_DELETE", "DATE", "AUTHOR",
                                                   "LIKE", "INFO1", "INFO2"}));
    EXPECT_TRUE(a.shared());
    EXPECT_EQ(ReadFile(dir + "SAMPLES1.CDX"), first);  // the others stay as they were
  }
}

// The index goes only once no other copy has the table open: the exclusive
// open asks; No ends the program with the index file untouched.
TEST_F(StoreFixture, ADamagedIndexAnotherCopyHasOpenWaitsForItOrStays) {
  for (bool again : {true, false}) {
    SCOPED_TRACE(again ? "Yes" : "No");
    db.DbCloseAll();
    WriteDamagedCollection(dir, 3, 2000, true);
    const std::string damaged = ReadFile(dir + "SAMPLES3.CDX");
    testsupport::TableHolder holder(dir + "SAMPLES3.DBF");
    ASSERT_EQ(holder.said(), "open");
    ui.log.clear();
    ui.answers = {again};
    // The retry box's wait: the other copy lets go.
    clock.onSleep = [&](double) {
      holder.LetGo();
      holder.Wait();
      clock.onSleep = nullptr;
    };
    if (again) {
      // Collection 1 is asked for, yet the damage in collection 3 is met, because the open goes
      // through all seven.
      store::DBF_OPEN(env, st, 1);
      EXPECT_TRUE(dbf::CheckTableIndex(dir + "SAMPLES3.DBF").empty());
    } else {
      // FakeSystem::Quit throws instead of ending the process, which lets the test look at the
      // files afterwards.
      EXPECT_THROW(store::DBF_OPEN(env, st, 1), testsupport::QuitCalled);
      EXPECT_EQ(ReadFile(dir + "SAMPLES3.CDX"), damaged);
      EXPECT_TRUE(holder.LetGo());
    }
    ASSERT_GE(ui.log.size(), 2u);
    EXPECT_EQ(ui.log[0].rfind("alert|Attention !|The index of ", 0), 0u);
    EXPECT_EQ(ui.log[1], "yesno|Network-error -> " + sys.userName + " !|Open EXCLUSIVE  of " +
                             net::Upper(dir + "SAMPLES3.DBF") + " not possible ! try again ?");
    EXPECT_EQ(holder.Wait(), 0);
  }
}

TEST_F(StoreFixture, ASettingsTableLeftWithoutItsRecordGetsIt) {
  db.DbCloseAll();
  std::filesystem::remove(dir + "SYSTEM.DBF");
  // A table just created has a structure but no records, the state a start broken off before the
  // first append would leave.
  db.DbCreate(dir + "SYSTEM.DBF", store::SystemFields(), "DBFCDX", true, "DB");
  db.DbCloseArea();
  net::NET_USE(env, dir + "SYSTEM.DBF", "SYSTEM", 3, 3, true);
  store::EnsureSystemRecord(env, dir + "SYSTEM.DBF");
  EXPECT_EQ(db.Current().LastRec(), 1u);
  // The added record carries the default settings and is not merely blank.
  EXPECT_EQ(At(1529, 5), "user3");
}

TEST_F(StoreFixture, BoardHostIsCreatedWithLocalhost) {
  EXPECT_EQ(store::BoardHost(dir), "localhost");
  EXPECT_NE(ReadFile(dir + "BOARD.INI").find("Host=localhost"), std::string::npos);
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // BoardHost reads it. The new answer shows that the file is read again on each call and that a
  // port stays part of the host.
  std::ofstream(dir + "BOARD.INI") << "[Board]\nHost=127.0.0.1:8080\n";
  EXPECT_EQ(store::BoardHost(dir), "127.0.0.1:8080");
}

}  // namespace
