// Qt's warnings fail the tests. Every test program that uses the kit, the
// program or its dialogs links this guard (cmake/velmo.cmake does it for
// every test program whose dependencies include them); nothing has to be
// called. A Qt warning, critical message or fatal error during a test fails
// that test with the message, so that a fault only Qt notices (painting on a
// null device, a widget sized to nothing, a bad connection) does not pass
// unseen.
//
// A test that provokes a warning on purpose names it for as long as the
// warning is expected:
//
//   testsupport::AllowQtWarning allowed("QPixmap::scaled: Pixmap is a null pixmap");
//
// The offscreen platform of the headless tests has no window manager; its
// notes that a window-manager feature is missing ("This plugin does not
// support raise()") are not faults of the program and pass.
#pragma once

#include <string>

namespace testsupport {

// Lets Qt messages containing `text` pass while the object lives.
class AllowQtWarning {
 public:
  explicit AllowQtWarning(std::string text);
  ~AllowQtWarning();
  AllowQtWarning(const AllowQtWarning&) = delete;
  AllowQtWarning& operator=(const AllowQtWarning&) = delete;

 private:
  std::string text_;
};

}  // namespace testsupport
