#include "platform/os/end_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace os {
namespace {

// SIGUSR1 is ours alone: nothing else sends it to the program, and its
// default action (ending the process) never meets a copy that cannot take
// it, since the restart program asks only copies of the program.
constexpr int kEndSignal = SIGUSR1;

int g_pipe[2] = {-1, -1};

void OnEndSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // Full pipe: a request is already waiting, which is all this one says.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int EndRequestDescriptor() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(kEndSignal, &action, nullptr);
  });
  return g_pipe[0];
}

bool TakeEndRequests() {
  if (g_pipe[0] < 0) return false;
  bool any = false;
  char bytes[64];
  while (::read(g_pipe[0], bytes, sizeof bytes) > 0) any = true;
  return any;
}

bool AskToEnd(int pid) {
  return pid > 1 && ::kill(pid, kEndSignal) == 0;
}

}  // namespace os
