// Files written here read by an independent reader: the index_dump tool of
// Debian's libdbd-xbase-perl (XBase::Index) lists the entries of a tag.
// It knows character and numeric keys; dates it reads as their numbers
// (its own date type does not load), and it ignores the descending flag.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/dbf/key_codec.h"
#include "tests/cdx/cdx_helpers.h"
#include "tests/support/child.h"

namespace {

using dbf::CdxEntry;
using dbf::CdxFile;
using dbf::CdxKeys;

const char* kDump = "/usr/bin/index_dump";

// Runs the tool (no shell) and returns its standard output.
std::string RunTool(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    // The tool's standard output becomes the pipe. Both original descriptors are then surplus in
    // the child and are closed.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
    // the buffers copied from the test process.
    _exit(127);
  }
  // While the parent keeps its own write end open, read never reports the end of the output and
  // the loop below would hang.
  close(out[1]);
  std::string text;
  char buf[65536];
  // Output is drained before waiting, since a tool blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // This collects the finished child. Its status is not looked at: a tool that could not start
  // simply leaves the text empty.
  waitpid(pid, &status, 0);
  return text;
}

// "key recno" lines; the key may hold blanks.
std::vector<std::pair<std::string, uint32_t>> Lines(const std::string& text) {
  std::vector<std::pair<std::string, uint32_t>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Only the last blank separates the record number, so VAN DER BERG 12 345 splits into VAN DER
    // BERG 12 and 345.
    size_t blank = line.rfind(' ');
    if (blank == std::string::npos) continue;
    out.emplace_back(line.substr(0, blank), std::stoul(line.substr(blank + 1)));
  }
  return out;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(CdxInterop, AnIndependentReaderListsOurTags) {
  // Without the tool the test counts as skipped, not failed.
  if (!std::filesystem::exists(kDump)) GTEST_SKIP() << "libdbd-xbase-perl is not installed";
  std::string path = testsupport::MakeTempDir("cdx") + "interop.cdx";
  std::mt19937 rng(11);
  {
    auto cdx = CdxFile::Create(path, CdxFile::Options{});
    CdxKeys names(20);
    // The list holds an empty word and words that begin others, such as J, JONES and SMITH,
    // SMITHSON, to vary shared prefixes.
    const char* words[] = {"SMITH", "SMITHSON", "VAN DER BERG", "O'NEIL", "", "JONES", "J"};
    for (uint32_t i = 1; i <= 6000; ++i)
      names.Add(dbf::CharKey(std::string(words[rng() % 7]) + " " + std::to_string(rng() % 500), 20),
                i);
    cdx->CreateTag({"NAME", "UPPER(NAME)", "", 'C', 20, false, false}, names);
    CdxKeys nums(8);
    for (uint32_t i = 1; i <= 3000; ++i)
      dbf::NumberKeyTo(static_cast<double>(static_cast<int>(rng() % 200001) - 100000) / 100,
                       nums.Append(i));
    cdx->CreateTag({"NUM", "PRICE", "", 'N', 8, false, false}, nums);
    CdxKeys dates(8);
    // About one date in five is stored as the number 0.
    for (uint32_t i = 1; i <= 500; ++i)
      dbf::NumberKeyTo(rng() % 5 ? 2451545 + static_cast<int>(rng() % 4000) : 0, dates.Append(i));
    cdx->CreateTag({"DATE", "DATE", "", 'D', 8, false, false}, dates);
    // Changes after the bulk build: splits, removals, interior keys moved.
    for (uint32_t i = 6001; i <= 7000; ++i)
      cdx->Insert("NAME", dbf::CharKey("ZZ" + std::to_string(rng() % 900), 20), i);
    for (uint32_t i = 1; i <= 6000; i += 3) {
      // The count is read anew each round because every removal lowers it. It falls from 7000 to
      // 5000, so the drawn position from 1 to the count always exists.
      auto e = cdx->AtKeyNo("NAME", 1 + rng() % cdx->KeyCount("NAME"));
      cdx->Remove("NAME", e->key, e->recno);
    }
  }
  auto cdx = CdxFile::Open(path, CdxFile::Options{});
  // The file's own check comes first, so a damaged index is reported as such and not as a
  // difference between two readers.
  ASSERT_EQ(cdxtest::Join(cdx->Check()), "");

  auto names = Lines(RunTool({kDump, "-type", "char", path, "NAME"}));
  auto ours = cdxtest::Forward(*cdx, "NAME");
  ASSERT_EQ(names.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    // Our keys are padded to 20 characters and the tool's lines are expected without padding, so
    // the blanks are cut before comparing.
    ASSERT_EQ(names[i].first, TrimRight(ours[i].key)) << i;
    ASSERT_EQ(names[i].second, ours[i].recno) << i;
  }
  for (const char* tag : {"NUM", "DATE"}) {
    auto theirs = Lines(RunTool({kDump, "-type", "num", path, tag}));
    auto mine = cdxtest::Forward(*cdx, tag);
    ASSERT_EQ(theirs.size(), mine.size()) << tag;
    for (size_t i = 0; i < mine.size(); ++i) {
      double v = dbf::NumberFromKey(mine[i].key);
      // The tool prints decimal text, so values are compared with a tolerance that grows with
      // their size: 1e-6 at 1000, and 1e-9 for anything up to 1.
      ASSERT_NEAR(std::stod(theirs[i].first), v, 1e-9 * std::max(1.0, std::fabs(v))) << tag << i;
      ASSERT_EQ(theirs[i].second, mine[i].recno) << tag << i;
    }
  }
}

}  // namespace
