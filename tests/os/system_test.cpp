/*
 * Starts real processes through os::RealSystem and checks what they were given by reading the
 * records of the fake program, which is installed under whatever name a test needs. The process
 * tests use fresh temporary folders, so a single entry in runs.txt identifies the run just
 * started. Lookups by bare name are steered by replacing PATH for a limited scope. Quit is tried
 * in a child process because it ends its caller, and the window handle and the clock are checked
 * in this process.
 */
#include "platform/os/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/os/clock.h"
#include "tests/os/helpers.h"
#include "tests/support/child.h"

namespace {

using ostest::RunRecord;
using ostest::Runs;
using ostest::WaitFor;

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Keeps the order and strips the four characters of "arg=", so an empty argument comes back as an
// empty string. An argument holding a line break would be split, as the record is read by lines.
std::vector<std::string> ArgsOf(const std::vector<std::string>& record) {
  std::vector<std::string> args;
  for (const auto& line : record)
    if (line.rfind("arg=", 0) == 0) args.push_back(line.substr(4));
  return args;
}

// Waits for the only run of the stand-in in `dir` and returns its record.
std::vector<std::string> OnlyRun(const std::string& dir) {
  // The fake program closes its record before adding its pid to runs.txt, so a listed pid means a
  // complete record. A timeout is reported here and the function goes on, returning an empty
  // record if nothing ran.
  EXPECT_TRUE(WaitFor([&] { return Runs(dir).size() == 1; })) << "the program did not run";
  auto runs = Runs(dir);
  return runs.empty() ? std::vector<std::string>() : RunRecord(dir, runs[0]);
}

TEST(StartProcess, PassesEveryArgumentAsItIsWithoutAShell) {
  std::string dir = testsupport::MakeTempDir("spawn");
  std::string program = ostest::InstallFakeProgram(dir, "Velmo");
  // A shell would change or drop these: it would expand $HOME and *, end the command at the
  // semicolon, remove the quotes, and split or trim the blanks.
  std::vector<std::string> args = {
      "C:\\My Files\\T_1.PRG", "", "$HOME;ls", "\"quoted\"", "*", "  a  b "};
  ASSERT_TRUE(os::RealSystem().StartProcess(program, args, false));
  auto record = OnlyRun(dir);
  EXPECT_EQ(ArgsOf(record), args);
  EXPECT_TRUE(Has(record, "exe=" + program));
}

TEST(StartProcess, HandsOnNoOpenFile) {
  // An open table carries its locks in its descriptor: a started program
  // that inherited it would hold them after this copy ended.
  std::string dir = testsupport::MakeTempDir("fds");
  std::string program = ostest::InstallFakeProgram(dir, "Velmo");
  int table = ::open((dir + "SAMPLES1.DBF").c_str(), O_RDWR | O_CREAT, 0644);  // no O_CLOEXEC
  ASSERT_GE(table, 0);
  ASSERT_TRUE(os::RealSystem().StartProcess(program, {}, false));
  auto record = OnlyRun(dir);
  ::close(table);
  // The whole line must match: one inherited descriptor, say 5, would make it "inherited=5 " and
  // fail.
  EXPECT_TRUE(Has(record, "inherited=")) << ::testing::PrintToString(record);
}

TEST(StartProcess, DetachesAndLeavesNoZombie) {
  struct Case {
    bool hidden;
    // Only a hidden start must send standard output to /dev/null; a visible one must not.
    bool stdoutIsNull;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    std::string dir = testsupport::MakeTempDir("detach");
    std::string program = ostest::InstallFakeProgram(dir, "Velmo");
    ASSERT_TRUE(os::RealSystem().StartProcess(program, {}, c.hidden));
    auto record = OnlyRun(dir);
    EXPECT_TRUE(Has(record, "session=own")) << "not detached from our session";
    EXPECT_EQ(Has(record, "stdout=/dev/null"), c.stdoutIsNull) << "hidden " << c.hidden;
    // Once it has ended, nothing of it remains (a zombie keeps its /proc entry).
    std::string proc = "/proc/" + Runs(dir)[0];
    // The pid is listed before the program exits, so its /proc entry may rightly linger for a
    // moment.
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(proc); })) << proc << " remains";
  }
}

