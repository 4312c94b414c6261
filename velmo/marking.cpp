#include "velmo/routines.h"

namespace velmo {
namespace {

// A filter word hits when, trimmed and upper-cased, it occurs in the code
// upper-cased; an empty word never hits.
bool WordHits(const std::string& word, const std::string& code) {
  if (IsEmptyText(word)) return false;
  return ContainsFolded(code, UpperAscii(TrimBoth(word)));
}

// The author, trimmed, begins with the author filter, trimmed: byte for byte.
bool AuthorPasses(const std::string& author, const std::string& filter) {
  const std::string a = TrimBoth(author);
  const std::string f = TrimBoth(filter);
  return a.compare(0, f.size(), f) == 0;
}

// Writes the notes of a hit by which words occur; neither leaves them.
void WriteNotes(dbf::Area& a, const MainState& st, bool hit1, bool hit2) {
  if (!hit1 && !hit2) return;
  a.FieldPut("INFO1", hit1 ? st.cFilter1 : std::string());
  a.FieldPut("INFO2", hit2 ? st.cFilter2 : std::string());
}

}  // namespace

void SET_TFILTER(Env& env, MainState& st, int nMarkMode) {
  env.db.DbSelectArea(st.cSampleAlias);
  dbf::Area& a = env.db.Current();
  a.DbSetOrder(1);
  for (a.DbGoTop(); !a.Eof(); a.DbSkip()) {
    bool hit = false, hit1 = false, hit2 = false;
    switch (nMarkMode) {
      case 1: {
        const std::string code = a.GetC("CODE");
        hit1 = WordHits(st.cFilter1, code);
        hit2 = WordHits(st.cFilter2, code);
        hit = hit1 || hit2;
        break;
      }
      case 2:
      case 3:
        hit = AuthorPasses(a.GetC("AUTHOR"), st.cAuthorFilter);
        break;
      case 4:
        hit = true;
        break;
      default:
        return a.DbGoTop();
    }
    if (!hit) continue;
    if (!net::NET_RLOCK(env, net::kTries, net::kWaitSeconds)) continue;
    if (nMarkMode == 4) {
      a.FieldPut("LIKE", 0.0);
      a.FieldPut("INFO1", std::string());
      a.FieldPut("INFO2", std::string());
    } else {
      a.FieldPut("LIKE", 4.0);
      a.FieldPut("T_DELETE", 0.0);
      if (nMarkMode == 3) {
        const std::string code = a.GetC("CODE");
        hit1 = WordHits(st.cFilter1, code);
        hit2 = WordHits(st.cFilter2, code);
      }
      if (nMarkMode != 2) WriteNotes(a, st, hit1, hit2);
    }
    a.DbCommit();
    net::NET_ULOCK(env);
  }
  a.DbGoTop();
}

bool BRWFILTER(dbf::WorkAreas& db, const std::string& text) {
  dbf::Area& a = db.Current();
  std::vector<std::string> words;
  const std::string upper = UpperAscii(text);
  for (size_t i = 0; i < upper.size();) {
    while (i < upper.size() && upper[i] == ' ') ++i;
    size_t j = i;
    while (j < upper.size() && upper[j] != ' ') ++j;
    if (j > i) words.push_back(upper.substr(i, j - i));
    i = j;
  }
  if (words.empty()) {
    a.DbClearFilter();
  } else {
    a.DbSetFilter(
        [words](dbf::Area& r) {
          const std::string raw = r.DbRecordInfo9();
          for (const auto& w : words)
            if (!ContainsFolded(raw, w)) return false;
          return true;
        },
        text);
  }
  a.DbGoTop();
  return a.OrdKeyCount() > 0;
}

int SET_COUNTRY(dbf::WorkAreas& db, const MainState& st) {
  dbf::Area* a = db.Find(st.cSampleAlias);
  if (!a) return 1;
  const double v = a->GetN("VELMO");
  return v >= 1 && v <= 11 ? static_cast<int>(v) : 1;
}

}  // namespace velmo
