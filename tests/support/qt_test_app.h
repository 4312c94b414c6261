// One QApplication for the whole test program (offscreen unless the
// environment names another platform: see test_main.cpp).
#pragma once

#include <QApplication>

// Never destroyed: at process exit Qt's own globals (print support, fonts)
// may already be gone, and tearing the application down after them crashes.
inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "velmo_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}
