#include <optional>

#include "platform/dbf/word_search.h"
#include "velmo/routines.h"

namespace velmo {
namespace {

// A filter word hits when, trimmed and upper-cased, it occurs in the code
// upper-cased; an empty word never hits.
class WordTest {
 public:
  explicit WordTest(const std::string& word) {
    if (!IsEmptyText(word)) word_.emplace(UpperAscii(TrimBoth(word)));
  }
  bool Hits(std::string_view code) const { return word_ && word_->In(code); }

 private:
  std::optional<dbf::FoldedWord> word_;
};

// The author, trimmed, begins with the author filter, trimmed: byte for byte.
bool AuthorPasses(const std::string& author, const std::string& filter) {
  const std::string a = TrimBoth(author);
  const std::string f = TrimBoth(filter);
  // An empty filter passes any author. A filter longer than the author fails: "Anna" does not
  // match "Ann".
  return a.compare(0, f.size(), f) == 0;
}

// Writes the notes of a hit by which words occur; neither leaves them.
void WriteNotes(dbf::Area& a, const MainState& st, bool hit1, bool hit2) {
  if (!hit1 && !hit2) return;
  a.FieldPut("INFO1", hit1 ? st.cFilter1 : std::string());
  a.FieldPut("INFO2", hit2 ? st.cFilter2 : std::string());
}

// Locks the current record, writes a hit of the marking mode, commits and
// unlocks it; a record that stays locked is passed by.
void MarkHit(Env& env, const MainState& st, int nMarkMode, const WordTest& word1,
             const WordTest& word2, bool hit1, bool hit2) {
  net::NET_CHANGE(env, net::kTries, net::kWaitSeconds, [&](dbf::Area& r) {
    if (nMarkMode == 4) {
      r.FieldPut("LIKE", 0.0);
      r.FieldPut("INFO1", std::string());
      r.FieldPut("INFO2", std::string());
      return;
    }
    r.FieldPut("LIKE", 4.0);
    r.FieldPut("T_DELETE", 0.0);
    if (nMarkMode == 3) {
      const std::string_view code = r.FieldView("CODE");
      hit1 = word1.Hits(code);
      hit2 = word2.Hits(code);
    }
    if (nMarkMode != 2) WriteNotes(r, st, hit1, hit2);
  });
}

}  // namespace

void SET_TFILTER(Env& env, MainState& st, int nMarkMode) {
  env.db.DbSelectArea(st.cSampleAlias);
  dbf::Area& a = env.db.Current();
  a.DbSetOrder(1);
  if (nMarkMode < 1 || nMarkMode > 4) return a.DbGoTop();
  const WordTest word1(st.cFilter1), word2(st.cFilter2);
  // Each hit is written before its unlock; the flush to the disk waits for
  // the end of the walk.
  dbf::FlushAtEnd flush(a);
  if (nMarkMode == 1) {
    // Every memo is searched, hundreds of megabytes in a large collection:
    // they are searched in the order of the file, the hits then written in
    // the order's.
    a.DbScanMemo(
        "CODE",
        [&](std::string_view code) {
          return unsigned(word1.Hits(code)) | unsigned(word2.Hits(code)) << 1;
        },
        [&](unsigned what) { MarkHit(env, st, 1, word1, word2, what & 1, what & 2); });
  } else {
    for (a.DbGoTop(); !a.Eof(); a.DbSkip())
      if (nMarkMode == 4 || AuthorPasses(a.GetC("AUTHOR"), st.cAuthorFilter))
        MarkHit(env, st, nMarkMode, word1, word2, false, false);
  }
  flush.Done();
  a.DbGoTop();
}

bool BRWFILTER(dbf::WorkAreas& db, const std::string& text) {
  dbf::Area& a = db.Current();
  std::vector<dbf::FoldedWord> words;
  const std::string upper = UpperAscii(text);
  for (size_t i = 0; i < upper.size();) {
    while (i < upper.size() && upper[i] == ' ') ++i;
    size_t j = i;
    while (j < upper.size() && upper[j] != ' ') ++j;
    if (j > i) words.emplace_back(std::string_view(upper).substr(i, j - i));
    i = j;
  }
  if (words.empty()) {
    a.DbClearFilter();
  } else {
    a.DbSetFilter(dbf::HoldsEveryWord(std::move(words)), text);
  }
  a.DbGoTop();
  return a.OrdKeyCount() > 0;
}

int SET_COUNTRY(dbf::WorkAreas& db, const MainState& st) {
  dbf::Area* a = db.Find(st.cSampleAlias);
  if (!a) return 1;
  const double v = a->GetN("VELMO");
  // The fraction is cut off: 3.7 gives 3. Values outside the range, such as 0 or 12, give 1.
  return v >= 1 && v <= 11 ? static_cast<int>(v) : 1;
}

}  // namespace velmo
