#include "platform/dbf/table_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/dbf/file_swap.h"

namespace dbf::internal {
namespace {

// How long an open goes on trying while another copy finishes a swap or the
// name moves to a new file under it.
constexpr double kSwapWait = 2.0;
constexpr auto kSwapPause = std::chrono::milliseconds(5);
constexpr int kMaxRounds = 1000;

}  // namespace

bool FinishLeftSwap(const std::string& path) {
  const int fd = OpenFd(path, false);
  if (fd < 0) {
    if (errno == ENOENT) return FinishSwap(path);  // only the new files are there
    return false;
  }
  File table(fd, path);
  if (!MarkOpen(table, false) || !NamesOpenFile(table)) return false;
  return FinishSwap(path);
}

int OpenFd(const std::string& path, bool readOnly) {
  int fd;
  do {
    fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool NamesOpenFile(const File& file) {
  struct stat opened {
  }, named{};
  if (::fstat(file.fd(), &opened) != 0 || ::stat(file.path().c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool Refused(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == EWOULDBLOCK;
}

File OpenTableFile(const std::string& path, bool shared, bool readOnly) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration<double>(kSwapWait);
  for (int round = 0;; ++round) {
    if (round > kMaxRounds) Throw(path, "an interrupted rewrite of the table cannot be finished");
    const int fd = OpenFd(path, readOnly);
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT && SwapLeftBehind(path)) {
        if (!FinishLeftSwap(path)) return File();
        continue;
      }
      if (Refused(err)) return File();
      if (err == ENOENT) Throw(path, "table file not found");
      Throw(path, std::string("cannot open the table (") + std::strerror(err) + ")");
    }
    File table(fd, path);
    if (!MarkOpen(table, shared)) return File();
    // A swap may have put a new file under the name after the open: the mark
    // on the old one would hold nothing.
    const bool current = NamesOpenFile(table);
    if (current && !SwapLeftBehind(path)) return table;
    if (current && !shared && !readOnly) {
      if (!FinishSwap(path)) return File();
      continue;  // the name may point at a new file now
    }
    table.Close();
    if (current && FinishLeftSwap(path)) continue;
    if (clock::now() > deadline) return File();
    std::this_thread::sleep_for(kSwapPause);
  }
}

}  // namespace dbf::internal
