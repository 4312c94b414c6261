// The whole program in a folder of its own beside its restart program, with
// a scripted user (tests/wiring/scripted_program): restarts after the
// translation's Save and the re-index keep exactly one copy running, a
// damaged index found at start is built again, a damaged table ends the
// program after one box, and a run-time error in the window is shown and
// logged once and ends it with a failure status.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dbf/index_check.h"
#include "platform/kit/core/cdxcreate.h"
#include "platform/kit/reporting_app.h"
#include "platform/os/files.h"
#include "store/store.h"
#include "tests/support/child.h"
#include "tests/support/index_damage.h"
#include "velmo/routines.h"

extern char** environ;

namespace wiringtest {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> Boxes(const std::vector<std::string>& seen) {
  std::vector<std::string> boxes;
  for (const auto& line : seen)
    if (line.rfind("box=", 0) == 0) boxes.push_back(line.substr(4));
  return boxes;
}

// A folder holding the program (with its scripted user) and the restart
// program, where every table is made.
class ProgramFolder {
 public:
  explicit ProgramFolder(const std::string& hint) : dir(testsupport::MakeTempDir(hint)) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (const auto& [from, to] : {std::pair{VELMO_SCRIPTED_PROGRAM, "Velmo"},
                                   std::pair{VELMO_RESTART_PROGRAM, "restart"}}) {
      fs::copy_file(from, dir + to);
      fs::permissions(dir + to, fs::perms::owner_all, fs::perm_options::add);
    }
  }
  ~ProgramFolder() {
    // Whatever failed, no copy outlives the test.
    for (pid_t pid = Copy(); pid; pid = Copy()) {
      ::kill(pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The steps of each run, one line a run.
  void Script(const std::vector<std::string>& runs) {
    std::ofstream out(dir + "script");
    for (const auto& r : runs) out << r << "\n";
  }

  // Starts the program as a user would; its process id.
  pid_t Start() {
    std::string program = dir + "Velmo";
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
  }
  // Runs the program to its end; its exit status (-1 when it did not end
  // within a minute).
  int Run() {
    const pid_t pid = Start();
    for (int i = 0; i < 6000; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    return -1;
  }

  bool RunsVelmo(const fs::path& proc) const {
    std::error_code ec;
    const fs::path exe = fs::read_symlink(proc / "exe", ec);
    return !ec && exe == fs::path(dir + "Velmo");
  }
  // The parent process id from /proc/PID/stat (after the name in brackets).
  static pid_t Parent(const fs::path& proc) {
    std::ifstream in(proc / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    int ppid = 0;
    return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 ? pid_t(ppid) : 0;
  }

  // A running copy of the program of this folder, 0 when none.
  pid_t Copy() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (RunsVelmo(entry.path())) return pid_t(std::stoi(name));
    }
    return 0;
  }
  // The copies running now. A program a copy starts (the restart program)
  // shows the copy's file until it has exec'd its own, since the spawn shares
  // the copy's memory until then; a copy never starts another directly, so a
  // process whose parent is a copy is such a start on its way, not a copy.
  int CopiesRunning() const {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      if (RunsVelmo(entry.path()) &&
          !RunsVelmo(fs::path("/proc") / std::to_string(Parent(entry.path()))))
        ++n;
    }
    return n;
  }

  std::vector<std::string> Runs() const { return Lines(dir + "runs.txt"); }
  std::vector<std::string> Seen(const std::string& pid) const { return Lines(dir + "seen." + pid); }

  const std::string dir;
};

// Follows a chain of runs that restart one another, started by `first`,
// until `runs` of them have ended and no copy is left (or a minute passed);
// the most copies seen running at one moment.
int FollowRuns(ProgramFolder& folder, pid_t first, size_t runs) {
  int most = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    ::waitpid(first, &status, WNOHANG);
    most = std::max(most, folder.CopiesRunning());
    const auto all = folder.Runs();
    if (all.size() >= runs && folder.CopiesRunning() == 0 && Has(folder.Seen(all.back()), "ended"))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return most;
}

std::string SettingText(const std::string& dir, const std::string& field) {
  dbf::WorkAreas db;
  db.DbUseArea(true, "DBFCDX", dir + "SYSTEM.DBF", "S", true);
  return std::get<std::string>(db.Current().FieldGet(field));
}

TEST(ProgramRestarts, TranslationSaveThenReindexThenExitKeepOneCopyAtEveryMoment) {
  ProgramFolder folder("restarts");
  folder.Script({"filter saved; texts &Leave!!", "reindex", "exit"});
  const pid_t first = folder.Start();
  EXPECT_EQ(FollowRuns(folder, first, 3), 1);
  EXPECT_EQ(folder.CopiesRunning(), 0);
  const auto runs = folder.Runs();
  ASSERT_EQ(runs.size(), 3u);
  for (const auto& run : runs) EXPECT_TRUE(Boxes(folder.Seen(run)).empty()) << run;
  // The first ended through its window (the re-index ends the second at once).
  EXPECT_TRUE(Has(folder.Seen(runs[0]), "ended"));
  EXPECT_TRUE(Has(folder.Seen(runs[2]), "ended"));
  // Asked to end, the first copy saved its state as Exit does.
  EXPECT_EQ(velmo::TrimRight(SettingText(folder.dir, "CTFILTER11")), "saved");
  // The copy started after the Save shows the new texts.
  EXPECT_TRUE(Has(folder.Seen(runs[1]), "exit-caption=&Leave!!"));
  // The re-index erased the indexes; the next copy built them again.
  for (int n = 1; n <= 7; ++n) {
    const std::string table = folder.dir + "SAMPLES" + std::to_string(n) + ".DBF";
    EXPECT_TRUE(os::FileExists(table.substr(0, table.size() - 4) + ".CDX")) << n;
    EXPECT_TRUE(dbf::CheckTableIndex(table).empty()) << n;
  }
}

TEST(ProgramRestarts, AReindexRightAfterTheSaveIsOneRestart) {
  ProgramFolder folder("restartonce");
  folder.Script({"texts &Leave!!; reindex", "exit"});
  const pid_t first = folder.Start();
  EXPECT_EQ(FollowRuns(folder, first, 2), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a late second start shows
  EXPECT_EQ(folder.CopiesRunning(), 0);
  const auto runs = folder.Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(Has(folder.Seen(runs[1]), "exit-caption=&Leave!!"));
}

// Collection 1 with `records` topics and its eight tags, before any start.
void WriteCollection(const std::string& dir, int records) {
  dbf::WorkAreas db;
  db.DbCreate(dir + "SAMPLES1.DBF", store::SampleFields(), "DBFCDX", true, "T");
  dbf::Area& a = db.Current();
  for (int n = 1; n <= records; ++n) {
    a.DbAppend();
    a.FieldPut("TOPICNO", double(n));
    a.FieldPut("AUTHOR", "author " + std::to_string(n % 97));
    a.FieldPut("TOPIC", "topic " + std::to_string(n));
    a.FieldPut("CODE", "code " + std::to_string(n));
  }
  a.DbCommit();
  kit::FW_CDXCREATE(a, &store::CollectionTags());
}

TEST(ProgramStart, ADamagedIndexIsBuiltAgainAfterOneBoxAndTheWindowOpens) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"cut short", [](std::string& f) { f.resize(f.size() / 2); }},
      {"garbage in the tag list", [](std::string& f) { testsupport::ScrambleTagList(f); }},
      // In a tag the window does not use at start.
      {"a page loop",
       [](std::string& f) { ASSERT_TRUE(testsupport::LoopTagRoot(f, "UPPER(AUTHOR)", 40)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolder folder("badindex");
    WriteCollection(folder.dir, 3000);
    const std::string index = folder.dir + "SAMPLES1.CDX";
    std::string bytes = testsupport::ReadBytes(index);
    c.damage(bytes);
    testsupport::WriteBytes(index, bytes);
    ASSERT_FALSE(dbf::CheckTableIndex(folder.dir + "SAMPLES1.DBF").empty());

    folder.Script({"exit"});
    EXPECT_EQ(folder.Run(), 0);
    const auto seen = folder.Seen(folder.Runs().at(0));
    EXPECT_EQ(Boxes(seen), (std::vector<std::string>{"Attention !|The index of " + folder.dir +
                                                     "SAMPLES1.DBF is damaged and is built "
                                                     "again."}));
    EXPECT_TRUE(Has(seen, "window"));
    EXPECT_TRUE(Has(seen, "ended"));
    EXPECT_TRUE(dbf::CheckTableIndex(folder.dir + "SAMPLES1.DBF").empty());
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", folder.dir + "SAMPLES1.DBF", "S", true);
    dbf::Area& a = db.Current();
    EXPECT_EQ(a.LastRec(), 3000u);
    std::vector<std::string> tags;
    for (int k = 1; k <= a.OrdCount(); ++k) tags.push_back(a.OrdName(k));
    EXPECT_EQ(tags, (std::vector<std::string>{"TOPICNO", "VELMO", "T_DELETE", "DATE", "AUTHOR",
                                              "LIKE", "INFO1", "INFO2"}));
  }
}

TEST(ProgramStart, ADamagedSettingsTableEndsTheProgramAfterOneBox) {
  ProgramFolder folder("badsystem");
  folder.Script({"exit", "exit"});
  ASSERT_EQ(folder.Run(), 0);  // the first start makes every table
  // Cut short inside its field list.
  std::string bytes = testsupport::ReadBytes(folder.dir + "SYSTEM.DBF");
  bytes.resize(1000);
  testsupport::WriteBytes(folder.dir + "SYSTEM.DBF", bytes);

  EXPECT_EQ(folder.Run(), kit::kErrorExitCode);
  const auto seen = folder.Seen(folder.Runs().at(1));
  const auto boxes = Boxes(seen);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Error|" + folder.dir + "SYSTEM.DBF: ", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("||The program ends."), std::string::npos) << boxes[0];
  EXPECT_FALSE(Has(seen, "window"));
}

TEST(ProgramWindow, AnErrorInTheWindowIsShownAndLoggedOnceAndEndsTheProgram) {
  ProgramFolder folder("baderror");
  WriteCollection(folder.dir, 3);
  // The second topic's code points past the end of the memo file.
  std::string bytes = testsupport::ReadBytes(folder.dir + "SAMPLES1.DBF");
  const size_t header = 385, record = 234, code = 224;
  bytes.replace(header + record + code, 10, "    999999");
  testsupport::WriteBytes(folder.dir + "SAMPLES1.DBF", bytes);

  folder.Script({"down"});
  EXPECT_EQ(folder.Run(), kit::kErrorExitCode);
  const auto seen = folder.Seen(folder.Runs().at(0));
  EXPECT_TRUE(Has(seen, "window"));
  const auto boxes = Boxes(seen);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Error|" + folder.dir + "SAMPLES1.", 0), 0u) << boxes[0];
  EXPECT_FALSE(Has(seen, "ended"));
  const auto log = Lines(folder.dir + "error.log");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(folder.dir + "SAMPLES1."), std::string::npos) << log[0];
}

}  // namespace
}  // namespace wiringtest
