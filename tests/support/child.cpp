/*
 * Runs a named function in a second process of the same test program and exchanges text lines with
 * it over two pipes. Functions are registered during static initialisation; Child then forks and
 * starts the program again with "--child" and the name, and RunAsChildIfAsked finds the function
 * there and hands back its exit code. The temporary folders of a process are listed as they are
 * made and removed when it exits.
 */
#include "tests/support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>

namespace testsupport {
namespace {

// A function-local static is built on first use, so registrations from other source files work
// whatever order their static initialisers run in.
std::map<std::string, ChildMain>& Registry() {
  static std::map<std::string, ChildMain> registry;
  return registry;
}

std::string SelfPath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::vector<std::string>& TempDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

void RemoveTempDirs() {
  if (std::getenv("VELMO_KEEP_TMP")) return;
  std::error_code ec;
  for (const auto& d : TempDirs()) std::filesystem::remove_all(d, ec);
}

}  // namespace

bool RegisterChild(const std::string& name, ChildMain fn) {
  Registry()[name] = std::move(fn);
  return true;
}

// Called by the shared main before GoogleTest: returns true (and the exit
// code) when this process is a child.
bool RunAsChildIfAsked(int argc, char** argv, int* code) {
  if (argc < 3 || std::string(argv[1]) != "--child") return false;
  auto it = Registry().find(argv[2]);
  if (it == Registry().end()) {
    std::cerr << "unknown child " << argv[2] << "\n";
    *code = 99;
    return true;
  }
  std::vector<std::string> args(argv + 3, argv + argc);
  *code = it->second(args);
  return true;
}

Child::Child(const std::string& name, const std::vector<std::string>& args) {
  int in[2], out[2];
  // Close-on-exec keeps the original pipe ends out of every started child, where a stray write end
  // would hold back end-of-file. The dup2 copies on 0 and 1 do not inherit the flag and stay open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::string self = SelfPath();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    std::vector<std::string> all = {self, "--child", name};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    // _exit skips the atexit handlers; a plain exit would run RemoveTempDirs in the forked copy
    // and delete the parent's folders.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
}

Child::~Child() {
  if (!waited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (to_child_ >= 0) close(to_child_);
  if (from_child_ >= 0) close(from_child_);
}

int Child::Wait() {
  if (!waited_) {
    if (to_child_ >= 0) {
      // Closing its input lets a child blocked in ReadParentLine go on and finish.
      close(to_child_);
      to_child_ = -1;
    }
    waitpid(pid_, &status_, 0);
    waited_ = true;
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

std::string Child::ReadLine() {
  for (;;) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      // Anything after the newline stays in buffer_ for the next call, since one read may bring
      // several lines.
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    char buf[512];
    ssize_t n = read(from_child_, buf, sizeof buf);
    if (n <= 0) {
      std::string rest;
      rest.swap(buffer_);
      return rest;
    }
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

void Child::WriteLine(const std::string& line) {
  std::string s = line + "\n";
  if (write(to_child_, s.data(), s.size()) != static_cast<ssize_t>(s.size()))
    throw std::runtime_error("write to child");
}

int RunChild(const std::string& name, const std::vector<std::string>& args) {
  Child c(name, args);
  return c.Wait();
}

std::string ReadParentLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return "";
  return line;
}

void TellParent(const std::string& line) {
  std::cout << line << std::endl;
}

std::string MakeTempDir(const std::string& hint) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (hint + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  // Registered once, and after TempDirs() has built its list, so the handler runs before that list
  // is destroyed.
  if (TempDirs().empty()) std::atexit(RemoveTempDirs);
  TempDirs().push_back(tmpl);
  return tmpl + "/";
}

}  // namespace testsupport
