#include "platform/dbf/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/dbf/value.h"

namespace dbf::internal {

void Throw(const std::string& path, const std::string& what) {
  throw DbError(path + ": " + what);
}

File::File(File&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      map_(other.map_),
      mapLen_(other.mapLen_),
      mapSpan_(other.mapSpan_),
      mapWritable_(other.mapWritable_) {
  other.fd_ = -1;
  other.map_ = nullptr;
  other.mapLen_ = 0;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    map_ = other.map_;
    mapLen_ = other.mapLen_;
    mapSpan_ = other.mapSpan_;
    mapWritable_ = other.mapWritable_;
    other.fd_ = -1;
    other.map_ = nullptr;
    other.mapLen_ = 0;
  }
  return *this;
}

// A mapping outlives close(), so it is removed separately. The members are reset, which makes a
// second Close do nothing.
void File::Close() {
  Unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// The file open as `fd` opened once more, for a mapping: a mapping holds on
// to the open file it was made through, and the kernel may drop the
// mappings of a process that has ended a while after it reports the end
// (seen with processes that ran several threads, as every copy does). Made
// through `fd`, the mapping would keep this copy's open mark and locks
// alive after a crash, and the next copy's open would be refused. -1 where
// the file cannot be opened again (no /proc): the mapping then goes through
// `fd` itself.
int OpenForMapping(int fd, bool writable) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int own;
  do {
    own = ::open(self.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  } while (own < 0 && errno == EINTR);
  return own;
}

}  // namespace

void File::Unmap() const {
  if (map_) ::munmap(map_, mapSpan_);
  map_ = nullptr;
  mapLen_ = mapSpan_ = 0;
}

bool File::Remap() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<size_t>(st.st_size);
  // The mapping reaches past the end of the file, so that a file growing by
  // a record at a time is seldom mapped anew; only bytes below the size as
  // last measured are touched.
  if (map_ && size <= mapSpan_) {
    mapLen_ = size;
    return true;
  }
  Unmap();
  if (size == 0) return false;
  const size_t span = size + size / 4 + (1u << 20);
  // Writable where the file is: WriteWhole copies into the mapping.
  const bool writable = (::fcntl(fd_, F_GETFL) & O_ACCMODE) == O_RDWR;
  const int own = OpenForMapping(fd_, writable);
  const int via = own >= 0 ? own : fd_;
  void* m = MAP_FAILED;
  if (writable) m = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_SHARED, via, 0);
  mapWritable_ = m != MAP_FAILED;
  if (m == MAP_FAILED) m = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, via, 0);
  if (own >= 0) ::close(own);  // the mapping keeps what it needs
  if (m == MAP_FAILED) return false;
  map_ = static_cast<char*>(m);
  mapLen_ = size;
  mapSpan_ = span;
  return true;
}

void File::Fail(const std::string& what) const {
  Throw(path_, what + " (" + std::strerror(errno) + ")");
}

const char* File::View(uint64_t offset, size_t n) const {
  if ((map_ && offset + n <= mapLen_) || (Remap() && offset + n <= mapLen_)) return map_ + offset;
  return nullptr;
}

size_t File::ReadAt(void* buf, size_t n, uint64_t offset) const {
  if ((map_ && offset + n <= mapLen_) || (Remap() && map_)) {
    if (offset >= mapLen_) return 0;
    const size_t got = std::min<uint64_t>(n, mapLen_ - offset);
    std::memcpy(buf, map_ + offset, got);
    return got;
  }
  size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail("read failed");
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

void File::ReadExact(void* buf, size_t n, uint64_t offset, const char* what) const {
  if (ReadAt(buf, n, offset) != n)
    Throw(path_, std::string(what) + " lies past the end of the file");
}

void File::WriteAt(const void* buf, size_t n, uint64_t offset) const {
  size_t done = 0;
  const auto* p = static_cast<const char*>(buf);
  // pwrite may store only part of the data; the loop goes on from where it stopped.
  while (done < n) {
    ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail("write failed");
    }
    done += static_cast<size_t>(r);
  }
}

