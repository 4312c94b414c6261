/*
 * Compares what a table's index holds with what its records call for, and returns the differences
 * as lines of text. Both public functions go through WithIndex, which opens table and index, takes
 * the read lock and hands them to a callback; a DbError on the way becomes the only line returned.
 * The full check runs the index's own checks first, then rebuilds each tag's expected entries in
 * memory and compares them by position. The lighter one leaves the records unread.
 */
#include "platform/dbf/index_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <functional>

#include "platform/dbf/cdx_file.h"
#include "platform/dbf/key_expr.h"
#include "platform/dbf/table_header.h"

namespace dbf {

namespace {

// The line about differing counts is included, so after it at most 19 keys are listed.
constexpr size_t kMaxReported = 20;  // faults listed per tag

std::vector<std::string> CheckTag(const CdxTagDef& def, CdxFile& cdx,
                                  const std::vector<FieldDef>& fields, const std::string& records,
                                  uint32_t recLen) {
  std::vector<std::string> out;
  const std::string where = cdx.path() + ": tag " + def.name + ": ";
  KeyExpr key(def.keyExpr, fields);
  std::optional<CondExpr> cond;
  if (!def.forExpr.empty()) cond.emplace(def.forExpr, fields);
  std::vector<CdxEntry> want;
  const uint32_t count = static_cast<uint32_t>(records.size() / recLen);
  for (uint32_t n = 1; n <= count; ++n) {
    // Record numbers start at 1: with 50-byte records, record 3 covers bytes 100 to 149. The
    // size_t cast keeps the product from wrapping at 32 bits in a large table.
    const std::string_view rec(records.data() + size_t(n - 1) * recLen, recLen);
    if (cond && !cond->Eval(rec)) continue;
    want.push_back({key.Eval(rec), n});
  }
  std::sort(want.begin(), want.end(), [](const CdxEntry& a, const CdxEntry& b) {
    return a.key != b.key ? a.key < b.key : a.recno < b.recno;
  });
  // Equal keys are turned round as well: A/1, A/2, B/3 becomes B/3, A/2, A/1, so a descending tag
  // is expected to hold duplicates by falling record number.
  if (def.descending) std::reverse(want.begin(), want.end());
  const std::vector<CdxEntry> have = cdx.Entries(def.name);
  if (have.size() != want.size())
    out.push_back(where + std::to_string(have.size()) + " keys for " + std::to_string(want.size()) +
                  " records");
  // One missing entry shifts all that follow: with records 1, 2, 3 expected and 1, 3 held, key 2
  // holds record 3 but should hold 2, and key 3 is missing.
  for (size_t i = 0; i < std::max(have.size(), want.size()) && out.size() < kMaxReported; ++i) {
    if (i < have.size() && i < want.size() && have[i] == want[i]) continue;
    std::string line = where + "key " + std::to_string(i + 1) + ": ";
    line += i < have.size() ? "holds record " + std::to_string(have[i].recno) : "missing";
    line += i < want.size() ? ", should hold record " + std::to_string(want[i].recno)
                            : ", should not be there";
    out.push_back(line);
  }
  return out;
}

}  // namespace

namespace {

// Runs `check` on the table's structural index, opened with the table's
// fields and held under the read lock; `records` receives the records when
// asked for. A missing index has nothing wrong.
std::vector<std::string> WithIndex(
    const std::string& tablePath, bool readRecords,
    const std::function<std::vector<std::string>(CdxFile&, const internal::TableLayout&,
                                                 const std::string& records)>& check) {
  const std::string path = internal::ResolveNoCase(tablePath);
  const std::string cdxPath = internal::ResolveNoCase(internal::WithExtension(path, ".CDX"));
  struct stat st {};
  if (::stat(cdxPath.c_str(), &st) != 0) return {};
  try {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {path + ": cannot open the table (" + std::strerror(errno) + ")"};
    internal::File table(fd, path);
    const internal::TableLayout layout = internal::ReadLayout(table);
    CdxFile::Options options;
    options.shared = true;
    options.readOnly = true;
    // Points into layout, which is declared before cdx and so outlives it.
    options.fields = &layout.fields;
    auto cdx = CdxFile::Open(cdxPath, options);
    // The read lock keeps other copies' index writers out while records and
    // keys are read (a writer between its record write and its index update
    // shows up as a fault: check a folder at rest).
    cdx->LockRead();
    // Declared after cdx, so the lock is released before the index object goes, also when the
    // reading or the check throws.
    struct Unlock {
      CdxFile& f;
      ~Unlock() { f.Unlock(); }
    } unlock{*cdx};
    std::string records;
    if (readRecords) {
      const uint32_t count = internal::CountRecords(table, layout);
      records.resize(size_t(count) * layout.recLen);
      table.ReadExact(records.data(), records.size(), layout.headerLen, "the records");
    }
    return check(*cdx, layout, records);
  } catch (const DbError& e) {
    return {e.what()};
  }
}

}  // namespace

std::vector<std::string> CheckTableIndex(const std::string& tablePath) {
  return WithIndex(
      tablePath, true,
      [](CdxFile& cdx, const internal::TableLayout& layout, const std::string& records) {
        std::vector<std::string> out = cdx.Check();
        for (const auto& def : cdx.Tags()) {
          // A tag expression that does not parse throws a DbError here, and its message then
          // replaces the lines gathered so far.
          auto faults = CheckTag(def, cdx, layout.fields, records, layout.recLen);
          out.insert(out.end(), faults.begin(), faults.end());
        }
        return out;
      });
}

std::vector<std::string> CheckIndexTrees(const std::string& tablePath) {
  return WithIndex(
      tablePath, false,
      [](CdxFile& cdx, const internal::TableLayout&, const std::string&) { return cdx.Check(); });
}

}  // namespace dbf
