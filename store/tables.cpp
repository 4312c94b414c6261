#include <cstdio>

#include "platform/dbf/index_check.h"
#include "platform/os/files.h"
#include "state/collections.h"
#include "store/store.h"

namespace store {
namespace {

// The seven default author presets of slots 2 .. 8: neutral placeholders.
const char* const kDefaultAuthors[7] = {"user2", "user3", "user4", "user5",
                                        "user6", "user7", "user8"};

// NBRCOLOR5 is the text colour of the browse rows.
constexpr int kTextColourField = 5;

// Opens a collection exclusively, builds its eight tags, closes it.
void BuildCollectionIndex(Env& env, const std::string& path, const std::string& alias) {
  net::NET_USE(env, path, alias, net::kTries, net::kWaitSeconds, false);
  kit::FW_CDXCREATE(env.db.Current(), &CollectionTags());
  net::NET_CLOSE(env, net::kTries, net::kWaitSeconds);
}

// True when the engine's message is about the file `path`: it names the
// file first.
bool NamesFile(const std::string& message, const std::string& path) {
  return message.compare(0, path.size() + 1, path + ":") == 0;
}

// The index holds nothing the table does not: a damaged one is erased and
// its eight tags are built again from the table, after telling the user.
void RebuildDamagedIndex(Env& env, const std::string& path, const std::string& alias,
                         const std::string& index) {
  env.ui.MsgAlert("The index of " + path + " is damaged and is built again.", "Attention !");
  // Erased only while no other copy has the table open: the exclusive open
  // asks meanwhile. The engine holds the table's lock before it reads the
  // index, so an open that fails on the damaged index had the lock.
  try {
    net::NET_USE(env, path, alias, net::kTries, net::kWaitSeconds, false);
    env.db.DbCloseArea();
  } catch (const dbf::DbError& e) {
    if (!NamesFile(e.what(), index)) throw;
  }
  std::remove(index.c_str());
  BuildCollectionIndex(env, path, alias);
}

// Opens a collection shared; its index is checked first and rebuilt when
// damaged (a damaged table or memo file is an error of the engine).
void OpenCollection(Env& env, const std::string& path, const std::string& alias) {
  const std::string index = os::ResolveNoCase(path.substr(0, path.size() - 4) + ".CDX");
  for (const std::string& fault : dbf::CheckIndexTrees(path))
    if (NamesFile(fault, index)) {
      RebuildDamagedIndex(env, path, alias, index);
      break;
    }
  try {
    net::NET_USE(env, path, alias, net::kTries, net::kWaitSeconds, true);
  } catch (const dbf::DbError& e) {
    if (!NamesFile(e.what(), index)) throw;
    RebuildDamagedIndex(env, path, alias, index);
    net::NET_USE(env, path, alias, net::kTries, net::kWaitSeconds, true);
  }
}

void WriteSystemDefaults(dbf::Area& a) {
  a.FieldPut("NDSTYLE", 3.0);
  a.FieldPut("NDCOLORF", 16371319.0);
  a.FieldPut("NDCOLORB", 16777215.0);
  a.FieldPut("NDGRADPOS", 1.0);
  a.FieldPut("LDDIRECT", true);
  a.FieldPut("CDBRUSH", std::string("MARBLE.bmp"));
  a.FieldPut("NBSCOLOR", 16371319.0);
  // The rows' text is black, so that it reads on the light row colours.
  for (int k = 1; k <= 6; ++k)
    a.FieldPut("NBRCOLOR" + std::to_string(k), k == kTextColourField ? 0.0 : 16371319.0);
  for (int n = 1; n <= 7; ++n) a.FieldPut(CollectionField("NRECORDS", n), 100.0);
  a.FieldPut("NFWHDIR", 1.0);
  const char* folders[5] = {"C:\\FWH\\samples", "C:\\FWH\\source", "C:\\FWH\\functions",
                            "C:\\FWH\\winapi", "C:\\FWH"};
  for (int k = 1; k <= 5; ++k)
    a.FieldPut("CFWHDIR" + std::to_string(k), std::string(folders[k - 1]));
  a.FieldPut("CEDITDIR", std::string("C:\\WINDOWS\\Wordpad.exe"));
  for (int n = 1; n <= 7; ++n) {
    a.FieldPut(CollectionField("NORDER", n), 1.0);
    a.FieldPut(CollectionField("NTVELMO", n), 1.0);
    a.FieldPut(CollectionField("NTRECORD", n), 1.0);
    a.FieldPut(CollectionField("NNEWAPP", n), 1.0);
    a.FieldPut(CollectionField("NSTOPIC", n), 33450.0);
    a.FieldPut(CollectionField("NETOPIC", n), 33500.0);
  }
  for (int n = 1; n <= 7; ++n) {
    a.FieldPut(AuthorField(1, n), std::string("*.*"));
    for (int k = 2; k <= 8; ++k) a.FieldPut(AuthorField(k, n), std::string(kDefaultAuthors[k - 2]));
    a.FieldPut(AuthorField(9, n), std::string("*.*"));
  }
  for (int n = 1; n <= 7; ++n) a.FieldPut(CollectionField("NAUTHPOS", n), 1.0);
  a.FieldPut("NSAMPLE", 1.0);
  for (int n = 1; n <= 7; ++n) a.FieldPut(CollectionField("NTSELECT", n), 1.0);
  a.FieldPut("NFSELECT", 1.0);
  for (int n = 1; n <= 7; ++n) a.FieldPut(CollectionField("NTFILTER", n), 1.0);
}

// A table left without its single record cannot be used: remove it, so the
// next start creates it anew, and end the program.
[[noreturn]] void GiveUpHalfMadeTable(Env& env, const std::string& path) {
  // Closed first, because some systems refuse to remove a file that is still open.
  env.db.DbCloseAll();
  std::remove(os::ResolveNoCase(path).c_str());
  env.ui.MsgStop("The table " + path +
                     " could not get its record and has been removed.\r\n"
                     "Please start the program again.",
                 "Attention !");
  env.sys.Quit(1);
  // Keeps the [[noreturn]] promise should Quit come back to the caller.
  std::abort();
}

}  // namespace

void DBF_OPEN(Env& env, velmo::MainState& st, int nSampleNo) {
  for (int n = 1; n <= velmo::kCollections; ++n) {
    st.cSampleAlias = velmo::CollectionAlias(n);
    const std::string path = st.C_PATH + st.cSampleAlias + ".DBF";
    if (!os::FileExists(path)) {
      env.db.DbCreate(path, SampleFields(), "DBFCDX", true, "DB");
      env.db.DbCloseArea();
      BuildCollectionIndex(env, path, st.cSampleAlias);
    } else if (!os::FileExists(st.C_PATH + st.cSampleAlias + ".CDX")) {
      BuildCollectionIndex(env, path, st.cSampleAlias);
    }
    OpenCollection(env, path, st.cSampleAlias);
  }
  const int n = nSampleNo == 0 ? 1 : nSampleNo;
  st.cSampleAlias = velmo::CollectionAlias(n);
  env.db.DbSelectArea(st.cSampleAlias);
  env.db.Current().DbSetOrder(st.nBrwOrder);
}

std::vector<int> DEL_INDEX(Env& env, const velmo::MainState& st) {
  env.db.DbCloseAll();
  std::vector<int> kept;
  for (int n = 1; n <= velmo::kCollections; ++n) {
    const std::string alias = velmo::CollectionAlias(n);
    const std::string table = st.C_PATH + alias + ".DBF";
    const auto index = os::FindNoCase(st.C_PATH, "Samples" + std::to_string(n) + ".cdx");
    if (!index) continue;
    // Another copy that has the table open goes on writing its index: the
    // exclusive open tells whether one has.
    bool inUse = false;
    if (os::FileExists(table)) {
      env.db.DbUseArea(true, "DBFCDX", table, alias, false);
      inUse = env.db.NetErr();
      if (!inUse) env.db.DbCloseArea();
    }
    if (inUse)
      kept.push_back(n);
    else
      std::remove(index->c_str());
  }
  if (!kept.empty()) {
    std::string names;
    for (int n : kept) names += "\r\nSamples" + std::to_string(n);
    env.ui.MsgAlert("In use by another copy of the program, index not erased :" + names,
                    "Attention !");
  }
  return kept;
}

void FW_CDXCREATE1(dbf::Area& area, const std::vector<kit::CdxItem>* list, bool inMemory) {
  kit::FW_CDXCREATE(area, list, inMemory);
}

void CREATE_HELP(Env& env, const std::string& cPath) {
  const std::string path = cPath + "HELP.DBF";
  env.db.DbCreate(path, HelpFields(), "DBFCDX", true, "DB");
  env.db.DbCloseArea();
  net::NET_USE(env, path, "HELP", net::kTries, net::kWaitSeconds, true);
  env.db.DbSelectArea("HELP");
  if (!net::NET_APPEND(env, net::kTries, net::kWaitSeconds)) GiveUpHalfMadeTable(env, path);
}

void CREATE_SYS(Env& env, const std::string& cPath) {
  const std::string path = cPath + "SYSTEM.DBF";
  env.db.DbCreate(path, SystemFields(), "DBFCDX", true, "DB");
  env.db.DbCloseArea();
  net::NET_USE(env, path, "SYSTEM", net::kTries, net::kWaitSeconds, true);
  env.db.DbSelectArea("SYSTEM");
  if (!net::NET_APPEND(env, net::kTries, net::kWaitSeconds)) GiveUpHalfMadeTable(env, path);
  // The lock is already held since the append; the change keeps it.
  net::NET_CHANGE(env, net::kTries, net::kWaitSeconds, WriteSystemDefaults);
  env.db.Current().DbGoTop();
}

void EnsureSystemRecord(Env& env, const std::string& path) {
  dbf::Area& a = env.db.Current();
  if (a.LastRec() > 0) return;
  if (!net::NET_APPEND(env, net::kTries, net::kWaitSeconds)) GiveUpHalfMadeTable(env, path);
  WriteSystemDefaults(a);
  a.DbCommit();
  net::NET_ULOCK(env);
  a.DbGoTop();
}

void EnsureHelpRecord(Env& env, const std::string& path) {
  dbf::Area& a = env.db.Current();
  if (a.LastRec() > 0) return;
  if (!net::NET_APPEND(env, net::kTries, net::kWaitSeconds)) GiveUpHalfMadeTable(env, path);
  a.DbCommit();
}

}  // namespace store
