#include "tests/support/network_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/child.h"

namespace testsupport {
namespace {

#ifdef VELMO_NETFS_PROGRAM
constexpr const char* kDaemon = VELMO_NETFS_PROGRAM;
#else
constexpr const char* kDaemon = "";
#endif

constexpr auto kMountWait = std::chrono::seconds(10);
constexpr auto kStopWait = std::chrono::seconds(5);

// Mounts go to a mount namespace of this test program's own, once per
// process: it goes, with every mount in it, when the program and its
// children have ended, crashed or been killed. Without the privilege (or
// with other threads running) mounts go to the common namespace and rely on
// the daemon unmounting when it ends.
void EnterOwnMountNamespace() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  if (::unshare(CLONE_NEWNS) != 0) return;
  // Nothing mounted here may show in the namespace we came from.
  ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

std::string ReadLineWithin(int fd, std::chrono::steady_clock::duration limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return line;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1 || c == '\n') return line;
    line += c;
  }
}

bool WaitWithin(pid_t pid, std::chrono::steady_clock::duration limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "no message" : text;
}

// The mount is only worth testing on when its locks are the file system's:
// a flock() must conflict with another open file's byte lock.
std::optional<std::string> CheckLocks(const std::string& dir) {
  const std::string probe = dir + ".lock-probe";
  const int a = ::open(probe.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (a < 0) return "cannot create a file on the test file system: " + std::string(strerror(errno));
  const int b = ::open(probe.c_str(), O_RDWR | O_CLOEXEC);
  const bool flocked = ::flock(a, LOCK_SH | LOCK_NB) == 0;
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = 5;
  byte.l_len = 1;
  const bool byteFree = b >= 0 && ::fcntl(b, F_OFD_SETLK, &byte) == 0;
  ::close(a);
  if (b >= 0) ::close(b);
  ::unlink(probe.c_str());
  if (!flocked || byteFree)
    return "the kernel keeps the locks of this FUSE mount to itself, so they do not behave as a "
           "network mount's";
  return std::nullopt;
}

}  // namespace

std::unique_ptr<NetworkFolder> NetworkFolder::Mount(std::string* why) {
  if (!*kDaemon) {
    *why = "the test file system was not built: libfuse3 (libfuse3-dev) was missing";
    return nullptr;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    *why = std::string("/dev/fuse cannot be used (") + strerror(errno) + "): no FUSE here";
    return nullptr;
  }
  EnterOwnMountNamespace();
  const std::string root = MakeTempDir("netfs");
  const std::string data = root + "data", mount = root + "mnt", log = root + "daemon.log";
  if (::mkdir(data.c_str(), 0755) != 0 || ::mkdir(mount.c_str(), 0755) != 0) {
    *why = "cannot make the folders of a mount under " + root;
    return nullptr;
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    *why = "no pipe for the file system's daemon";
    return nullptr;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    *why = "cannot start the file system's daemon";
    return nullptr;
  }
  if (pid == 0) {
    // The daemon ends (and unmounts) with this program, whatever way it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err, 2);
    ::execl(kDaemon, kDaemon, data.c_str(), mount.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::unique_ptr<NetworkFolder> folder(new NetworkFolder(pid, mount + "/"));
  const std::string said = ReadLineWithin(out[0], kMountWait);
  ::close(out[0]);
  if (said != "ready") {
    *why = "the test file system could not be mounted: " + FileText(log);
    return nullptr;
  }
  if (auto fault = CheckLocks(folder->path())) {
    *why = *fault;
    return nullptr;
  }
  return folder;
}

NetworkFolder::~NetworkFolder() {
  ::kill(daemon_, SIGTERM);  // it unmounts on its way out
  if (!WaitWithin(daemon_, kStopWait)) {
    ::kill(daemon_, SIGKILL);
    ::waitpid(daemon_, nullptr, 0);
  }
  ::umount2(path_.c_str(), MNT_DETACH);  // in case the daemon could not
}

FolderTest::FolderTest(const std::string& hint) {
  if (GetParam() == FolderKind::Local) {
    dir = MakeTempDir(hint);
    return;
  }
  network_ = NetworkFolder::Mount(&whyNot_);
  if (network_) dir = network_->path();
}

void FolderTest::SetUp() {
  if (GetParam() == FolderKind::Network && !network_)
    GTEST_SKIP() << "no network folder: " << whyNot_;
}

::testing::internal::ParamGenerator<FolderKind> LocalAndNetworkFolders() {
  return ::testing::Values(FolderKind::Local, FolderKind::Network);
}

void PrintTo(FolderKind kind, std::ostream* out) {
  *out << (kind == FolderKind::Local ? "a local folder" : "a network folder");
}

std::string FolderKindName(const ::testing::TestParamInfo<FolderKind>& info) {
  return info.param == FolderKind::Local ? "Local" : "Network";
}

}  // namespace testsupport
