// The program: start-up, the main window run modally, shutdown.

#include "velmo/program.h"

int main(int argc, char** argv) {
  return velmo::RunProgram(argc, argv);
}
