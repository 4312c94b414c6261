// The copy of one collection over another. The destination's files are
// replaced only once a complete, readable copy with its index lies beside
// them, so a failed copy leaves the old collection as it was.
#include <cstdio>
#include <optional>

#include "platform/kit/core/cdxcreate.h"
#include "platform/kit/core/file_copy.h"
#include "platform/os/files.h"
#include "setup/setup_data.h"
#include "state/collections.h"

namespace setup {

namespace {

const char* const kExts[] = {".DBF", ".FPT", ".CDX"};

// Where an open collection stood, to open it again the same way.
struct OpenState {
  bool open = false;
  int order = 0;
  uint32_t recno = 1;
};

OpenState CloseIfOpen(net::Env& env, const std::string& alias) {
  OpenState s;
  if (dbf::Area* a = env.db.Find(alias)) {
    s.open = true;
    s.order = a->IndexOrd();
    s.recno = a->RecNo();
    env.db.DbSelectArea(alias);
    net::NET_CLOSE(env, net::kTries, net::kWaitSeconds);
  }
  return s;
}

void Reopen(net::Env& env, const std::string& path, const std::string& alias, const OpenState& s,
            bool atTop) {
  if (!s.open) return;
  net::NET_USE(env, path, alias, net::kTries, net::kWaitSeconds, true);
  dbf::Area& a = env.db.Current();
  a.DbSetOrder(s.order);
  if (atTop)
    a.DbGoTop();
  else
    a.DbGoto(s.recno);
}

// The real file of `name` in `folder`, or the name as it is to be created.
std::string FileIn(const std::string& folder, const std::string& name) {
  return os::FindNoCase(folder, name).value_or(folder + name);
}

void RemoveFiles(const std::string& folder, const std::string& stem) {
  for (const char* ext : kExts)
    if (auto f = os::FindNoCase(folder, stem + ext)) std::remove(f->c_str());
}

// Holds a table exclusively, which nobody else can while another copy of the
// program has it open. Empty when refused; a missing file counts as free.
struct Exclusive {
  bool held = false;
  bool refused = false;
};

void HoldExclusive(net::Env& env, const std::string& path, const std::string& alias, Exclusive& e) {
  e.held = e.refused = false;
  if (!os::FileExists(path)) return;
  env.db.DbUseArea(true, "DBFCDX", path, alias, false);
  e.refused = env.db.NetErr() || !env.db.Used();
  e.held = !e.refused;
}

void Release(net::Env& env, const std::string& alias, Exclusive& e) {
  if (!e.held) return;
  if (env.db.DbSelectArea(alias)) env.db.DbCloseArea();
  e.held = false;
}

// Opens the copy, reads every record with its memo, and builds the index.
// Throws dbf::DbError when the copy does not read.
void CheckAndIndex(net::Env& env, const std::string& path, const std::string& alias,
                   uint32_t records, const IndexBuilder& buildIndex) {
  env.db.DbUseArea(true, "DBFCDX", path, alias, false);
  if (env.db.NetErr() || !env.db.Used()) throw dbf::DbError("the copy cannot be opened");
  dbf::Area& a = env.db.Current();
  if (a.LastRec() != records) throw dbf::DbError("the copy has a different number of records");
  for (a.DbGoTop(); !a.Eof(); a.DbSkip())
    for (int i = 1; i <= a.FCount(); ++i) a.FieldGet(a.FieldName(i));
  buildIndex(a);
  env.db.DbCloseArea();
}

}  // namespace

void DefaultIndex(dbf::Area& area) {
  kit::FW_CDXCREATE(area);
}

CopyResult T_COPY(net::Env& env, const std::string& cPath, int nCopySrc, int nCopyDst,
                  const IndexBuilder& buildIndex) {
  if (nCopySrc == nCopyDst) {
    env.ui.MsgAlert("Copy and Destination are the same !", "ERROR");
    return CopyResult::Same;
  }
  const std::string src = velmo::CollectionAlias(nCopySrc);
  const std::string dst = velmo::CollectionAlias(nCopyDst);
  const std::string srcDbf = FileIn(cPath, src + ".DBF");
  const std::string srcFpt = FileIn(cPath, src + ".FPT");
  const std::string dstDbf = FileIn(cPath, dst + ".DBF");
  const std::string newStem = dst + "_NEW";
  const std::string oldStem = dst + "_OLD";
  const std::string held = "SETUP_HELD";
  const std::string heldSrc = "SETUP_SRC";
  const int selected = env.db.Select();

  OpenState srcState = CloseIfOpen(env, src);
  OpenState dstState = CloseIfOpen(env, dst);
  auto reopenBoth = [&](bool dstAtTop) {
    Reopen(env, srcDbf, src, srcState, false);
    Reopen(env, FileIn(cPath, dst + ".DBF"), dst, dstState, dstAtTop);
    if (!dstState.open) env.db.DbSelectArea(selected);
  };
  auto fail = [&](const std::string& why) {
    env.ui.MsgAlert("The copy of Samples " + std::to_string(nCopySrc) + " to Samples " +
                        std::to_string(nCopyDst) + " failed:\r\n" + why + "\r\nSamples " +
                        std::to_string(nCopyDst) + " is kept as it was.",
                    "ERROR");
  };

  Exclusive dstHold, srcHold;
  CopyResult result = CopyResult::Failed;
  try {
    HoldExclusive(env, dstDbf, held, dstHold);
    if (!dstHold.refused) HoldExclusive(env, srcDbf, heldSrc, srcHold);
    if (dstHold.refused || srcHold.refused) {
      Release(env, heldSrc, srcHold);
      Release(env, held, dstHold);
      env.ui.MsgAlert("Samples " + std::to_string(dstHold.refused ? nCopyDst : nCopySrc) +
                          " is in use by another copy of the program.\r\nNothing was copied.",
                      "ERROR");
      reopenBoth(false);
      return CopyResult::InUse;
    }
    if (!srcHold.held) throw dbf::DbError("Samples " + std::to_string(nCopySrc) + " is missing");
    const uint32_t records = env.db.Get(heldSrc).LastRec();

    // The copy under temporary names, while nobody can write the source.
    RemoveFiles(cPath, newStem);
    const std::string newDbf = cPath + newStem + ".DBF";
    const bool hasMemo = os::FileExists(srcFpt);
    if (!kit::CopyFile(srcDbf, newDbf) ||
        (hasMemo && !kit::CopyFile(srcFpt, cPath + newStem + ".FPT")))
      throw dbf::DbError("the files could not be written");
    Release(env, heldSrc, srcHold);
    CheckAndIndex(env, newDbf, "SETUP_NEW", records, buildIndex);

    // Into place: the old files step aside first and come back on failure.
    RemoveFiles(cPath, oldStem);
    std::vector<std::pair<std::string, std::string>> movedOld;
    bool ok = true;
    for (const char* ext : kExts) {
      if (auto f = os::FindNoCase(cPath, dst + ext)) {
        std::string aside = cPath + oldStem + ext;
        if (std::rename(f->c_str(), aside.c_str()) != 0) {
          ok = false;
          break;
        }
        movedOld.emplace_back(aside, *f);
      }
    }
    std::vector<std::string> placed;
    for (const char* ext : kExts) {
      if (!ok) break;
      auto f = os::FindNoCase(cPath, newStem + ext);
      if (!f) continue;
      std::string target = cPath + dst + ext;
      for (const auto& m : movedOld)
        if (m.first == cPath + oldStem + ext) target = m.second;  // keep the old spelling
      if (std::rename(f->c_str(), target.c_str()) != 0)
        ok = false;
      else
        placed.push_back(target);
    }
    if (!ok) {
      for (const auto& p : placed) std::remove(p.c_str());
      for (const auto& m : movedOld) std::rename(m.first.c_str(), m.second.c_str());
      throw dbf::DbError("the files could not be put in place");
    }
    Release(env, held, dstHold);
    for (const auto& m : movedOld) std::remove(m.first.c_str());
    result = CopyResult::Copied;
  } catch (const dbf::DbError& e) {
    if (env.db.DbSelectArea("SETUP_NEW")) env.db.DbCloseArea();
    Release(env, heldSrc, srcHold);
    Release(env, held, dstHold);
    RemoveFiles(cPath, newStem);
    fail(e.what());
  }
  reopenBoth(result == CopyResult::Copied);
  if (result == CopyResult::Copied) {
    if (!dstState.open)
      net::NET_USE(env, FileIn(cPath, dst + ".DBF"), dst, net::kTries, net::kWaitSeconds, true);
    env.db.DbSelectArea(dst);
  }
  return result;
}

}  // namespace setup
