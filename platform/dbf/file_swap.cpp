#include "platform/dbf/file_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/dbf/value.h"

namespace dbf::internal {
namespace {

constexpr const char* kNewSuffix = "~new";
constexpr const char* kCommitSuffix = "~commit";
constexpr const char* kRecordHead = "swap\n";

SwapStepHook stepHook = nullptr;

void Reached(const std::string& step) {
  if (stepHook) stepHook(step);
}

std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

std::string RecordPath(const std::string& table) {
  return table + kCommitSuffix;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  Throw(path, what + " (" + std::strerror(errno) + ")");
}

// Makes renames and removals in the folder durable. Best effort: only a
// power failure, never a crashed program, can lose what is not synced.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail(path, "cannot remove");
}

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// One step of a swap as the commit record lists it.
struct Step {
  bool rename;       // false: remove
  std::string name;  // the final name in the table's folder
};

bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\n\t\0", 4)) == std::string::npos;
}

std::string RecordText(const std::vector<Step>& steps) {
  std::string text = kRecordHead;
  for (const Step& s : steps) text += (s.rename ? "rename\t" : "remove\t") + s.name + "\n";
  char end[32];
  std::snprintf(end, sizeof end, "end\t%016llx\n", static_cast<unsigned long long>(Fnv1a(text)));
  return text + end;
}

// The steps of a whole, intact commit record; none for a missing or torn one.
std::optional<std::vector<Step>> ReadRecord(const std::string& table) {
  const int fd = ::open(RecordPath(table).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  File file(fd, RecordPath(table));
  const uint64_t size = file.Size();
  if (size > 65536) return std::nullopt;
  std::string text(size, '\0');
  if (file.ReadAt(text.data(), text.size(), 0) != text.size()) return std::nullopt;
  const auto endAt = text.rfind("end\t");
  if (endAt == std::string::npos || text.compare(0, 5, kRecordHead) != 0) return std::nullopt;
  const std::string body = text.substr(0, endAt);
  char want[32];
  std::snprintf(want, sizeof want, "end\t%016llx\n", static_cast<unsigned long long>(Fnv1a(body)));
  if (text.substr(endAt) != want) return std::nullopt;
  std::vector<Step> steps;
  size_t at = 5;
  while (at < body.size()) {
    const auto nl = body.find('\n', at);
    if (nl == std::string::npos) return std::nullopt;
    const std::string line = body.substr(at, nl - at);
    at = nl + 1;
    Step s;
    if (line.starts_with("rename\t"))
      s = {true, line.substr(7)};
    else if (line.starts_with("remove\t"))
      s = {false, line.substr(7)};
    else
      return std::nullopt;
    if (!ValidName(s.name)) return std::nullopt;
    steps.push_back(std::move(s));
  }
  return steps;
}

// Carries out the steps in their order; a rename whose new file is gone was
// made before. Safe to repeat.
void Replay(const std::string& folder, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    const std::string target = InFolder(folder, s.name);
    if (!s.rename) {
      RemoveFile(target);
      continue;
    }
    const std::string source = FileSwap::NewPath(target);
    if (::rename(source.c_str(), target.c_str()) != 0 && errno != ENOENT)
      Fail(source, "cannot rename to " + s.name);
    Reached("renamed " + s.name);
  }
}

// The new files a swap of `table` may have made besides the table's own.
std::vector<std::string> CompanionTargets(const std::string& table) {
  return {ResolveNoCase(WithExtension(table, ".FPT")), ResolveNoCase(WithExtension(table, ".CDX"))};
}

}  // namespace

FileSwap::FileSwap(std::string table) : table_(std::move(table)) {}

FileSwap::~FileSwap() {
  if (done_) return;
  if (recordWritten_) {
    // Settled: finish now if the files let us, else the next open does.
    try {
      if (auto steps = ReadRecord(table_)) {
        Replay(Folder(table_), *steps);
        ::unlink(RecordPath(table_).c_str());
      }
    } catch (const DbError&) {
    }
    return;
  }
  // Undone: the table's own new file goes last, so that it marks the rest.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!(*it)->file.valid()) continue;
    (*it)->file.Close();
    ::unlink(NewPath((*it)->target).c_str());
  }
}

std::string FileSwap::NewPath(const std::string& target) {
  return target + kNewSuffix;
}

File& FileSwap::Add(const std::string& target) {
  if (entries_.empty() && target != table_) Throw(target, "the table's own file must come first");
  const std::string path = NewPath(target);
  // Opened without O_TRUNC: a file another copy is still making stays whole
  // until its mark says it is free.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Fail(path, "cannot create");
  auto entry = std::make_unique<Entry>();
  entry->target = target;
  entry->file = File(fd, target);
  if (!MarkOpen(entry->file, false)) Throw(target, "being replaced by another program");
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  entry->file.Truncate(0);
  entries_.push_back(std::move(entry));
  Reached("new file made");
  return entries_.back()->file;
}

void FileSwap::Remove(const std::string& target) {
  auto entry = std::make_unique<Entry>();
  entry->target = target;
  entries_.push_back(std::move(entry));
}

void FileSwap::Commit() {
  const std::string folder = Folder(table_);
  std::vector<Step> steps;
  for (size_t i = 1; i < entries_.size(); ++i)
    if (entries_[i]->file.valid()) steps.push_back({true, BaseName(entries_[i]->target)});
  for (size_t i = 1; i < entries_.size(); ++i)
    if (!entries_[i]->file.valid()) steps.push_back({false, BaseName(entries_[i]->target)});
  steps.push_back({true, BaseName(table_)});
  for (auto& e : entries_)
    if (Folder(e->target) != folder || !ValidName(BaseName(e->target)))
      Throw(e->target, "cannot be replaced together with " + table_);

  Reached("written");
  for (auto& e : entries_)
    if (e->file.valid()) e->file.Sync();
  Reached("flushed");
  const std::string record = RecordPath(table_);
  {
    const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) Fail(record, "cannot create");
    File file(fd, record);
    const std::string text = RecordText(steps);
    file.WriteAt(text.data(), text.size(), 0);
    file.Sync();
  }
  SyncFolder(folder);
  recordWritten_ = true;
  Reached("decided");
  Replay(folder, steps);
  SyncFolder(folder);
  RemoveFile(record);
  SyncFolder(folder);
  done_ = true;
  Reached("record removed");
}

void SetSwapStepHook(SwapStepHook hook) {
  stepHook = hook;
}

bool SwapLeftBehind(const std::string& table) {
  return Exists(RecordPath(table)) || Exists(FileSwap::NewPath(table));
}

bool FinishSwap(const std::string& table) {
  const std::string folder = Folder(table);
  const std::string newTable = FileSwap::NewPath(table);
  // The new table file is held while the names change, so that no copy can
  // open the table until every file is in place.
  File held;
  const int fd = ::open(newTable.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    held = File(fd, newTable);
    if (!MarkOpen(held, false)) return false;
  } else if (errno != ENOENT) {
    Fail(newTable, "cannot open");
  }
  if (auto steps = ReadRecord(table)) {
    Replay(folder, *steps);
  } else {
    for (const std::string& target : CompanionTargets(table)) RemoveFile(FileSwap::NewPath(target));
    RemoveFile(newTable);
  }
  SyncFolder(folder);
  RemoveFile(RecordPath(table));
  SyncFolder(folder);
  return true;
}

}  // namespace dbf::internal
