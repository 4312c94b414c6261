/*
 * Copies test programs into a folder, starts them, and reads back the text files they leave, so
 * that a test can judge a process by its traces. Paths are joined by plain concatenation, so a
 * folder must end in a slash. Runs yields the pids from runs.txt, and RunRecord turns one of them
 * into the name of that run's own record.
 */
#include "tests/os/helpers.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace ostest {

namespace fs = std::filesystem;

std::string InstallProgram(const std::string& source, const std::string& folder,
                           const std::string& name) {
  std::string path = folder + name;
  fs::copy_file(source, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  return path;
}

std::string InstallFakeProgram(const std::string& folder, const std::string& name) {
  return InstallProgram(VELMO_FAKE_PROGRAM, folder, name);
}

std::string InstallRestart(const std::string& folder) {
  return InstallProgram(VELMO_RESTART_PROGRAM, folder, "restart");
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    // Asks once more after the deadline, so a condition that came true during the last sleep still
    // counts.
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A missing file reads as empty text, which lets callers poll Runs before the first start.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

static std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Runs(const std::string& folder) {
  return Lines(ReadFile(folder + "runs.txt"));
}

std::vector<std::string> RunRecord(const std::string& folder, const std::string& pid) {
  return Lines(ReadFile(folder + "run." + pid));
}

int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>* env) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which must not grow or change from here on.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = env ? *env : std::vector<std::string>();
  std::vector<char*> envp;
  for (auto& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // An empty `env` list gives the program an empty environment; only a null pointer passes on
  // ours.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(),
                  env ? envp.data() : environ) != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // Death by signal 9 gives 137; -1 is kept for a failed start or wait.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    // Remembers set-but-empty apart from unset, so the destructor restores either exactly.
    had_ = true;
    old_ = old;
  }
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace ostest
