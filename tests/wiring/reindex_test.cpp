// Re-index end to end with the real programs: a copy of the window in a
// folder beside copies of the program and the restart program presses
// re-index, ends, and the program started again rebuilds the index of every
// collection.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "tests/wiring/wiring_fixture.h"

namespace wiringtest {
namespace {

namespace fs = std::filesystem;

// The real system, as if this process were the program in `folder`.
class ProgramInFolder : public os::System {
 public:
  // The folder must end in a slash, because program names are appended to it as they stand.
  explicit ProgramInFolder(std::string folder) : folder_(std::move(folder)) {}
  std::string ProgramPath() override { return folder_ + "Velmo"; }
  std::string NetworkUserName() override { return real_.NetworkUserName(); }
  bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                    bool hidden) override {
    return real_.StartProcess(program, args, hidden);
  }
  bool ShellOpen(const std::string& address) override { return real_.ShellOpen(address); }
  long long MainWindowHandle() override { return real_.MainWindowHandle(); }
  // Really ends the process. The abort only keeps the noreturn promise, since the real call is not
  // marked as ending here.
  [[noreturn]] void Quit(int code) override {
    real_.Quit(code);
    std::abort();  // not reached
  }

 private:
  std::string folder_;
  os::System& real_ = os::RealSystem();
};

// The pressing window lives in a process of its own, because re-index ends the process it runs in
// and would take the test with it.
VELMO_CHILD(reindex_window) {
  TestApp();
  const std::string dir = args.at(0);
  ProgramInFolder sys(dir);
  dbf::WorkAreas db;
  testsupport::FakeUi ui;
  net::Env env{db, ui, os::SystemClock(), sys};
  velmo::MainState st(store::BoardHost(dir));
  velmo::StartUp(env, st);
  const velmo::Fonts fonts = velmo::Fonts::Make();
  mainwintest::FakeClipboard clipboard;
  velmo::MainWindow window(env, st, fonts, clipboard);
  window.StartStep();
  window.oDlg().show();
  os::SetMainWindowHandle(static_cast<long long>(window.oDlg().winId()));
  NoPrinters printers;
  http::CurlClient client;
  CancellingPickers pickers;
  velmo::WindowServices services{printers, client, pickers, store::BoardHost(dir)};
  velmo::WindowCommands commands(window, env, st, services);
  commands.Attach();
  // The parent reads the present index and notes the time between these two lines, so the button
  // must not be pressed before its answer arrives.
  testsupport::TellParent("ready");
  testsupport::ReadParentLine();
  window.Button(22).click();  // ends this copy
  // Reached only when the click came back without ending the process; the parent expects status 0
  // and so sees the failure.
  return 1;
}

// The process running the program file `program`, 0 when none.
pid_t ProcessRunning(const std::string& program) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    // Compares the files themselves, not their path texts, so a folder reached through a symbolic
    // link still matches. Processes whose link cannot be read are skipped.
    if (!ec && fs::equivalent(exe, program, ec)) return pid_t(std::stoi(name));
  }
  return 0;
}

// The tags of collection n's index when it was written after `since`, else
// empty.
std::vector<std::string> TagsWrittenAfter(const std::string& dir, int n, fs::file_time_type since) {
  const auto index = os::FindNoCase(dir, "Samples" + std::to_string(n) + ".cdx");
  std::error_code ec;
  // The time is read before `ec` is looked at. A failed read yields the smallest file time, which
  // is not less than a `since` of min(), so only the `ec` test catches it then.
  if (!index || fs::last_write_time(*index, ec) < since || ec) return {};
  try {
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", dir + "SAMPLES" + std::to_string(n) + ".DBF", "S", true);
    dbf::Area& a = db.Current();
    std::vector<std::string> tags;
    for (int k = 1; k <= a.OrdCount(); ++k) tags.push_back(a.OrdName(k));
    return tags;
  } catch (const std::exception&) {
    // Empty counts as "not yet", and the caller asks again at its next round.
    return {};  // still being written
  }
}

TEST(ReindexEndToEnd, TheRestartedProgramRebuildsTheTagsOfEveryCollection) {
  const std::string dir = testsupport::MakeTempDir("reindex");
  for (const auto& [from, to] :
       {std::pair{VELMO_PROGRAM, "Velmo"}, std::pair{VELMO_RESTART_PROGRAM, "restart"}}) {
    fs::copy_file(from, dir + to);
    fs::permissions(dir + to, fs::perms::owner_all, fs::perm_options::add);
  }

  testsupport::Child window("reindex_window", {dir});
  ASSERT_EQ(window.ReadLine(), "ready");
  // With min() as the limit an index of whatever age counts, which gives the list the rebuilt ones
  // are compared with.
  const std::vector<std::string> before = TagsWrittenAfter(dir, 1, fs::file_time_type::min());
  ASSERT_EQ(before.size(), 8u);
  // An index whose time equals `pressed` would pass as rebuilt, so the old ones need a clearly
  // earlier time.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // file times move on
  const fs::file_time_type pressed = fs::file_time_type::clock::now();
  window.WriteLine("go");
  EXPECT_EQ(window.Wait(), 0);

  pid_t again = 0;
  // Slot 0 stays empty so that collection n sits at index n.
  std::vector<std::vector<std::string>> tags(8);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (bool all = false; !all && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!again) again = ProcessRunning(dir + "Velmo");
    // Each round starts from whether the program was found: seven complete lists with no process
    // still go round again, until the deadline. A list that has reached eight tags is not read
    // again.
    all = again != 0;
    for (int n = 1; n <= 7; ++n) {
      if (tags[size_t(n)].size() != 8) tags[size_t(n)] = TagsWrittenAfter(dir, n, pressed);
      all = all && tags[size_t(n)].size() == 8;
    }
  }
  // An expectation, not an assertion, so that the process is still ended below when a check fails.
  EXPECT_NE(again, 0) << "the program was not started again";
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(tags[size_t(n)], before) << "collection " << n;

  if (again) {
    ::kill(again, SIGTERM);
    // The restarted program is no child of this process and cannot be waited for. Signal 0 only
    // asks whether it still exists, up to 100 times 50 ms, about five seconds, before it is killed
    // outright.
    for (int i = 0; i < 100 && ::kill(again, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::kill(again, 0) == 0) ::kill(again, SIGKILL);
  }
}

}  // namespace
}  // namespace wiringtest
