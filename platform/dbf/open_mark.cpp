/*
 * Puts a non-blocking flock mark on an open table file and tells by device and inode number
 * whether its path still leads to that same file.
 */
#include "platform/dbf/open_mark.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace dbf::internal {

bool MarkOpen(const File& file, bool shared) {
  int r;
  do {
    // LOCK_NB makes a conflicting mark come back at once as EWOULDBLOCK.
    r = ::flock(file.fd(), (shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return true;
  if (errno == EWOULDBLOCK || errno == EACCES || errno == EPERM) return false;
  Throw(file.path(), std::string("cannot lock the table (") + std::strerror(errno) + ")");
}

bool NamesOpenFile(const File& file) {
  struct stat opened {
  }, named{};
  if (::fstat(file.fd(), &opened) != 0 || ::stat(file.path().c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace dbf::internal
