#include "platform/os/restart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/os/files.h"
#include "tests/os/helpers.h"
#include "tests/support/child.h"
#include "tests/support/fakes.h"

namespace {

using ostest::RunRecord;
using ostest::Runs;
using ostest::WaitFor;

TEST(RestartCommandLine, NameThenHandleRightAlignedInTenCharacters) {
  struct Case {
    long long handle;
    const char* field;
  } cases[] = {
      {123456, "    123456"},
      {0, "         0"},
      {1234567890, "1234567890"},
      {98765432101LL, "98765432101"},  // wider handles are not cut
  };
  for (const auto& c : cases) {
    auto args = os::RestartArguments(c.handle);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "Velmo.exe");
    EXPECT_EQ(args[1], c.field);
  }
}

TEST(RestartCommandLine, StartedHiddenByFullPathBesideTheProgramOncePerCopy) {
  testsupport::FakeSystem system;
  system.programPath = "/opt/velmo tools/Velmo";
  system.windowHandle = 4242;
  EXPECT_TRUE(os::StartRestartProgram(system));
  ASSERT_EQ(system.started.size(), 1u);
  EXPECT_EQ(system.started[0], "hidden|/opt/velmo tools/restart|Velmo.exe|      4242");
  // The copy is on its way to being started again: a later call (the
  // re-index after a translation's Save) starts no second one.
  EXPECT_TRUE(os::StartRestartProgram(system));
  EXPECT_EQ(system.started.size(), 1u);

  testsupport::FakeSystem failing;
  failing.startResult = false;
  EXPECT_FALSE(os::StartRestartProgram(failing));
  failing.startResult = true;
  EXPECT_TRUE(os::StartRestartProgram(failing));  // a failed start is tried again
  EXPECT_EQ(failing.started.size(), 2u);
}

TEST(RestartCommandLine, ReadsNameAndHandleHoweverTheyWereSplit) {
  struct Case {
    std::vector<std::string> args;
    const char* name;  // nullptr: refused
    const char* handle;
  } cases[] = {
      {{"Velmo.exe", "    123456"}, "Velmo.exe", "123456"},
      {{"Velmo.exe     123456"}, "Velmo.exe", "123456"},
      {{"Velmo.exe", "123456"}, "Velmo.exe", "123456"},
      {{"  Velmo.exe  "}, "Velmo.exe", ""},
      {{}, nullptr, ""},
      {{"", "   "}, nullptr, ""},
      {{"../Velmo", "1"}, nullptr, ""},
      {{"/usr/bin/Velmo", "1"}, nullptr, ""},
      {{"..\\Velmo.exe", "1"}, nullptr, ""},
      {{"..", "1"}, nullptr, ""},
  };
  for (const auto& c : cases) {
    auto request = os::ParseRestartArguments(c.args);
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    if (!c.name) {
      EXPECT_FALSE(request) << shown;
      continue;
    }
    ASSERT_TRUE(request) << shown;
    EXPECT_EQ(request->programName, c.name);
    EXPECT_EQ(request->handle, c.handle);
  }
}

TEST(RestartCommandLine, FindsTheProgramWithOrWithoutExe) {
  struct Case {
    std::vector<const char*> files;  // executables in the folder
    const char* asked;
    const char* found;  // nullptr: none
  } cases[] = {
      {{"Velmo"}, "Velmo.exe", "Velmo"},
      {{"velmo"}, "Velmo.exe", "velmo"},
      {{"VELMO.EXE"}, "Velmo.exe", "VELMO.EXE"},
      {{"Velmo", "Velmo.exe"}, "Velmo.exe", "Velmo.exe"},  // the name as given first
      {{"Velmo"}, "Velmo", "Velmo"},
      {{"Velmo"}, "Other.exe", nullptr},
      {{"Velmo.sh"}, "Velmo.exe", nullptr},
      {{}, "Velmo.exe", nullptr},
  };
  for (const auto& c : cases) {
    std::string dir = testsupport::MakeTempDir("target");
    for (const char* f : c.files) ostest::InstallFakeProgram(dir, f);
    auto found = os::FindRestartTarget(dir, c.asked);
    if (c.found) {
      EXPECT_EQ(found.value_or("(none)"), dir + c.found) << c.asked;
    } else {
      EXPECT_FALSE(found) << c.asked << " gave " << found.value_or("");
    }
  }
  // A file that cannot be run is not a program.
  std::string dir = testsupport::MakeTempDir("target");
  ostest::WriteFile(dir + "Velmo", "text");
  EXPECT_FALSE(os::FindRestartTarget(dir, "Velmo.exe"));
}

