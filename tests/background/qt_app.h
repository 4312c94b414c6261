// One QApplication for the whole test program (offscreen under CTest).
#pragma once

#include <QApplication>

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "test_background";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}
