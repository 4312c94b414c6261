// The test file system seen through the kernel: files pass through, and
// locks behave as a Linux NFS client's (flock(2): a flock() is a byte-range
// lock of the whole file, owned like the open file's own byte locks).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/child.h"
#include "tests/support/network_folder.h"

namespace {

using testsupport::NetworkFolder;

constexpr off_t kRecord5 = 0x7FFFFFFE - 5;

int OfdLock(int fd, short type, off_t start, off_t len = 1, bool wait = false) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

struct NetFs : ::testing::Test {
  std::unique_ptr<NetworkFolder> folder;
  std::string file;

  void SetUp() override {
    std::string why;
    folder = NetworkFolder::Mount(&why);
    if (!folder) GTEST_SKIP() << "no network folder: " << why;
    file = folder->path() + "T.DBF";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  int Open() const { return ::open(file.c_str(), O_RDWR | O_CLOEXEC); }
};

TEST_F(NetFs, FlockIsAWholeFileLockThatTheOwnersByteLocksChange) {
  const int a = Open(), b = Open();
  ASSERT_EQ(::flock(a, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(OfdLock(b, F_WRLCK, kRecord5), EAGAIN);  // another copy's record lock
  EXPECT_EQ(OfdLock(b, F_RDLCK, 0, 0), 0);           // reads share
  EXPECT_EQ(OfdLock(b, F_UNLCK, 0, 0), 0);
  EXPECT_NE(::flock(b, LOCK_EX | LOCK_NB), 0);
  // a's own record lock and unlock punch a hole into its flock.
  ASSERT_EQ(OfdLock(a, F_WRLCK, kRecord5), 0);
  ASSERT_EQ(OfdLock(a, F_UNLCK, kRecord5), 0);
  EXPECT_EQ(OfdLock(b, F_WRLCK, kRecord5), 0);
  EXPECT_EQ(OfdLock(b, F_WRLCK, kRecord5 - 1), EAGAIN);
  // A byte lock is answered by a test for it.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kRecord5;
  probe.l_len = 1;
  ASSERT_EQ(::fcntl(a, F_OFD_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_type, F_WRLCK);
  EXPECT_EQ(probe.l_start, kRecord5);
  ::close(a);
  ::close(b);
}

// Tells the parent once it holds a flock and a record lock, then closes and
// ends when told.
VELMO_CHILD(netfs_holder) {
  const int fd = ::open(args[0].c_str(), O_RDWR | O_CLOEXEC);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || OfdLock(fd, F_WRLCK, kRecord5) != 0) return 2;
  testsupport::TellParent("held");
  testsupport::ReadParentLine();
  return 0;
}

TEST_F(NetFs, AnOpenFilesLocksEndWithItsLastClose) {
  const int b = Open();
  for (int round = 0; round < 200; ++round) {
    const int a = Open();
    ASSERT_EQ(::flock(a, LOCK_SH | LOCK_NB), 0);
    ASSERT_EQ(OfdLock(a, F_WRLCK, 5), 0);
    const int copy = ::dup(a);
    ::close(a);
    ASSERT_EQ(OfdLock(b, F_WRLCK, 5), EAGAIN) << round;  // still open through the copy
    ::close(copy);
    // At once, as a network server sees a close before what follows it.
    ASSERT_EQ(OfdLock(b, F_WRLCK, 5), 0) << round;
    ASSERT_EQ(::flock(b, LOCK_EX | LOCK_NB), 0) << round;
    ASSERT_EQ(::flock(b, LOCK_UN), 0);
  }
  for (int round = 0; round < 10; ++round) {
    testsupport::Child holder("netfs_holder", {file});
    ASSERT_EQ(holder.ReadLine(), "held");
    EXPECT_EQ(OfdLock(b, F_WRLCK, kRecord5), EAGAIN);
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(OfdLock(b, F_WRLCK, kRecord5), 0) << round;
    EXPECT_EQ(OfdLock(b, F_UNLCK, 0, 0), 0);
  }
  ::close(b);
}

TEST_F(NetFs, AProcesssClassicLocksEndWhenItClosesTheFile) {
  const int a = Open(), b = Open();
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 9;
  fl.l_len = 1;
  ASSERT_EQ(::fcntl(a, F_SETLK, &fl), 0);
  ASSERT_EQ(OfdLock(b, F_WRLCK, 9), EAGAIN);
  // Closing any descriptor of the file ends them, as POSIX has it; the open
  // file description's own locks stay.
  ASSERT_EQ(OfdLock(b, F_WRLCK, 20), 0);
  ::close(::open(file.c_str(), O_RDONLY));
  EXPECT_EQ(OfdLock(b, F_WRLCK, 9), 0);
  EXPECT_EQ(OfdLock(a, F_WRLCK, 20), EAGAIN);
  ::close(a);
  ::close(b);
}

void NoOp(int) {}

TEST_F(NetFs, AWaitingLockIsGrantedWhenFreedOrEndsOnASignal) {
  const int a = Open(), b = Open();
  ASSERT_EQ(OfdLock(a, F_WRLCK, 5), 0);
  int waited = -1;
  std::thread waiter([&] { waited = OfdLock(b, F_WRLCK, 5, 1, true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(waited, -1);
  ASSERT_EQ(OfdLock(a, F_UNLCK, 5), 0);
  waiter.join();
  EXPECT_EQ(waited, 0);

  // A signal ends the wait (no restart of the call).
  struct sigaction action {
  }, old{};
  action.sa_handler = NoOp;
  ::sigaction(SIGUSR1, &action, &old);
  waited = -1;
  std::thread interrupted([&] { waited = OfdLock(a, F_WRLCK, 5, 1, true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::pthread_kill(interrupted.native_handle(), SIGUSR1);
  interrupted.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(waited, EINTR);
  EXPECT_EQ(OfdLock(a, F_WRLCK, 6), 0);  // the file system still answers
  ::close(a);
  ::close(b);
}

TEST_F(NetFs, FilesAndFoldersPassThrough) {
  struct statfs fs {};
  ASSERT_EQ(::statfs(folder->path().c_str(), &fs), 0);
  EXPECT_EQ(fs.f_type, 0x65735546);  // FUSE

  const int a = Open();
  const std::string text = "0123456789";
  ASSERT_EQ(::pwrite(a, text.data(), text.size(), 100), ssize_t(text.size()));
  struct stat st {};
  ASSERT_EQ(::fstat(a, &st), 0);
  EXPECT_EQ(st.st_size, 110);
  // Another open file's shared mapping sees the write.
  const int b = Open();
  auto* map = static_cast<const char*>(::mmap(nullptr, 110, PROT_READ, MAP_SHARED, b, 0));
  ASSERT_NE(map, MAP_FAILED);
  EXPECT_EQ(std::string(map + 100, 10), text);
  ASSERT_EQ(::pwrite(a, "ab", 2, 100), 2);
  EXPECT_EQ(std::string(map + 100, 3), "ab2");
  ::munmap(const_cast<char*>(map), 110);
  ASSERT_EQ(::ftruncate(a, 50), 0);
  ASSERT_EQ(::fstat(b, &st), 0);
  EXPECT_EQ(st.st_size, 50);
  ::close(a);
  ::close(b);

  const std::string dir = folder->path();
  ASSERT_EQ(::mkdir((dir + "SUB").c_str(), 0755), 0);
  ASSERT_EQ(::rename(file.c_str(), (dir + "SUB/T2.DBF").c_str()), 0);
  std::set<std::string> names;
  DIR* d = ::opendir((dir + "SUB").c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = ::readdir(d)) names.insert(e->d_name);
  ::closedir(d);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "T2.DBF"}));
  EXPECT_EQ(::stat(file.c_str(), &st), -1);
  ASSERT_EQ(::stat((dir + "SUB/T2.DBF").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 50);
  EXPECT_EQ(::unlink((dir + "SUB/T2.DBF").c_str()), 0);
  EXPECT_EQ(::rmdir((dir + "SUB").c_str()), 0);
}

// Mounts a folder, tells the parent its path and daemon, and waits.
VELMO_CHILD(netfs_mounter) {
  std::string why;
  auto folder = NetworkFolder::Mount(&why);
  if (!folder) {
    testsupport::TellParent("none " + why);
    return 0;
  }
  testsupport::TellParent(folder->path() + " " + std::to_string(folder->daemon()));
  testsupport::ReadParentLine();
  return 0;
}

bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(NetFsLife, TheDaemonAndTheMountEndWithAProgramThatIsKilled) {
  testsupport::Child mounter("netfs_mounter", {});
  std::istringstream said(mounter.ReadLine());
  std::string path;
  pid_t daemon = 0;
  said >> path >> daemon;
  if (path == "none") GTEST_SKIP() << "no network folder:" << said.rdbuf();
  ASSERT_GT(daemon, 0);
  ASSERT_TRUE(Running(daemon));
  ::kill(mounter.pid(), SIGKILL);
  EXPECT_EQ(mounter.Wait(), 128 + SIGKILL);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Running(daemon) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(Running(daemon));
  std::ifstream mounts("/proc/self/mounts");
  std::string table((std::istreambuf_iterator<char>(mounts)), std::istreambuf_iterator<char>());
  path.pop_back();  // the trailing '/'
  EXPECT_EQ(table.find(" " + path + " "), std::string::npos);
  // A killed program leaves its temporary folders behind.
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

}  // namespace
