// Helpers of the process and restart tests: copies of the stand-in program,
// its records, and waiting with a bound.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ostest {

// Copies an executable into `folder` under `name`; returns the full path.
std::string InstallProgram(const std::string& source, const std::string& folder,
                           const std::string& name);
std::string InstallFakeProgram(const std::string& folder, const std::string& name);
std::string InstallRestart(const std::string& folder);

// Polls `done` until it holds or `seconds` pass; returns its last answer.
bool WaitFor(const std::function<bool()>& done, double seconds = 10);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// The pids of the stand-in's runs in `folder`, in start order.
std::vector<std::string> Runs(const std::string& folder);
// The record lines one run of the stand-in wrote ("exe=...", "arg=...").
std::vector<std::string> RunRecord(const std::string& folder, const std::string& pid);

// Runs `program` with `args` and `env` (none: this process's) and waits for
// its exit code.
int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>* env = nullptr);

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_, old_;
  bool had_ = false;
};

}  // namespace ostest