// The whole road: the program starts the restart program as the main window
// does; the restart program asks it to end, waits while it is still busy
// (a box open) and starts it again from its folder, by its full path,
// without arguments, once it has ended.
TEST(RestartProgram, AsksTheStarterToEndAndStartsItAgainOnceItHasEnded) {
  std::string dir = testsupport::MakeTempDir("restart");
  ostest::InstallRestart(dir);
  std::string program = ostest::InstallFakeProgram(dir, "Velmo");
  ostest::WriteFile(dir + "restart-me", "");
  ostest::WriteFile(dir + "linger", "");

  ASSERT_TRUE(os::RealSystem().StartProcess(program, {}, false));
  // Whatever fails below, the first copy is told to end.
  std::unique_ptr<void, std::function<void(void*)>> endFirst(
      &dir, [&](void*) { ostest::WriteFile(dir + "quit", ""); });
  ASSERT_TRUE(WaitFor([&] { return Runs(dir).size() == 1; }));
  const std::string first = Runs(dir)[0];
  ASSERT_TRUE(WaitFor([&] { return os::FileExists(dir + "asked." + first); }))
      << "the copy was not asked to end";
  // The first copy is still running: nothing new may start meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto runs = Runs(dir);
  ASSERT_EQ(runs.size(), 1u) << "started again while the first copy ran";
  EXPECT_TRUE(std::filesystem::exists("/proc/" + first));

  ostest::WriteFile(dir + "quit", "");
  ASSERT_TRUE(WaitFor([&] { return Runs(dir).size() == 2; })) << "not started again";
  runs = Runs(dir);
  EXPECT_NE(runs[1], runs[0]);
  auto second = RunRecord(dir, runs[1]);
  EXPECT_EQ(second.at(0), "exe=" + program);
  for (const auto& line : second) EXPECT_NE(line.rfind("arg=", 0), 0u) << line;
}

TEST(RestartProgram, ACopyThatEndsWhenAskedIsStartedAgainAtOnce) {
  std::string dir = testsupport::MakeTempDir("restartnow");
  ostest::InstallRestart(dir);
  ostest::InstallFakeProgram(dir, "Velmo");
  ostest::WriteFile(dir + "restart-me", "");
  ASSERT_TRUE(os::RealSystem().StartProcess(dir + "Velmo", {}, false));
  ASSERT_TRUE(WaitFor([&] { return Runs(dir).size() == 2; })) << "not started again";
  EXPECT_TRUE(os::FileExists(dir + "asked." + Runs(dir)[0]));
}

// A second restart program started for a copy that one already acts for
// ends at once, starting nothing: the copy comes back once.
TEST(RestartProgram, ASecondOneForTheSameCopyEndsAtOnceStartingNothing) {
  std::string dir = testsupport::MakeTempDir("restarttwice");
  ostest::InstallRestart(dir);
  ostest::InstallFakeProgram(dir, "Velmo");
  for (const char* marker : {"restart-me", "restart-twice", "linger"})
    ostest::WriteFile(dir + marker, "");
  ASSERT_TRUE(os::RealSystem().StartProcess(dir + "Velmo", {}, false));
  std::unique_ptr<void, std::function<void(void*)>> endFirst(
      &dir, [&](void*) { ostest::WriteFile(dir + "quit", ""); });
  ASSERT_TRUE(WaitFor([&] { return os::FileExists(dir + "second-restart"); }));
  EXPECT_EQ(ostest::ReadFile(dir + "second-restart"), "6\n");
  EXPECT_EQ(Runs(dir).size(), 1u);

  ostest::WriteFile(dir + "quit", "");
  ASSERT_TRUE(WaitFor([&] { return Runs(dir).size() == 2; })) << "not started again";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Runs(dir).size(), 2u) << "started twice";
}

TEST(RestartProgram, FindsTheProgramInItsOwnFolderWhateverItsCase) {
  for (const char* name : {"Velmo", "velmo", "VELMO.EXE", "Velmo.exe"}) {
    std::string dir = testsupport::MakeTempDir("restartname");
    std::string restart = ostest::InstallRestart(dir);
    std::string program = ostest::InstallFakeProgram(dir, name);
    // Started by something that is not the program (this test): there is
    // nothing to wait for.
    EXPECT_EQ(ostest::RunAndWait(restart, {"Velmo.exe", "    123456"}), 0) << name;
    ASSERT_TRUE(WaitFor([&] { return Runs(dir).size() == 1; })) << name;
    EXPECT_EQ(RunRecord(dir, Runs(dir)[0]).at(0), "exe=" + program);
  }
}

TEST(RestartProgram, RefusesBadRequestsAndNeverSearchesPath) {
  std::string dir = testsupport::MakeTempDir("restartbad");
  std::string restart = ostest::InstallRestart(dir);
  std::string elsewhere = testsupport::MakeTempDir("restartpath");
  ostest::InstallFakeProgram(elsewhere, "Velmo");
  ostest::InstallFakeProgram(elsewhere, "Velmo.exe");
  std::vector<std::string> env = {"PATH=" + elsewhere.substr(0, elsewhere.size() - 1)};

  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{}, 2},
      {{"../restartpath/Velmo", "    123456"}, 2},
      {{"restart", "    123456"}, 2},    // never itself
      {{"Velmo.exe", "    123456"}, 3},  // not in its folder; PATH is not looked at
  };
  for (const auto& c : cases)
    EXPECT_EQ(ostest::RunAndWait(restart, c.args, &env), c.code)
        << (c.args.empty() ? "(none)" : c.args[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "runs.txt"));
}

}  // namespace
