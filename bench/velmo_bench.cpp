// velmo-bench: data tools and benchmarks for a folder of tables.
//
//   velmo-bench gen DIR N [SEED]   writes SAMPLES1 with N synthetic records
//   velmo-bench check DIR          checks every index of the folder
//   velmo-bench run DIR            times the engine's heavy operations
//
// `run` prints one line per operation: name, seconds, records per second and
// MB per second, separated by blanks. Its words are the ones users type:
// common ones that most records hold, and ones no record holds.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dbf/dbf.h"
#include "platform/dbf/index_check.h"
#include "platform/dbf/word_search.h"
#include "platform/kit/core/cdxcreate.h"
#include "platform/kit/core/text_rules.h"
#include "store/store.h"

namespace fs = std::filesystem;

namespace {

// A small deterministic generator (the same data on every system).
struct Rng {
  uint64_t s;
  // A xorshift state of 0 would yield 0 for ever, so the + 1 turns seed 0 into state 1.
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Gives 0 .. n - 1; n must not be 0, since it is the divisor.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // Keeps the top 53 bits, as many as a double holds exactly, so the result is at least 0 and
  // stays below 1.
  double Unit() { return double(Next() >> 11) / double(1ull << 53); }
};

// Lower-case ASCII only: AuthorNames makes capitals by subtracting 32. It also draws with a fixed
// Below(20), which must match the number of entries.
const char* const kSyllables[] = {"an", "bo", "ca", "de", "el", "fi", "gu", "ha", "io", "ju",
                                  "ka", "lo", "ma", "ne", "or", "pi", "qu", "ra", "si", "tu"};
const char* const kTokens[] = {
    "LOCAL",   "oDlg",   ":=",     "DEFINE",    "WINDOW", "oWnd",     "RETURN", "IF",
    "ENDIF",   "nCount", "cText",  "FUNCTION",  "(",      ")",        "+",      "ACTIVATE",
    "DIALOG",  "BUTTON", "ACTION", "MsgInfo()", "FOR",    "NEXT",     "TO",     "DO",
    "WHILE",   "ENDDO",  "aItems", "Len()",     "nil",    "STATIC",   "GET",    "SAY",
    "::End()", "oBrw",   "xValue", "CLASS",     "METHOD", "ENDCLASS", "DATA",   "INLINE"};
// Words that few memos hold, for the marking and filter passes.
const char* const kRare[] = {"Pulsarine", "Quetzalcode", "Vorticular"};
constexpr uint32_t kRareOdds[] = {200, 1000, 5000};  // one record in ...

// The seed is fixed and independent of Gen's, so Gen and Run get the same 300 names, and the seek
// test looks for names that Gen can have stored.
std::vector<std::string> AuthorNames() {
  std::vector<std::string> names;
  Rng r(7);
  for (int i = 0; i < 300; ++i) {
    std::string n;
    const int parts = 2 + int(r.Below(2));
    for (int k = 0; k < parts; ++k) n += kSyllables[r.Below(20)];
    switch (r.Below(3)) {  // mixed case as people type their names
      case 0:
        n[0] = char(n[0] - 32);
        break;
      case 1:
        for (char& c : n) c = char(c - 32);
        break;
      default:
        break;
    }
    // The index keeps names distinct even when the same syllables are drawn twice.
    names.push_back(n + std::to_string(i));
  }
  return names;
}

std::string CodeMemo(Rng& r) {
  const double u = r.Unit();
  // The fifth power pulls lengths towards the low end: u = 0.5 adds 112 bytes for 624 in all, u =
  // 0.9 adds 2116 for 2628. The length is tested only between lines, so a memo can end a little
  // past len.
  const size_t len = 512 + size_t(3584 * u * u * u * u * u);  // 0.5 .. 4 KB, mostly short
  std::string text;
  text.reserve(len + 64);
  while (text.size() < len) {
    text.append(size_t(2 * r.Below(4)), ' ');
    const int words = 2 + int(r.Below(8));
    for (int w = 0; w < words; ++w) {
      if (w) text += ' ';
      text += kTokens[r.Below(sizeof kTokens / sizeof *kTokens)];
    }
    // The draw is made once per line and word: 200 * 8 makes the first word appear in about one
    // line of 1600, the others in one of 8000 and 40000.
    for (size_t k = 0; k < 3; ++k)
      if (r.Below(kRareOdds[k] * 8) == 0) text += std::string(" ") + kRare[k];
    text += "\r\n";
  }
  return text;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Report(const char* name, double seconds, double records, double bytes) {
  // Keeps the two rates finite when the clock shows no time passed; the printed seconds stay as
  // measured.
  const double s = seconds > 0 ? seconds : 1e-9;
  std::printf("%s %.3f %.0f %.1f\n", name, seconds, records / s, bytes / s / 1e6);
  std::fflush(stdout);
}

std::string TablePath(const std::string& dir) {
  return (fs::path(dir) / "SAMPLES1.DBF").string();
}

// All values come from one generator in a fixed order, so a seed repeats its table exactly; one
// more draw anywhere changes everything after it. The index is built once, after the last append.
int Gen(const std::string& dir, uint32_t n, uint64_t seed) {
  fs::create_directories(dir);
  const auto names = AuthorNames();
  Rng r(seed);
  dbf::WorkAreas db;
  db.DbCreate(TablePath(dir), store::SampleFields(), "DBFCDX", true, "SAMPLES1");
  dbf::Area& a = db.Current();
  const dbf::Date first = dbf::Date::FromYmd(2015, 1, 1);
  for (uint32_t i = 1; i <= n; ++i) {
    a.DbAppend();
    const double topic = 1000 + r.Below(90000);
    a.FieldPut("TOPICNO", topic);
    a.FieldPut("VELMO", double(1 + r.Below(11)));
    a.FieldPut("T_DELETE", 0.0);
    // Offsets run from 0 to 3651 days, which puts the dates between 1 January 2015 and 30 December
    // 2024.
    a.FieldPut("DATE", dbf::Date::FromJulian(first.julian() + int32_t(r.Below(3652))));
    a.FieldPut("AUTHOR", names[r.Below(uint32_t(names.size()))]);
    a.FieldPut("LIKE", double(r.Below(5)));
    std::string title;
    for (int w = 0, words = 3 + int(r.Below(6)); w < words; ++w)
      title += std::string(w ? " " : "") + kTokens[r.Below(sizeof kTokens / sizeof *kTokens)];
    a.FieldPut("TOPIC", title);
    // The cast to int matters: to_string on the double would write 1234.000000 into the address.
    a.FieldPut("LINK", "https://board.example/viewtopic.php?t=" + std::to_string(int(topic)));
    a.FieldPut("CODE", CodeMemo(r));
  }
  a.DbCommit();
  kit::FW_CDXCREATE(a, &store::CollectionTags());
  return 0;
}

// The marking walk: `commit` false leaves the hits as they are.
[[gnu::noinline]] uint32_t MarkPass(dbf::Area& a, const std::string (&words)[2], bool commit,
                                    double* memoBytes) {
  const dbf::FoldedWord w1(words[0]), w2(words[1]);
  std::atomic<uint64_t> bytes{0};
  uint32_t hits = 0;
  dbf::FlushAtEnd flush(a);
  a.DbScanMemo(
      "CODE",
      [&](std::string_view code) {
        if (memoBytes) bytes.fetch_add(code.size(), std::memory_order_relaxed);
        return unsigned(w1.In(code)) | unsigned(w2.In(code)) << 1;
      },
      [&](unsigned what) {
        ++hits;
        if (!commit || !a.RLock()) return;
        a.FieldPut("LIKE", 4.0);
        a.FieldPut("T_DELETE", 0.0);
        a.FieldPut("INFO1", what & 1 ? kit::TrimRight(words[0]) : std::string());
        a.FieldPut("INFO2", what & 2 ? kit::TrimRight(words[1]) : std::string());
        a.DbCommit();
        a.DbUnlock();
      });
  flush.Done();
  a.DbGoTop();
  if (memoBytes) *memoBytes += double(bytes.load());
  return hits;
}

// The walks that write stay out of line, so that a profile names each.
[[gnu::noinline]] uint32_t ClearPass(dbf::Area& a) {
  uint32_t changed = 0;
  dbf::FlushAtEnd flush(a);
  for (a.DbGoTop(); !a.Eof(); a.DbSkip()) {
    if (!a.RLock()) continue;
    changed += a.GetN("LIKE") != 0;
    a.FieldPut("LIKE", 0.0);
    a.FieldPut("INFO1", std::string());
    a.FieldPut("INFO2", std::string());
    a.DbCommit();
    a.DbUnlock();
  }
  flush.Done();
  a.DbGoTop();
  return changed;
}

// The records of a walk in the controlling order, taken before any of them
// changes (a changed key moves the record in its order), as the program's
// walks take them.
template <class Wanted>
std::vector<uint32_t> WalkRecords(dbf::Area& a, Wanted wanted) {
  std::vector<uint32_t> recnos;
  for (a.DbGoTop(); !a.Eof(); a.DbSkip())
    if (wanted(a)) recnos.push_back(a.RecNo());
  return recnos;
}

// Mark unrated (`mark`: each record with no rating locked, marked for
// deletion and deleted) or undelete (each deleted record locked, its mark
// cleared and recalled); the delete and recall lock the record again, as
// the program's do. The records changed.
[[gnu::noinline]] uint32_t DeletionPass(dbf::Area& a, bool mark) {
  uint32_t changed = 0;
  dbf::FlushAtEnd flush(a);
  const auto wanted = [mark](dbf::Area& r) { return mark ? r.GetN("LIKE") == 0 : r.Deleted(); };
  for (uint32_t recno : WalkRecords(a, wanted)) {
    a.DbGoto(recno);
    if (!a.RLock()) continue;
    a.FieldPut("T_DELETE", mark ? 2.0 : 0.0);
    if (a.RLock()) mark ? a.DbDelete() : a.DbRecall();
    a.DbUnlock();
    ++changed;
  }
  flush.Done();
  a.DbGoTop();
  return changed;
}

// What one keystroke of the incremental filter does; the passing count.
uint32_t Keystroke(dbf::Area& a, const std::vector<std::string>& upperWords) {
  std::string text;
  for (const auto& w : upperWords) text += (text.empty() ? "" : " ") + w;
  a.DbSetFilter(
      dbf::HoldsEveryWord(std::vector<dbf::FoldedWord>(upperWords.begin(), upperWords.end())),
      text);
  a.DbGoTop();
  const uint32_t passing = a.OrdKeyCount();
  // The grid: the count for its footer and scroll bar, then a screen of
  // rows, each with its key number and cells.
  constexpr int kRowsShown = 30;
  uint64_t sum = a.OrdKeyCount();
  a.DbGoTop();
  for (int row = 0; row < kRowsShown && !a.Eof(); ++row, a.DbSkip()) {
    sum += a.OrdKeyNo();
    sum += a.FieldView("AUTHOR").size() + a.FieldView("CODE").size();
  }
  if (sum == 0 && passing) std::fprintf(stderr, "no rows painted\n");
  return passing;
}

// Looks at the folder itself, not at subfolders. Each line returned by CheckTableIndex is printed
// and counted as one fault, and a single fault makes the exit status 1.
int Check(const std::string& dir) {
  int tables = 0;
  size_t faults = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (!e.is_regular_file() || ext != ".DBF") continue;
    ++tables;
    for (const auto& line : dbf::CheckTableIndex(e.path().string())) {
      std::printf("%s\n", line.c_str());
      ++faults;
    }
  }
  std::printf("%d tables checked, %zu faults\n", tables, faults);
  return faults ? 1 : 0;
}

int Run(const std::string& dir) {
  using Clock = std::chrono::steady_clock;
  const std::string path = TablePath(dir);
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", path, "SAMPLES1", true);
  if (db.NetErr()) {
    std::fprintf(stderr, "%s: in use elsewhere\n", path.c_str());
    return 1;
  }
  dbf::Area& a = db.Current();
  const uint32_t n = a.LastRec();
  const double tableBytes = double(fs::file_size(path));

  auto t = Clock::now();
  kit::FW_CDXCREATE(a, &store::CollectionTags());
  Report("build", Seconds(t), n, tableBytes);

  // Marking (mode 1): every memo in order 1 searched for the two words; the
  // hits locked, written, committed and unlocked, flushed once at the end.
  a.DbSetOrder(1);
  double memoBytes = 0;
  const std::string markWords[2] = {"WINDOW", "XBROWSE"};
  t = Clock::now();
  const uint32_t marked = MarkPass(a, markWords, true, &memoBytes);
  Report("mark", Seconds(t), n, memoBytes);
  std::fprintf(stderr, "mark: %u records hit\n", marked);
  t = Clock::now();
  MarkPass(a, markWords, false, nullptr);
  Report("mark-scan", Seconds(t), n, memoBytes);

  // One keystroke of the incremental filter in the window: every word must
  // occur in the record's bytes and memo text; then the top, the count and
  // the rows the grid paints with their key positions.
  for (const auto& [name, words] :
       {std::pair<const char*, std::vector<std::string>>{"filter", {"WINDOW", "DIALOG"}},
        {"filter-miss", {"ENDWHILE", "LOCAL"}}}) {
    t = Clock::now();
    const uint32_t passing = Keystroke(a, words);
    Report(name, Seconds(t), n, memoBytes + tableBytes);
    a.DbClearFilter();
    std::fprintf(stderr, "%s: %u records pass\n", name, passing);
  }

  // Random seeks on the author order.
  const auto names = AuthorNames();
  a.DbSetOrder(5);
  Rng r(99);
  const int kOps = 100000;
  int found = 0;
  t = Clock::now();
  for (int i = 0; i < kOps; ++i) {
    found += a.DbSeek(dbf::Value(kit::UpperAscii(names[r.Below(uint32_t(names.size()))])));
  }
  Report("seek", Seconds(t), kOps, 0);
  std::fprintf(stderr, "seek: %d of %d found\n", found, kOps);

  // A scroll bar: position of the current row, then a jump.
  a.DbSetOrder(1);
  t = Clock::now();
  uint64_t sum = 0;
  for (int i = 0; i < kOps; ++i) {
    a.OrdKeyGoto(1 + r.Below(std::max<uint32_t>(n, 1)));
    sum += a.OrdKeyNo();
  }
  Report("scroll", Seconds(t), kOps, 0);
  // Clear ratings (mode 4): every record locked, its rating and notes
  // cleared, committed and unlocked, flushed once at the end.
  a.DbSetOrder(1);
  t = Clock::now();
  const uint32_t cleared = ClearPass(a);
  Report("clear", Seconds(t), n, tableBytes);
  std::fprintf(stderr, "clear: %u ratings changed\n", cleared);
  // Mark unrated (after the clear every record is unrated), then undelete.
  t = Clock::now();
  const uint32_t unrated = DeletionPass(a, true);
  Report("unrated", Seconds(t), n, tableBytes);
  std::fprintf(stderr, "unrated: %u records marked\n", unrated);
  t = Clock::now();
  const uint32_t recalled = DeletionPass(a, false);
  Report("undelete", Seconds(t), n, tableBytes);
  std::fprintf(stderr, "undelete: %u records recalled\n", recalled);
  db.DbCloseAll();

  // Pack needs exclusive use: it runs on a copy with every tenth record deleted.
  const fs::path copy = fs::path(dir) / ".velmo-bench-pack";
  fs::remove_all(copy);
  fs::create_directories(copy);
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string stem = e.path().stem().string();
    if (e.is_regular_file() && (stem == "SAMPLES1" || stem == "samples1" || stem == "Samples1"))
      fs::copy_file(e.path(), copy / e.path().filename());
  }
  db.DbUseArea(true, "DBFCDX", (copy / "SAMPLES1.DBF").string(), "PACK", false);
  dbf::Area& p = db.Current();
  for (uint32_t k = 1; k <= n; k += 10) {
    p.DbGoto(k);
    p.DbDelete();
  }
  p.DbCommit();
  t = Clock::now();
  p.DbPack();
  Report("pack", Seconds(t), n, tableBytes + memoBytes);
  db.DbCloseAll();
  fs::remove_all(copy);
  std::fprintf(stderr, "scroll: positions add up to %llu\n", static_cast<unsigned long long>(sum));
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: velmo-bench gen DIR N [SEED]\n"
               "       velmo-bench check DIR\n"
               "       velmo-bench run DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string cmd = argv[1], dir = argv[2];
  try {
    if (cmd == "gen" && (argc == 4 || argc == 5)) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(argv[3], &end, 10);
      // Text after the digits, as in 12x, is refused. A minus sign wraps to a huge value, so -1
      // fails the limit; 0 is accepted and gives a table without records.
      if (*end || n > 10000000) return Usage();
      // A seed that does not begin with a number reads as 0.
      const unsigned long long seed = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1;
      return Gen(dir, uint32_t(n), seed);
    }
    if (cmd == "check" && argc == 3) return Check(dir);
    if (cmd == "run" && argc == 3) return Run(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmo-bench: %s\n", e.what());
    return 1;
  }
  return Usage();
}
