// Numbered work areas: opening, creating, selecting and closing tables.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/dbf/area_impl.h"
#include "platform/dbf/file_swap.h"
#include "platform/dbf/table_open.h"

namespace dbf {

using internal::File;
using internal::Throw;

namespace {

constexpr int kMaxAreas = 65535;

// An empty driver name stands for the default. The path serves only the error message.
void CheckDriver(const std::string& driver, const std::string& path) {
  if (!driver.empty() && !internal::EqualNoCase(driver, "DBFCDX"))
    Throw(path, "unknown table driver \"" + driver + "\"");
}

// The table path with the default extension when none is given, matched
// without regard to case.
std::string TablePath(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  std::string p = path;
  // A dot inside a directory name is no extension: "data.old/cust" becomes "data.old/cust.dbf",
  // while "data/cust.bak" stays as it is.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) p += ".dbf";
  return internal::ResolveNoCase(p);
}

[[noreturn]] void InUse(const std::string& path) {
  Throw(path, "in use by another program: cannot create it anew");
}

// Cuts the directories and the last extension, "data/cust.dbf" giving "cust"; the result is the
// alias when the caller names none.
std::string Stem(const std::string& path) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// The inside of an area over an open table file that holds its open lock.
std::unique_ptr<Area::Impl> Build(WorkAreas* owner, File dbfFile, const std::string& alias,
                                  bool shared, bool readOnly, bool* refused) {
  // A refused memo file is reported through `refused` with a null result, so that DbUseArea can
  // turn it into NetErr; other failures to open it throw.
  auto impl = std::make_unique<Area::Impl>();
  impl->owner = owner;
  impl->alias = alias;
  impl->path = dbfFile.path();
  impl->shared = shared;
  impl->readOnly = readOnly;
  impl->layout = internal::ReadLayout(dbfFile);
  // Alone with the table, an exclusive open sets a count another copy left
  // behind right at once; shared opens count by the size all the same.
  if (!shared && !readOnly &&
      internal::HeaderCount(dbfFile) != internal::CountRecords(dbfFile, impl->layout))
    internal::WriteCountAndDate(dbfFile, internal::CountRecords(dbfFile, impl->layout));
  // Moved only now, since the layout and the count above are still read through dbfFile.
  impl->dbf = std::move(dbfFile);
  if (impl->layout.hasMemo) {
    const std::string memoPath =
        internal::ResolveNoCase(internal::WithExtension(impl->path, ".FPT"));
    const int fd = internal::OpenFd(memoPath, readOnly);
    if (fd < 0) {
      if (internal::Refused(errno)) {
        *refused = true;
        return nullptr;
      }
      if (errno == ENOENT) Throw(memoPath, "memo file missing (needed by " + impl->path + ")");
      Throw(memoPath, std::string("cannot open the memo file (") + std::strerror(errno) + ")");
    }
    impl->memo = internal::MemoFile(File(fd, memoPath));
  }
  const auto& fields = impl->layout.fields;
  for (size_t i = 0; i < fields.size(); ++i)
    impl->fieldIndex.emplace(fields[i].name, static_cast<int>(i));
  // A full record of blanks, flag byte included; a blank flag marks a record that is not deleted.
  impl->blank.assign(impl->layout.recLen, ' ');
  impl->record = impl->blank;
  impl->stored = impl->blank;
  impl->memos.resize(fields.size());
  impl->RefreshCount();
  OpenIndexes(*impl);
  return impl;
}

}  // namespace

WorkAreas::WorkAreas() = default;

WorkAreas::~WorkAreas() {
  // The areas hold a pointer back to this object (Impl::owner), so they are closed while it is
  // still whole.
  DbCloseAll();
}

// The driver and alias are checked before the current table is closed, so those errors leave it
// open. Once it is closed, a missing or refused file leaves the area empty. A refusal by another
// copy or by access rights does not throw but sets netErr_, and current_ stays as it was.
void WorkAreas::DbUseArea(bool newArea, const std::string& driver, const std::string& path,
                          const std::string& alias, bool shared, bool readOnly) {
  netErr_ = false;
  const std::string file = TablePath(path);
  CheckDriver(driver, file);
  const std::string name = internal::Upper(alias.empty() ? Stem(file) : alias);
  int target = current_;
  if (newArea) {
    // Takes the lowest free number: with tables in 1 and 3 the new one goes to 2, with none free
    // it goes one past the end.
    target = 1;
    while (target <= static_cast<int>(areas_.size()) && areas_[target - 1]) ++target;
  }
  // The target area is left out, as its table is about to be closed; a table can thus be reopened
  // in place under the same alias.
  for (size_t i = 0; i < areas_.size(); ++i)
    if (areas_[i] && static_cast<int>(i) + 1 != target &&
        internal::EqualNoCase(areas_[i]->alias(), name))
      Throw(file, "alias " + name + " is already in use");
  if (!newArea && Used()) DbCloseArea();

  File table = internal::OpenTableFile(file, shared, readOnly);
  if (!table.valid()) {
    netErr_ = true;
    return;
  }
  bool refused = false;
  auto impl = Build(this, std::move(table), name, shared, readOnly, &refused);
  if (refused) {
    netErr_ = true;
    return;
  }
  // The target can lie far past the end, since DbSelectArea takes numbers without an area behind
  // them: selecting 5 with two areas and opening there leaves 3 and 4 empty.
  if (target > static_cast<int>(areas_.size())) areas_.resize(target);
  areas_[target - 1].reset(new Area(std::move(impl)));
  current_ = target;
  areas_[target - 1]->DbGoTop();
}

// The driver, the structure and the alias are checked before any file is touched. Unlike
// DbUseArea, a table that is in use is an error here, not NetErr, and a table kept open gets an
// area of its own while the others stay open.
void WorkAreas::DbCreate(const std::string& path, const std::vector<FieldDef>& fields,
                         const std::string& driver, bool keepOpen, const std::string& alias) {
  const std::string file = TablePath(path);
  CheckDriver(driver, file);
  const std::vector<FieldDef> defs = internal::CheckStructure(fields, file);
  bool memo = false;
  for (const auto& f : defs) memo = memo || f.type == 'M';
  const std::string memoPath =
      memo ? internal::ResolveNoCase(internal::WithExtension(file, ".FPT")) : "";
  const std::string name = internal::Upper(alias.empty() ? Stem(file) : alias);
  // Every open alias counts, as no area is vacated here; without keepOpen no alias is needed.
  if (keepOpen && Find(name)) Throw(file, "alias " + name + " is already in use");

  // Like on Windows, a table another copy has open is not replaced. The new
  // files are swapped in as a whole: a crash leaves the old table or the new.
  if (internal::SwapLeftBehind(file) && !internal::FinishLeftSwap(file)) InUse(file);
  struct stat st;
  // Asked only after a leftover swap is finished, since that may put a table under the name. The
  // answer is kept because `st` is used again for the index.
  const bool tableExisted = ::stat(file.c_str(), &st) == 0;
  // Lives to the end of the function, so the exclusive mark on the old table is held across the
  // commit.
  File old;
  if (tableExisted) {
    const int fd = internal::OpenFd(file, false);
    if (fd < 0) Throw(file, std::string("cannot open the table (") + std::strerror(errno) + ")");
    old = File(fd, file);
    // Unlike OpenTableFile this does not try again: a table marked by another copy, or replaced
    // since the open, counts as in use at once.
    if (!internal::MarkOpen(old, false) || !internal::NamesOpenFile(old)) InUse(file);
  }
  internal::FileSwap swap(file);
  // A reference into `swap`, used again after the commit; it must stay valid while the memo file
  // is added.
  File& table = swap.Add(file);
  std::string header = internal::BuildHeader(defs);
  header += internal::kEndOfFile;
  table.WriteAt(header.data(), header.size(), 0);
  if (memo) {
    const std::string mh = internal::MemoFile::EmptyHeader();
    swap.Add(memoPath).WriteAt(mh.data(), mh.size(), 0);
  }
  // The old table's structural index would describe records that are gone.
  const std::string oldIndex = internal::ResolveNoCase(internal::WithExtension(file, ".CDX"));
  // Removed as part of the swap, not beforehand, so the old table does not lose its index unless
  // it is replaced. An index file lying there without a table is left alone.
  if (tableExisted && ::stat(oldIndex.c_str(), &st) == 0) swap.Remove(oldIndex);
  swap.Commit();
  if (!keepOpen) return;
  int target = 1;
  while (target <= static_cast<int>(areas_.size()) && areas_[target - 1]) ++target;
  bool refused = false;
  // Must follow the commit, because Build opens the memo file by its final name. The table goes on
  // in the handle it was written through, exclusive and writable.
  auto impl = Build(this, std::move(table), name, false, false, &refused);
  if (refused) Throw(memoPath, "the new memo file cannot be opened");
  if (target > static_cast<int>(areas_.size())) areas_.resize(target);
  areas_[target - 1].reset(new Area(std::move(impl)));
  current_ = target;
  areas_[target - 1]->DbGoTop();
}

// Empties the slot but keeps it and the selection, so the other areas keep their numbers. Does
// nothing when no table is open there.
void WorkAreas::DbCloseArea() {
  if (current_ >= 1 && current_ <= static_cast<int>(areas_.size())) areas_[current_ - 1].reset();
}

void WorkAreas::DbCloseAll() {
  for (auto& a : areas_) a.reset();
  areas_.clear();
  current_ = 1;
}

// When no open table has the alias, the selection stays as it was.
bool WorkAreas::DbSelectArea(std::string_view alias) {
  for (size_t i = 0; i < areas_.size(); ++i) {
    if (areas_[i] && internal::EqualNoCase(areas_[i]->alias(), alias)) {
      current_ = static_cast<int>(i) + 1;
      return true;
    }
  }
  return false;
}

// An area without a table may be selected; Used() is then false until one is opened there.
void WorkAreas::DbSelectArea(int area) {
  if (area < 1 || area > kMaxAreas) throw DbError("no work area " + std::to_string(area));
  current_ = area;
}

std::string WorkAreas::Dbf() const {
  return Used() ? areas_[current_ - 1]->alias() : "";
}

Area& WorkAreas::Current() {
  if (!Used()) throw DbError("no table is open in work area " + std::to_string(current_));
  return *areas_[current_ - 1];
}

// The area belongs to areas_: the pointer survives growth of the vector, but not the closing of
// the area or another table opened in its place.
Area* WorkAreas::Find(std::string_view alias) {
  for (auto& a : areas_)
    if (a && internal::EqualNoCase(a->alias(), alias)) return a.get();
  return nullptr;
}

Area& WorkAreas::Get(std::string_view alias) {
  Area* a = Find(alias);
  if (!a) throw DbError("no table is open under the alias " + std::string(alias));
  return *a;
}

// The upper bound matters, as current_ can be beyond areas_: after DbCloseAll it is 1 while the
// vector is empty.
bool WorkAreas::Used() const {
  return current_ >= 1 && current_ <= static_cast<int>(areas_.size()) && areas_[current_ - 1];
}

}  // namespace dbf
