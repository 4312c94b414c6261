// Folders for tests of several copies: a local one, or one on our test file
// system (tests/netfs) whose locks behave as those of a network mount under
// Linux (flock() becomes a whole-file byte-range lock of the same owner as
// the open file's byte locks, as the NFS client makes of it).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <ostream>
#include <string>

namespace testsupport {

// A mounted folder of the test file system, unmounted (and its daemon ended)
// when the object goes. The mounts of a test program live in a mount
// namespace of its own where it may have one, so none outlives the program
// however it ends; the daemon also ends with the program that started it.
class NetworkFolder {
 public:
  // A fresh empty folder on a new mount; nullptr with the reason in `why`
  // when none can be had (no libfuse3 at build time, no /dev/fuse, the
  // mount refused, or a kernel that keeps FUSE locks to itself).
  static std::unique_ptr<NetworkFolder> Mount(std::string* why);
  ~NetworkFolder();
  NetworkFolder(const NetworkFolder&) = delete;
  NetworkFolder& operator=(const NetworkFolder&) = delete;

  // The mounted folder, ending with '/'.
  const std::string& path() const { return path_; }
  // The process that serves the mount.
  pid_t daemon() const { return daemon_; }

 private:
  NetworkFolder(pid_t daemon, std::string path) : daemon_(daemon), path_(std::move(path)) {}
  pid_t daemon_;
  std::string path_;
};

enum class FolderKind { Local, Network };
void PrintTo(FolderKind kind, std::ostream* out);

// A test that runs on a local folder and again on a network folder; `dir`
// is the folder, ending with '/'. Where no network folder can be had, its
// runs are skipped with the reason. A fixture that has SetUp of its own
// calls FolderTest::SetUp first and returns when IsSkipped().
class FolderTest : public ::testing::TestWithParam<FolderKind> {
 protected:
  explicit FolderTest(const std::string& hint = "folder");
  void SetUp() override;

  std::string dir;

 private:
  std::unique_ptr<NetworkFolder> network_;
  std::string whyNot_;
};

// For INSTANTIATE_TEST_SUITE_P(Folders, Fixture, LocalAndNetworkFolders(),
// FolderKindName).
::testing::internal::ParamGenerator<FolderKind> LocalAndNetworkFolders();
std::string FolderKindName(const ::testing::TestParamInfo<FolderKind>& info);

}  // namespace testsupport
