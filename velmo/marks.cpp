/*
 * Steps the rating and deletion mark of the current record, and marks, restores or packs a whole
 * collection. Each routine first selects the collection st.cSampleAlias names, because the net
 * calls are given no area and go by the selected one. The bulk marking routines gather record
 * numbers first, then lock and change the records one by one, flush once and end at the top.
 */
#include <cmath>
#include <vector>

#include "velmo/routines.h"

namespace velmo {
namespace {

dbf::Area& Collection(Env& env, const MainState& st) {
  env.db.DbSelectArea(st.cSampleAlias);
  return env.db.Current();
}

// Rounds to the nearest whole number: a stored 2.9999 reads as 3, where a plain cast would give 2.
int Int(dbf::Area& a, const char* field) {
  return static_cast<int>(std::lround(a.GetN(field)));
}

// The records of the walk, in the controlling order and through the filter,
// collected before any of them changes: a change of a key field moves the
// record in its order, and the walk would then skip or repeat records.
std::vector<uint32_t> Walk(dbf::Area& a, bool (*wanted)(dbf::Area&)) {
  std::vector<uint32_t> recnos;
  for (a.DbGoTop(); !a.Eof(); a.DbSkip())
    if (wanted(a)) recnos.push_back(a.RecNo());
  return recnos;
}

}  // namespace

void SET_LIKE(Env& env, MainState& st) {
  dbf::Area& a = Collection(env, st);
  if (a.Eof()) return;
  net::NET_CHANGE(env, net::kTries, net::kWaitSeconds, [&](dbf::Area& r) {
    // Read under the lock, so that another copy's rating is stepped.
    const int like = Int(r, "LIKE");
    // Ratings run in a circle: a 3 fails this test and becomes 4, a 4 goes back to 0 and keeps its
    // notes.
    if (like > 3) {
      r.FieldPut("LIKE", 0.0);
    } else {
      r.FieldPut("LIKE", double(like + 1));
      r.FieldPut("INFO1", st.cFilter1);
      r.FieldPut("INFO2", st.cFilter2);
    }
  });
}

void SET_DEL(Env& env, MainState& st) {
  dbf::Area& a = Collection(env, st);
  if (a.Eof()) return;
  net::NET_CHANGE(env, net::kTries, net::kWaitSeconds, [&](dbf::Area& r) {
    // Mark 0 becomes 2 and 2 becomes 0; another value is left alone. Going back to 0 does not
    // bring back the rating and notes cleared here.
    const int mark = Int(r, "T_DELETE");
    if (mark == 0) {
      r.FieldPut("T_DELETE", 2.0);
      r.FieldPut("LIKE", 0.0);
      r.FieldPut("INFO1", std::string());
      r.FieldPut("INFO2", std::string());
      net::NET_DELETE(env, net::kTries);
    } else if (mark == 2) {
      r.FieldPut("T_DELETE", 0.0);
      net::NET_RECALL(env, net::kTries);
    }
  });
}

void DEL_TFILTER(Env& env, MainState& st) {
  dbf::Area& a = Collection(env, st);
  dbf::FlushAtEnd flush(a);  // the index pages of many records written at once
  for (uint32_t recno : Walk(a, [](dbf::Area& r) { return r.GetN("LIKE") == 0; })) {
    a.DbGoto(recno);
    // A record that stays locked is passed by unchanged, and the walk goes on with the next.
    if (!net::NET_RLOCK(env, net::kTries, net::kWaitSeconds)) continue;
    a.FieldPut("T_DELETE", 2.0);
    net::NET_DELETE(env, net::kTries);
    net::NET_ULOCK(env);
  }
  flush.Done();
  a.DbGoTop();
}

void T_UNDELETE(Env& env, MainState& st) {
  dbf::Area& a = Collection(env, st);
  dbf::FlushAtEnd flush(a);
  // Chosen by the deletion flag, not by the T_DELETE field, so a record with only the field set is
  // not reached.
  for (uint32_t recno : Walk(a, [](dbf::Area& r) { return r.Deleted(); })) {
    a.DbGoto(recno);
    if (!net::NET_RLOCK(env, net::kTries, net::kWaitSeconds)) continue;
    a.FieldPut("T_DELETE", 0.0);
    net::NET_RECALL(env, net::kTries);
    net::NET_ULOCK(env);
  }
  flush.Done();
  a.DbGoTop();
}

bool T_PACK(Env& env, MainState& st) {
  const std::string file = st.C_PATH + st.cSampleAlias + ".DBF";
  dbf::Area& a = Collection(env, st);
  const int order = a.IndexOrd();
  a.DbSetOrder(0);
  a.DbGoTop();
  if (!net::NET_PACK(env, file, st.cSampleAlias, net::kTries, net::kWaitSeconds, true, true))
    return false;
  // Looked up afresh, since the pack works by file and alias; the reference from before it is not
  // used again.
  dbf::Area& packed = Collection(env, st);
  packed.DbSetOrder(order);
  packed.DbGoTop();
  return true;
}

// Sets the field without the deletion flag, where DEL_TFILTER sets both.
void T_DELETE(Env& env, MainState& st, const std::string& folder) {
  const std::string unused = folder + st.cSampleAlias + ".DBF";
  (void)unused;
  dbf::Area& a = Collection(env, st);
  dbf::FlushAtEnd flush(a);
  for (uint32_t recno : Walk(a, [](dbf::Area& r) { return r.GetN("LIKE") == 0; })) {
    a.DbGoto(recno);
    if (!net::NET_RLOCK(env, net::kTries, net::kWaitSeconds)) continue;
    a.FieldPut("T_DELETE", 2.0);
    net::NET_ULOCK(env);
  }
  flush.Done();
  a.DbGoTop();
}

}  // namespace velmo
