// Child processes for tests that need a second copy of the program: a test
// program re-runs itself with "--child NAME ARGS..." and the registered
// function runs instead of the tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

using ChildMain = std::function<int(const std::vector<std::string>& args)>;

// Registers a child entry point; use through VELMO_CHILD.
bool RegisterChild(const std::string& name, ChildMain fn);

// A running child process.
class Child {
 public:
  Child(const std::string& name, const std::vector<std::string>& args);
  ~Child();  // kills the child if still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits for the child and returns its exit code (128 + signal when killed).
  int Wait();
  // Reads one line the child wrote to its standard output (blocks); "" at end.
  std::string ReadLine();
  // Writes one line to the child's standard input.
  void WriteLine(const std::string& line);
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  bool waited_ = false;
  int status_ = 0;
  std::string buffer_;
};

// Runs a child and waits for it; returns its exit code.
int RunChild(const std::string& name, const std::vector<std::string>& args);

// In a child: reads a line from the parent (standard input), "" at end.
std::string ReadParentLine();
// In a child: writes a line to the parent and flushes.
void TellParent(const std::string& line);

// A fresh empty folder under the system's temporary folder, removed at exit
// of the test program unless VELMO_KEEP_TMP is set. Ends with '/'.
std::string MakeTempDir(const std::string& hint = "velmo");

}  // namespace testsupport

#define VELMO_CHILD_CONCAT2(a, b) a##b
#define VELMO_CHILD_CONCAT(a, b) VELMO_CHILD_CONCAT2(a, b)
// VELMO_CHILD(name) { ... return code; }  with `args` in scope.
#define VELMO_CHILD(name)                                                             \
  static int VELMO_CHILD_CONCAT(velmo_child_, name)(const std::vector<std::string>&); \
  static const bool VELMO_CHILD_CONCAT(velmo_child_reg_, name) =                      \
      ::testsupport::RegisterChild(#name, VELMO_CHILD_CONCAT(velmo_child_, name));    \
  static int VELMO_CHILD_CONCAT(velmo_child_,                                         \
                                name)([[maybe_unused]] const std::vector<std::string>& args)
