// The main of every test program: GoogleTest, or a registered child process
// when started with "--child NAME".
#include <gtest/gtest.h>

namespace testsupport {
bool RunAsChildIfAsked(int argc, char** argv, int* code);
}

int main(int argc, char** argv) {
  int code = 0;
  if (testsupport::RunAsChildIfAsked(argc, argv, &code)) return code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
