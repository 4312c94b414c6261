// Low-level file access for the engine: positioned reads and writes that
// report failures as DbError naming the file, byte-range locks on open file
// descriptions, the marks that tell other copies a table is open, and file
// names matched without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dbf::internal {

// The FoxPro lock offsets: far beyond the data, never covering real bytes.
constexpr uint64_t kHeaderLockOffset = 0x7FFFFFFE;
inline uint64_t RecordLockOffset(uint32_t recno) {
  return kHeaderLockOffset - recno;
}
constexpr uint64_t kMemoLockOffset = 0;
// The share byte: one past the header lock, beyond every record lock, so
// that no other lock of the table ever takes, splits or releases it.
constexpr uint64_t kShareLockOffset = 0x7FFFFFFF;

// A file descriptor that closes itself.
class File {
 public:
  File() = default;
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~File() { Close(); }
  File(File&& other) noexcept;  // the mapping moves with the descriptor
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void Close();

  // Reads up to n bytes at `offset`; returns how many were read (fewer only
  // at the end of the file). Reads are served from a read-only mapping of the
  // file, remade when a read reaches past it (the file grew): no system call
  // per record or memo. The mapping is made through an open of its own, so
  // that it never keeps this open's marks and locks alive once the file is
  // closed. Only Truncate may shrink the file while it is open.
  size_t ReadAt(void* buf, size_t n, uint64_t offset) const;
  // Reads exactly n bytes or throws DbError with `what` in the message.
  void ReadExact(void* buf, size_t n, uint64_t offset, const char* what) const;
  // The n bytes at `offset` in the mapping, valid until the next call on this
  // file; nullptr when they lie past the end or the file cannot be mapped.
  const char* View(uint64_t offset, size_t n) const;
  void WriteAt(const void* buf, size_t n, uint64_t offset) const;
  // Writes n bytes inside the file as one memory copy into its mapping, the
  // pages they touch made writable first: unlike a write(), which may stop
  // (and sleep) between two pages, a crash can then hardly cut them apart.
  // Falls back to WriteAt where the file cannot be mapped for writing.
  void WriteWhole(const void* buf, size_t n, uint64_t offset) const;
  uint64_t Size() const;
  void Truncate(uint64_t size) const;
  void Sync() const;

  // Exclusive byte-range locks, held by this open file description.
  bool TryLock(uint64_t start, uint64_t len) const;
  // Retries a lock that others hold only briefly (header, memo), for up to
  // `seconds`.
  bool LockWithin(uint64_t start, uint64_t len, double seconds) const;
  void Unlock(uint64_t start, uint64_t len) const;

 private:
  [[noreturn]] void Fail(const std::string& what) const;
  // Maps the file as it is now; false when it is empty or cannot be mapped.
  bool Remap() const;
  void Unmap() const;
  int fd_ = -1;
  std::string path_;
  mutable char* map_ = nullptr;
  mutable size_t mapLen_ = 0;   // the file's size when last looked at
  mutable size_t mapSpan_ = 0;  // the bytes mapped, more than the file holds
  mutable bool mapWritable_ = false;
};

// Marks an open of a table file for the other copies, shared or exclusive,
// until the file is closed: as a lock of the share byte (read for shared,
// write for exclusive), the form that NFS and SMB servers carry between
// machines, and as a flock() where the file system keeps that apart from
// byte-range locks. False when another copy's marks refuse the open. Every
// open of a table file is marked here, also one of a file made anew under
// the table's name.
bool MarkOpen(const File& file, bool shared);

// Whether flock() on this file is a lock of its own beside the byte-range
// locks: true on local file systems; false where the kernel turns it into a
// byte-range lock over the whole file (NFS since Linux 2.6.12, SMB/CIFS
// since 5.5, and FUSE file systems, which are mostly network ones), where a
// shared open's flock would conflict with every record lock of another copy.
bool FlockKeptApart(int fd);

// "<path>: <what>" as a DbError.
[[noreturn]] void Throw(const std::string& path, const std::string& what);

// ASCII upper case.
std::string Upper(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);

// The existing file whose last path component equals that of `path` apart
// from ASCII case (an exact match wins); `path` itself when none exists.
std::string ResolveNoCase(const std::string& path);

// `path` with its extension replaced by `ext` (".FPT"), in the case of the
// old extension's first letter: "a.dbf" -> "a.fpt", "A.DBF" -> "A.FPT".
std::string WithExtension(const std::string& path, const std::string& ext);

}  // namespace dbf::internal
