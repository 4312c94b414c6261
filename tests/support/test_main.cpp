// The main of every test program: GoogleTest, or a registered child process
// when started with "--child NAME".
#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport {
bool RunAsChildIfAsked(int argc, char** argv, int* code);
}

int main(int argc, char** argv) {
  // The Qt tests are headless however they are started: run directly, a
  // test program would otherwise look for a display, and its children
  // inherit the setting. A platform that is set already is kept.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int code = 0;
  if (testsupport::RunAsChildIfAsked(argc, argv, &code)) return code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
