// The program as a whole: start-up, the main window run modally until it
// closes, shutdown. The program file's main only calls RunProgram; a test
// program passes hooks to act as a user would.
#pragma once

#include <functional>

namespace velmo {

class MainWindow;

struct ProgramHooks {
  // Runs before the start-up, in the running application (boxes may come
  // during the start-up).
  std::function<void()> beforeStart;
  // Runs once the window is built, shown state set and joined to its
  // commands, just before it runs.
  std::function<void(MainWindow&)> windowReady;
};

// The process's result: 0 after the window closed, non-zero when the
// program ended on an error.
int RunProgram(int argc, char** argv, const ProgramHooks& hooks = {});

}  // namespace velmo