void File::WriteWhole(const void* buf, size_t n, uint64_t offset) const {
  if (n == 0 || !((map_ && offset + n <= mapLen_) || (Remap() && offset + n <= mapLen_)) ||
      !mapWritable_) {
    WriteAt(buf, n, offset);
    return;
  }
  // A write to each page first, of what it holds: the faults that make the
  // pages writable (and may sleep) come before the copy, not inside it.
  char* at = map_ + offset;
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  for (uint64_t p = offset; p < offset + n; p = (p / page + 1) * page)
    __atomic_fetch_or(map_ + p, 0, __ATOMIC_RELAXED);
  std::memcpy(at, buf, n);
}

uint64_t File::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) Fail("cannot read the file size");
  return static_cast<uint64_t>(st.st_size);
}

void File::Truncate(uint64_t size) const {
  Unmap();  // pages past the new end must not stay reachable
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail("cannot set the file size");
}

void File::Sync() const {
  if (::fdatasync(fd_) != 0) Fail("cannot flush to disk");
}

namespace {

// Sets or clears a lock without waiting. Open-file-description locks stay when another descriptor
// of the same file is closed, and two separate opens conflict even inside one process.
int SetLock(int fd, short type, uint64_t start, uint64_t len) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  fl.l_pid = 0;  // required for open-file-description locks
  int r;
  do {
    r = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

bool File::TryLock(uint64_t start, uint64_t len) const {
  if (SetLock(fd_, F_WRLCK, start, len) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  Fail("cannot lock");
}

bool File::LockWithin(uint64_t start, uint64_t len, double seconds) const {
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + std::chrono::duration<double>(seconds);
  auto pause = std::chrono::microseconds(50);
  // The lock is tried before the clock is checked, so zero seconds still gives one attempt. Pauses
  // double from 50 microseconds up to 6.4 ms (3.2 ms is still below the 5 ms limit), and the last
  // one may overrun the deadline.
  for (;;) {
    if (TryLock(start, len)) return true;
    if (clock::now() >= end) return false;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(5)) pause *= 2;
  }
}

void File::Unlock(uint64_t start, uint64_t len) const {
  if (fd_ >= 0) SetLock(fd_, F_UNLCK, start, len);
}

bool FlockKeptApart(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<uint32_t>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
      return false;
    default:
      return true;
  }
}

bool MarkOpen(const File& file, bool shared) {
  const int fd = file.fd();
  if (FlockKeptApart(fd)) {
    int r;
    do {
      r = ::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      if (errno == EWOULDBLOCK) return false;
      Throw(file.path(), std::string("cannot lock the table (") + std::strerror(errno) + ")");
    }
  }
  // A file opened for reading only cannot hold a write lock; its exclusive
  // open still refuses, and is refused by, every other exclusive one.
  const bool writable = (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
  if (SetLock(fd, shared || !writable ? F_RDLCK : F_WRLCK, kShareLockOffset, 1) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  Throw(file.path(), std::string("cannot lock the table (") + std::strerror(errno) + ")");
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string ResolveNoCase(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return path;
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  // An unreadable folder gives the path back unchanged, which leaves the error to the caller's own
  // open.
  if (!dir) return path;
  std::string found;
  while (dirent* e = ::readdir(dir)) {
    if (EqualNoCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(dir);
  if (found.empty()) return path;
  return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

std::string WithExtension(const std::string& path, const std::string& ext) {
  const auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "my.dir/table" has no extension, so ext is
  // appended in the case given.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
  bool lower = dot + 1 < path.size() && path[dot + 1] >= 'a' && path[dot + 1] <= 'z';
  std::string e = ext;
  if (lower)
    for (char& c : e)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return path.substr(0, dot) + e;
}

}  // namespace dbf::internal