TEST(StartProcess, BareNamesComeFromPathAndFailuresAreReported) {
  std::string dir = testsupport::MakeTempDir("path");
  ostest::InstallFakeProgram(dir, "my-editor");
  ostest::WriteFile(dir + "not-executable", "text");
  {
    // PATH holds this folder alone, without its slash, so a match can come from nowhere else; the
    // old value returns at the end of the block.
    ostest::ScopedEnv path("PATH", dir.substr(0, dir.size() - 1));
    ASSERT_TRUE(os::RealSystem().StartProcess("my-editor", {"file.prg"}, false));
    EXPECT_EQ(ArgsOf(OnlyRun(dir)), std::vector<std::string>{"file.prg"});
    EXPECT_FALSE(os::RealSystem().StartProcess("no-such-editor", {}, false));
  }
  // A name with a slash is taken as a path, so these two fail on the file itself: one is absent,
  // the other lacks the execute bit. The failure has to reach the caller as false.
  EXPECT_FALSE(os::RealSystem().StartProcess(dir + "missing", {}, false));
  EXPECT_FALSE(os::RealSystem().StartProcess(dir + "not-executable", {}, false));
  EXPECT_FALSE(os::RealSystem().StartProcess("", {}, false));
}

TEST(ShellOpen, OpensOnlyWebAddressesAsOneArgument) {
  std::string dir = testsupport::MakeTempDir("open");
  ostest::InstallFakeProgram(dir, "xdg-open");
  ostest::ScopedEnv path("PATH", dir.substr(0, dir.size() - 1));
  const char* refused[] = {
      "",
      "www.example.org/viewtopic.php?t=1",
      "file:///etc/passwd",
      "javascript:alert(1)",
      "ftp://host/x",
      " http://host/",  // callers trim; a leading blank is not an address
      "http://",
      "https://",
      "http://host/\nrm -rf ~",
  };
  for (const char* address : refused) EXPECT_FALSE(os::RealSystem().ShellOpen(address)) << address;
  // Blanks, the semicolon and $HOME must arrive unchanged in one argument, which shows that no
  // shell takes part.
  std::string address = "http://127.0.0.1:8080/viewtopic.php?f=3&t=33507 ; echo $HOME";
  ASSERT_TRUE(os::RealSystem().ShellOpen(address));
  EXPECT_EQ(ArgsOf(OnlyRun(dir)), std::vector<std::string>{address});
  // Comes last because it starts a second run, and OnlyRun above waits for exactly one.
  EXPECT_TRUE(os::RealSystem().ShellOpen("HTTPS://host/"));  // the scheme ignores case
}

TEST(RealSystem, ProgramPathAndWindowHandle) {
  std::string self = os::RealSystem().ProgramPath();
  EXPECT_EQ(self, std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(self.front(), '/');
  EXPECT_FALSE(os::RealSystem().NetworkUserName().empty());

  EXPECT_EQ(os::RealSystem().MainWindowHandle(), 0);
  os::SetMainWindowHandle(0x3A00007);
  EXPECT_EQ(os::RealSystem().MainWindowHandle(), 0x3A00007);
  // The handle is shared by the whole process; left set, it would break the check for 0 above when
  // the tests are repeated.
  os::SetMainWindowHandle(0);
}

VELMO_CHILD(quit_at_once) {
  std::printf("buffered, no line end");  // stdout is a pipe: fully buffered
  os::RealSystem().Quit(7);
  return 0;  // not reached
}

TEST(RealSystem, QuitFlushesOutputAndEndsWithTheCode) {
  testsupport::Child child("quit_at_once", {});
  // Without a flush in Quit the text would be lost with the process, since no line end or full
  // buffer had pushed it out.
  EXPECT_EQ(child.ReadLine(), "buffered, no line end");
  EXPECT_EQ(child.Wait(), 7);
}

TEST(SystemClock, SleepsOnTheSteadyClock) {
  os::Clock& clock = os::SystemClock();
  double start = clock.Steady();
  clock.Sleep(0.05);
  EXPECT_GE(clock.Steady() - start, 0.05);
  start = clock.Steady();
  clock.Sleep(0);
  // A negative time must return at once like zero; the bound of one second leaves room for a slow
  // machine.
  clock.Sleep(-5);
  EXPECT_LT(clock.Steady() - start, 1.0);
  os::Ymd today = clock.Today();
  EXPECT_GE(today.year, 2024);
  EXPECT_TRUE(today.month >= 1 && today.month <= 12 && today.day >= 1 && today.day <= 31);
}

}  // namespace
