/*
 * Copies a file in 64 KiB blocks through POSIX calls. Any failure once both files are open clears
 * one flag, which decides at the end whether the target stays.
 */
#include "platform/kit/core/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kit {

namespace {

bool WriteAll(int fd, const char* data, ssize_t n) {
  // A single write may take fewer bytes than asked or be interrupted by a signal, so the rest is
  // offered again.
  while (n > 0) {
    ssize_t w = ::write(fd, data, static_cast<size_t>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= w;
  }
  return true;
}

}  // namespace

bool CopyFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!WriteAll(out, buf, r)) {
      ok = false;
      break;
    }
  }
  if (ok && ::fsync(out) != 0) ok = false;
  // Closing can still report a failed write, so its result counts too.
  if (::close(out) != 0) ok = false;
  ::close(in);
  if (!ok) std::remove(to.c_str());
  return ok;
}

}  // namespace kit
